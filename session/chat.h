// Sysop chat: both sides type at once, each in its own colour, until either
// presses Esc. The watchdog stays in force, so a silent chat still times out.
#pragma once

namespace session {

void SysopChat();

}  // namespace session
