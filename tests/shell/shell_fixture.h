// A fresh machine for the shell's tests: the DOS tests' scratch host
// directory as drive D:, the current drive, and an environment the test
// sets.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pc/dos_test_dir.h"
#include "pc/environment.h"

namespace shell::testing {

class ShellFixture : public pc::dos::testing::DosDir {
protected:
    ShellFixture() { Env().clear(); }

    std::vector<std::string>& Env() { return machine->Get<pc::Environment>().entries; }
    // A file with its permission bits (0755 makes it a host program).
    void Put(const std::string& rel, const std::string& content, mode_t mode = 0644) const {
        DosDir::Put(rel, content);
        ::chmod(Host(rel).c_str(), mode);
    }
    void Dir(const std::string& rel) const { std::filesystem::create_directories(Host(rel)); }
};

}  // namespace shell::testing
