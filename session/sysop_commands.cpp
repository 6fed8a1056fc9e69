#include "session/sysop_commands.h"

namespace session {

// Placeholders until the transfer window and the DOS shell are connected.
void SendFileCommand() {}
void ShellCommand() {}

}  // namespace session
