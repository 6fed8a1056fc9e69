// Running a program or the command processor from inside the door, with
// the environment copy, the redirections of the command text, and the
// result as one 16-bit word.
//
// Under DOS the door swaps itself out to EMS, XMS or a swap file to make
// room for the child. Here the child is a process beside the door, which
// sleeps until it ends: there is nothing to swap, so the swap flags, the
// free-memory minimum, the swap directory and the swap decision have no
// effect, and the results that only swapping gives (01xxh, 05xxh) do not
// occur.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// Results that are not a child's return code (high byte 0 to 3: how it
// ended and, in the low byte, its exit code).
inline constexpr uint16_t RunNotFound = 0x0200;            // + the magnitude of the search's error
inline constexpr uint16_t RunNoCommandProcessor = 0x0207;
inline constexpr uint16_t RunRefused = 0x0300;             // + the DOS error of EXEC
inline constexpr uint16_t RunNoEnvironmentMemory = 0x0400;
inline constexpr uint16_t RunRedirectionFailed = 0x0600;   // + the DOS error of opening the file

// The swap policy of the DOS shell: EMS, then XMS, then a file, with the
// network check.
inline constexpr uint16_t ShellSwapFlags = 0x0207;

// An empty program runs the command processor with its extra arguments
// and then the given ones; a batch file runs through the command processor
// ("/c", its full path, then the given arguments).
uint16_t RunProgram(std::string program, std::string arguments, uint16_t swapFlags, uint16_t minimumFree,
                    bool passEnvironment);

// The command tail a command processor is given, redirections not yet
// taken off: its extra arguments, "/c " + the batch file + " " when there
// is one, then the arguments. A host shell runs a script named as its
// operand, so there the batch file's host path stands alone.
std::string CommandTail(std::string_view extra, std::string_view batchFile, std::string_view arguments,
                        bool hostShell);

}  // namespace shell
