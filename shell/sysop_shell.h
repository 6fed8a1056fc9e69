// The sysop's jump to DOS (Alt-J): the caller is told, the sysop gets the
// command processor's prompt with a reminder of how to come back, and the
// door goes on where it was.
#pragma once

namespace shell {

inline constexpr const char* SysopShellPrompt = "PROMPT=Type \"EXIT\" to return to Vornix Version 2.66$_$p$g";

// Called by the hotkey dispatcher for Alt-J; the key counts as handled.
void SysopShell();

}  // namespace shell
