// Start-up: the modules' start-up steps, then KitStart, which reads the
// command line and the host's files and settles the session.
#pragma once

#include <string_view>

namespace session {

// Every module's start-up step, in the kit's order; resets their state.
void KitStartUp();
void KitStart();
void ParseCommandLine();
void ParseNodeSwitch(std::string_view parameter);
[[noreturn]] void ShowSwitchHelp();

}  // namespace session
