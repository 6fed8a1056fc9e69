// The program's environment as DOS hands it over: NAME=value strings, read
// from the host's environment when the machine starts. Tests set their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace pc {

struct Environment : Service {
    explicit Environment(Machine& m);
    std::vector<std::string> entries;  // "NAME=value", in order

    // The value of a variable by name (names compare without regard to
    // case, as DOS upper-cases them); empty when absent.
    std::string Get(std::string_view name) const;
    void Set(std::string_view name, std::string_view value);  // empty value removes it
};

}  // namespace pc
