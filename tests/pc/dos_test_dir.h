// A scratch host directory mapped as drive D: of a fresh machine, for the
// DOS service tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "pc/dos.h"
#include "pc/machine.h"

namespace pc::dos::testing {

class DosDir : public ::testing::Test {
protected:
    DosDir() {
        char tmpl[] = "/tmp/dos_test_XXXXXX";
        root = ::mkdtemp(tmpl);
        machine = std::make_unique<Machine>(std::make_unique<TestClock>(0));
        EXPECT_EQ(MapDrive('D', root), Ok);
        EXPECT_EQ(SetCurrentDrive(3), Ok);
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
    std::string Content(const std::string& rel) const {
        std::ifstream in(Host(rel), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string root;
    std::unique_ptr<Machine> machine;
};

}  // namespace pc::dos::testing
