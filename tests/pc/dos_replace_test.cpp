// Committing a file to the disk, and a file put in place of another in one
// step: what a host record rewritten whole relies on.
#include <sys/stat.h>

#include "dos_test_dir.h"

namespace pc::dos::testing {
namespace {

using DosReplace = DosDir;

TEST_F(DosReplace, TheNewFileTakesTheOldOnesPlaceAndPermissions) {
    Put("OLD.DAT", "old");
    Put("NEW.DAT", "new");
    // The mode is set on the file about to be replaced; the new content must end up under it,
    // though it was written to a file with a mode of its own.
    ASSERT_EQ(::chmod(Host("OLD.DAT").c_str(), 0640), 0);
    EXPECT_EQ(ReplaceFile("new.dat", "OLD.DAT"), Ok);
    EXPECT_EQ(Content("OLD.DAT"), "new");
    EXPECT_FALSE(std::filesystem::exists(Host("NEW.DAT")));
    struct stat st {};
    ASSERT_EQ(::stat(Host("OLD.DAT").c_str(), &st), 0);
    // st_mode also carries the file type, which the mask takes off before the permissions are
    // compared.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(DosReplace, AFileMayTakeANameNobodyHas) {
    Put("NEW.DAT", "new");
    EXPECT_EQ(ReplaceFile("NEW.DAT", "FRESH.DAT"), Ok);
    EXPECT_EQ(Content("FRESH.DAT"), "new");
}

TEST_F(DosReplace, AnOpenHandleGoesOnReadingTheOldFileWhole) {
    Put("OLD.DAT", "old content");
    Put("NEW.DAT", "new content");
    uint16_t h = 0, n = 0;
    // The handle is taken before the swap and stays with the old content, while the name leads to
    // the new.
    ASSERT_EQ(Open("OLD.DAT", AccessRead | ShareDenyNone, h), Ok);
    ASSERT_EQ(ReplaceFile("NEW.DAT", "OLD.DAT"), Ok);
    char buf[32] = {};
    ASSERT_EQ(Read(h, buf, sizeof buf, n), Ok);
    EXPECT_EQ(std::string(buf, n), "old content");
    Close(h);
    EXPECT_EQ(Content("OLD.DAT"), "new content");
}

TEST_F(DosReplace, WhatCannotBeReplacedIsRefused) {
    Put("NEW.DAT", "new");
    Put("RO.DAT", "read-only");
    ASSERT_EQ(::chmod(Host("RO.DAT").c_str(), 0444), 0);
    std::filesystem::create_directories(Host("SUB"));
    // Each row is source, target and expected code. A directory is refused on either side, and a
    // device name or a wildcard is refused as a target.
    const std::tuple<const char*, const char*, uint16_t> cases[] = {
        {"NONE.DAT", "OLD.DAT", FileNotFound},
        {"NEW.DAT", "SUB", AccessDenied},
        {"SUB", "X.DAT", AccessDenied},
        {"NEW.DAT", "RO.DAT", AccessDenied},
        {"NEW.DAT", "NUL", AccessDenied},
        {"NEW.DAT", "*.DAT", AccessDenied},
        {"NEW.DAT", "NOWHERE\\X.DAT", PathNotFound},
    };
    for (const auto& [from, to, want] : cases) {
        SCOPED_TRACE(std::string(from) + " -> " + to);
        EXPECT_EQ(ReplaceFile(from, to), want);
    }
    // The rows share these files, so they are checked after the loop: no refusal may have moved or
    // overwritten one.
    EXPECT_EQ(Content("NEW.DAT"), "new");
    EXPECT_EQ(Content("RO.DAT"), "read-only");
}

TEST_F(DosReplace, CommitWritesAFileOutAndKnowsItsHandles) {
    uint16_t h = 0, n = 0;
    ASSERT_EQ(Create("C.DAT", 0, h), Ok);
    ASSERT_EQ(Write(h, "abc", 3, n), Ok);
    EXPECT_EQ(Commit(h), Ok);
    Close(h);
    EXPECT_EQ(Commit(h), InvalidHandle);
    // Standard output and NUL answer Ok as well, so a caller need not tell devices from files
    // before it commits.
    EXPECT_EQ(Commit(StdOut), Ok);
    ASSERT_EQ(Open("NUL", AccessWrite, h), Ok);
    EXPECT_EQ(Commit(h), Ok);
    Close(h);
}

}  // namespace
}  // namespace pc::dos::testing
