// A fresh machine on the test clock with a scratch host directory as drive
// D:, the current drive, for tests that read files through DOS: the DOS
// tests' fixture, with a clock that starts well after 1980 and content to
// send.
#pragma once

#include <cstdint>
#include <string>

#include "pc/clock.h"
#include "pc/dos_test_dir.h"

namespace transfer::testing {

class DosDir : public pc::dos::testing::DosDir {
protected:
    DosDir() : pc::dos::testing::DosDir(int64_t{20000} * pc::MsPerDay) {}

    // Content with every byte value, repeatable.
    static std::string Pattern(size_t n, unsigned seed = 1) {
        std::string s(n, '\0');
        uint32_t x = seed * 2654435761u + 1;
        for (auto& c : s) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        return s;
    }
};

}  // namespace transfer::testing
