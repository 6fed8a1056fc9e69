// A scratch host directory mapped as drive D: of a fresh machine, for the
// DOS service tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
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
    // The test clock starts at startMs.
    explicit DosDir(int64_t startMs = 0) {
        char tmpl[] = "/tmp/dos_test_XXXXXX";
        root = ::mkdtemp(tmpl);
        machine = std::make_unique<Machine>(std::make_unique<TestClock>(startMs));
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
    // Gives a host file a modification time in local time; false if it
    // could not.
    bool SetLocalTime(const std::string& rel, int year, int month, int day, int hour, int minute,
                      int second) const {
        struct tm tm {};
        tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
        tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second;
        tm.tm_isdst = -1;
        const time_t t = mktime(&tm);
        const struct timeval times[2] = {{t, 0}, {t, 0}};
        return ::utimes(Host(rel).c_str(), times) == 0;
    }

    std::string root;
    std::unique_ptr<Machine> machine;
};

}  // namespace pc::dos::testing
