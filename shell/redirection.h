// The redirections at the end of a command text, as the command processor
// reads them: < input, > output, >> output appended, >& error, >&> error
// appended, each followed by a file name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct Redirection {
    uint16_t handle = 0;  // 0 input, 1 output, 2 error
    std::string file;
    bool append = false;  // written at its end, created if missing
};

// Takes the redirection part off the arguments: it starts at the first "<"
// or ">", the arguments are cut just before it, and text after the last
// redirection is dropped. False, with the arguments unchanged, for an
// empty file name or a handle redirected twice.
//
// A name ends at ; , = + " [ ] | < > space or tab. Unlike DOS, "/" does not
// end it: here it separates directories (> /tmp/out).
bool ParseRedirections(std::string& arguments, std::vector<Redirection>& redirections);

}  // namespace shell
