// A DOS command tail as the words a host program is given. DOS hands a
// program its tail as one text to split itself; the host wants the words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Split at spaces and tabs, as a DOS program's runtime splits its tail.
std::vector<std::string> TailWords(std::string_view tail);

// For a host shell: the words before a "/C" switch (either case) as they
// are, then "-c" and the whole rest of the text as the one command the
// shell runs, so the shell sees the command exactly as it was typed.
std::vector<std::string> HostShellWords(std::string_view tail);

}  // namespace shell
