// The child's standard handles redirected onto files for one run, and put
// back afterwards, through DOS's handle duplication as the command
// processor does it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "shell/redirection.h"

namespace shell {

class RedirectedHandles {
public:
    RedirectedHandles() = default;
    ~RedirectedHandles();  // puts every redirected handle back
    RedirectedHandles(const RedirectedHandles&) = delete;
    RedirectedHandles& operator=(const RedirectedHandles&) = delete;

    // Opens each file (input for reading; output created, or opened at its
    // end when appended and created if missing) and forces it onto its
    // handle, keeping a duplicate of the handle it replaces. 0, or the DOS
    // error of the first file that could not be opened, with the handles
    // redirected so far put back.
    uint16_t Apply(const std::vector<Redirection>& redirections);
    void Restore();

private:
    static constexpr uint16_t None = 0xFFFF;
    std::array<uint16_t, 3> saved_{None, None, None};
};

}  // namespace shell
