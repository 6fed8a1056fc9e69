#include "session/sysop_commands.h"

#include "shell/sysop_shell.h"

namespace session {

// Placeholder until the transfer window is connected.
void SendFileCommand() {}
void ShellCommand() { shell::SysopShell(); }

}  // namespace session
