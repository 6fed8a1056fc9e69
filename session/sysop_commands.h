// The sysop commands the hotkey dispatcher hands to other subsystems: the
// send-file command (Alt-Z) of the transfer code and the jump to DOS
// (Alt-J) of the shell. Until those land, both do nothing; the integrator
// points these two definitions at them.
#pragma once

namespace session {

// Alt-Z: prompt for a file name on the status bar and send it to the caller.
void SendFileCommand();
// Alt-J: run the command processor with the door swapped out.
void ShellCommand();

}  // namespace session
