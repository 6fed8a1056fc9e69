// Start-up: the modules' start-up steps, then KitStart, which reads the
// command line and the host's files and settles the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace session {

// The door ends with this error level when the host's files for the node
// are there but cannot be used, and the call is not local by choice (-L,
// or door information that says so): a caller may be waiting on the line.
inline constexpr uint16_t HostFilesUnusableExitCode = 3;
// The longest host directory (with its backslash) that leaves room in a
// name of 255 characters for the host file names after it.
inline constexpr size_t MaxHostDir = 255 - 11;

// Every module's start-up step, in the kit's order; resets their state.
void KitStartUp();
void KitStart();
void ParseCommandLine();
void ParseNodeSwitch(std::string_view parameter);
[[noreturn]] void ShowSwitchHelp();

}  // namespace session
