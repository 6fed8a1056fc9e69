/*
 * Forwards the sysop's two commands to the transfer and shell subsystems.
 */
#include "session/sysop_commands.h"

#include "shell/sysop_shell.h"
#include "transfer/send_file.h"

namespace session {

void SendFileCommand() { transfer::SendFileCommand(); }
void ShellCommand() { shell::SysopShell(); }

}  // namespace session
