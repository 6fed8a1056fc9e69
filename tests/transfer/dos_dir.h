// A fresh machine on the test clock with a scratch host directory as drive
// D:, the current drive, for tests that read files through DOS.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace transfer::testing {

class DosDir : public ::testing::Test {
protected:
    DosDir() {
        char tmpl[] = "/tmp/transfer_test_XXXXXX";
        root = ::mkdtemp(tmpl);
        machine = std::make_unique<pc::Machine>(std::make_unique<pc::TestClock>(int64_t{20000} * pc::MsPerDay));
        EXPECT_EQ(pc::dos::MapDrive('D', root), pc::dos::Ok);
        EXPECT_EQ(pc::dos::SetCurrentDrive(3), pc::dos::Ok);
    }
    ~DosDir() override {
        machine.reset();
        std::filesystem::remove_all(root);
    }

    std::string Host(const std::string& rel) const { return root + "/" + rel; }
    void Put(const std::string& rel, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(Host(rel)).parent_path());
        std::ofstream(Host(rel), std::ios::binary) << content;
    }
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

    std::string root;
    std::unique_ptr<pc::Machine> machine;
};

}  // namespace transfer::testing
