// DOS EXEC (INT 21h 4B00h, then 4Dh for the child's return code): running
// a child program with its environment and the current standard handles,
// and waiting for it. On the host the child is a process; the door sleeps
// in the kernel until it ends, and nothing of the door runs meanwhile, as
// when DOS runs a child.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos {

// The parameter block of a load-and-execute.
struct ExecBlock {
    std::string program;  // DOS name of the program file
    // What the host hands the program after its own name. DOS passes one
    // command tail and each program splits it; a host program is given its
    // words already split, so the caller decides the split.
    std::vector<std::string> arguments;
    // NAME=value entries; none: the child inherits the door's environment.
    std::optional<std::vector<std::string>> environment;
};

// How a child ended, the high byte of its return code.
enum ExitKind : uint8_t { EndedNormally = 0, EndedByBreak = 1 };

// Runs the program and waits for it. The child gets handles 0-2 as the
// handle table has them now (a console handle is the terminal itself),
// none of the door's other files, and the current drive and directory.
// While it runs the console is the child's: the front-end is suspended
// and resumed afterwards, and the break keys reach only the child. The
// host's SIGTERM or SIGHUP meanwhile ends the child (hung up, killed if it
// does not go within a second) and reaches the door once it has.
//
// Ok, with returnCode = how it ended in the high byte and its exit code in
// the low one; a child ended by a signal counts as ended by a break, with
// the signal's number as the low byte. Otherwise the DOS error: file or
// path not found, access denied (a directory, or no permission to run
// it), invalid format (not a program the host can run), insufficient
// memory, invalid environment (too much for the host to pass).
uint16_t Exec(const ExecBlock& block, uint16_t& returnCode);

// Whether the file a DOS name names is a program the host would run: a
// regular file with execute permission.
bool IsExecutable(std::string_view dosName);

}  // namespace pc::dos
