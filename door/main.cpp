// krvsent: the sent-by string door.
#include <string>

#include "door/menus.h"
#include "host/program.h"

int main(int argc, char** argv) { return host::RunDoorProgram(argc, argv, door::DoorMain); }
