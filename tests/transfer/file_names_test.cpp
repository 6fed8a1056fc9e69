/*
 * Checks how DOS file names are split into path and name and joined again, with both separators
 * accepted. Each table row gives a full name and the two parts expected from it.
 */
#include "transfer/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace transfer {
namespace {

struct NameCase {
    const char* name;
    const char* path;
    const char* file;
};

TEST(FileNames, PathAndNameParts) {
    // A separator that follows nothing or a drive's colon stays in the path, since "C:" alone
    // means the drive's current directory and "C:\" its root; elsewhere it is dropped.
    const NameCase cases[] = {
        {"C:\\DIR\\F.TXT", "C:\\DIR", "F.TXT"},
        {"C:\\F.TXT", "C:\\", "F.TXT"},
        {"C:F.TXT", "C:", "F.TXT"},
        {"F.TXT", "", "F.TXT"},
        {"\\F.TXT", "\\", "F.TXT"},
        {"D:\\A\\B\\", "D:\\A\\B", ""},
        {"", "", ""},
        // "/" separates as DOS's file services take it
        {"out/sub/data.bin", "out/sub", "data.bin"},
        {"/F.TXT", "/", "F.TXT"},
        {"C:/F.TXT", "C:/", "F.TXT"},
        {"C:\\DIR/SUB\\F.TXT", "C:\\DIR/SUB", "F.TXT"},
        {"D:/A/B/", "D:/A/B", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JustPathName(c.name), c.path) << c.name;
        EXPECT_EQ(JustFileName(c.name), c.file) << c.name;
    }
}

TEST(FileNames, JustFileNameKeepsAtMost64Characters) {
    const std::string longName(70, 'X');
    EXPECT_EQ(JustFileName("C:\\" + longName), std::string(64, 'X'));
}

TEST(FileNames, AddBackslashOnlyWhereAPathNeedsOne) {
    EXPECT_EQ(AddBackslash(""), "");
    // A bare drive gets no backslash, which would turn its current directory into the root.
    EXPECT_EQ(AddBackslash("C:"), "C:");
    EXPECT_EQ(AddBackslash("C:\\"), "C:\\");
    EXPECT_EQ(AddBackslash("C:\\FILES"), "C:\\FILES\\");
    EXPECT_EQ(AddBackslash("out/sub/"), "out/sub/");
    EXPECT_EQ(AddBackslash("out/sub"), "out/sub\\");
}

}  // namespace
}  // namespace transfer
