// The door program's entry on the host: our PC with the sysop's terminal,
// the lines named by DOOR_COM<n>, and the host's signals, around the kit's
// program.
#pragma once

#include <functional>

namespace host {

int RunDoorProgram(int argc, char** argv, const std::function<void()>& doorMain);

}  // namespace host
