// A fresh machine for the shell's tests: a scratch host directory as drive
// D:, the current drive, and an environment the test sets.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/dos.h"
#include "pc/environment.h"
#include "pc/machine.h"

namespace shell::testing {

class ShellFixture : public ::testing::Test {
protected:
    ShellFixture() {
        char tmpl[] = "/tmp/shell_test_XXXXXX";
        root = ::mkdtemp(tmpl);
        machine = std::make_unique<pc::Machine>(std::make_unique<pc::TestClock>(0));
        EXPECT_EQ(pc::dos::MapDrive('D', root), pc::dos::Ok);
        EXPECT_EQ(pc::dos::SetCurrentDrive(3), pc::dos::Ok);
        Env().clear();
    }
    ~ShellFixture() override {
        machine.reset();
        std::filesystem::remove_all(root);
    }

    std::vector<std::string>& Env() { return machine->Get<pc::Environment>().entries; }
    std::string Host(const std::string& rel) const { return root + "/" + rel; }
    // A file with its permission bits (0755 makes it a host program).
    void Put(const std::string& rel, const std::string& content, mode_t mode = 0644) const {
        std::filesystem::create_directories(std::filesystem::path(Host(rel)).parent_path());
        std::ofstream(Host(rel), std::ios::binary) << content;
        ::chmod(Host(rel).c_str(), mode);
    }
    void Dir(const std::string& rel) const { std::filesystem::create_directories(Host(rel)); }
    std::string Content(const std::string& rel) const {
        std::ifstream in(Host(rel), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string root;
    std::unique_ptr<pc::Machine> machine;
};

}  // namespace shell::testing
