// Finding a program the way the command processor finds one: the name as
// given, then with .COM, .EXE and .BAT, in the current directory and, for a
// bare name, along PATH.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum ProgramKind : int {
    ProgramNotFound = 0,
    ProgramFile = 1,         // a program the host runs (.COM, .EXE, or an executable found as named)
    ProgramBatch = 2,        // a .BAT file, run through the command processor
    ProgramCommandProcessor = 3,  // an empty name: the command processor itself
};

// The kind found, or a negative PathError; on success the name becomes the
// full path of the file found.
//
// On the host a program is an executable file, so a name without an
// extension is first tried as given, where it counts when it is
// executable; a name with an extension counts when it exists, and whether
// the host can run it is found out when it is run.
int FindProgram(std::string& name);

// The directories of a PATH value in order. Entries are separated by ";"
// and, since the host's own PATH uses ":", also by a ":" that is not a
// drive letter's.
std::vector<std::string> PathDirectories(std::string_view path);

}  // namespace shell
