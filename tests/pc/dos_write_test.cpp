// What other nodes and the host can rely on: a file is written out to the
// disk on request, a name that leads nowhere is refused at once instead of
// passing for a missing file, a failure carries the host's reason, and no
// open waits for ever on another's. (That a write goes out whole even when
// the door is killed during it is tested where the host meets it, in the
// write-back of its records.)
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include "dos_test_dir.h"

namespace pc::dos::testing {
namespace {

using DosWrite = DosDir;

TEST_F(DosWrite, CommitWritesAFileOutAndKnowsItsHandles) {
    uint16_t h = 0, n = 0;
    ASSERT_EQ(Create("C.DAT", 0, h), Ok);
    ASSERT_EQ(Write(h, "abc", 3, n), Ok);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Commit(h), Ok);
    Close(h);
    EXPECT_EQ(Content("C.DAT"), "abc");
    EXPECT_EQ(Commit(h), InvalidHandle);
    EXPECT_EQ(Commit(StdOut), Ok);
    ASSERT_EQ(Open("NUL", AccessWrite, h), Ok);
    EXPECT_EQ(Commit(h), Ok);
    Close(h);
}

struct BrokenName {
    const char* name;
    const char* target;  // of the symbolic link
    const char* reason;
};

class DosBrokenNames : public DosDir, public ::testing::WithParamInterface<BrokenName> {};

TEST_P(DosBrokenNames, AreRefusedByEveryCallWithTheHostsReason) {
    const BrokenName& c = GetParam();
    ASSERT_EQ(::symlink(c.target, Host(c.name).c_str()), 0);
    uint16_t attributes = 0, h = 0;
    EXPECT_EQ(GetAttributes(c.name, attributes), AccessDenied);
    EXPECT_EQ(LastErrorReason(), c.reason);
    EXPECT_EQ(Open(c.name, AccessReadWrite | ShareDenyAll, h), AccessDenied);
    EXPECT_EQ(Open(c.name, AccessRead, h), AccessDenied);
    EXPECT_EQ(Create(c.name, 0, h), AccessDenied);
    EXPECT_EQ(CreateNew(c.name, 0, h), AccessDenied);
    EXPECT_EQ(LastErrorReason(), c.reason);
    EXPECT_FALSE(std::filesystem::exists(Host("NOWHERE.DAT"))) << "nothing is made through the link";
}

INSTANTIATE_TEST_SUITE_P(Links, DosBrokenNames,
                         ::testing::Values(BrokenName{"LOOP.DAT", "LOOP.DAT", "Too many levels of symbolic links"},
                                           BrokenName{"DANGLING.DAT", "NOWHERE.DAT", "No such file or directory"}),
                         [](const ::testing::TestParamInfo<BrokenName>& p) { return std::string(p.param.name).substr(0, 4); });

TEST_F(DosWrite, TheReasonOfAFailureNamesWhatTheHostFound) {
    std::filesystem::create_directories(Host("SUB"));
    Put("RO.DAT", "x");
    ASSERT_EQ(::chmod(Host("RO.DAT").c_str(), 0444), 0);
    const std::tuple<const char*, uint16_t, const char*> cases[] = {
        {"SUB", AccessDenied, "a directory"},
        {"RO.DAT", AccessDenied, "read-only"},
        {"NONE.DAT", FileNotFound, "No such file or directory"},
        {"NOWHERE\\X.DAT", PathNotFound, "a directory on the way is missing"},
    };
    for (const auto& [name, code, reason] : cases) {
        uint16_t h = 0;
        EXPECT_EQ(Open(name, AccessReadWrite, h), code) << name;
        EXPECT_EQ(LastErrorReason(), reason) << name;
    }
}

TEST_F(DosWrite, AnOpenNeverWaitsForEverOnANodeStoppedInTheMiddleOfItsOwn) {
    // The open check's gate taken and never let go, as by a node stopped
    // right inside its open.
    Put("GATE.DAT", "x");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(Host("GATE.DAT").c_str(), O_RDONLY);
        ::flock(fd, LOCK_EX);
        [[maybe_unused]] ssize_t n = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char x = 0;
    ASSERT_EQ(::read(ready[0], &x, 1), 1);
    uint16_t h = 0;
    EXPECT_EQ(Open("GATE.DAT", AccessRead | ShareDenyNone, h), AccessDenied);
    EXPECT_EQ(LastErrorReason(), "held by another program");
    EXPECT_EQ(Open("GATE.DAT", AccessRead, h), SharingViolation);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(Open("GATE.DAT", AccessRead | ShareDenyNone, h), Ok);
    Close(h);
}

}  // namespace
}  // namespace pc::dos::testing
