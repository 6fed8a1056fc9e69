// Writes that other nodes and the host can rely on: a write goes out whole
// or not at all even when the door is killed during it, a file is written
// out to the disk on request, and a name that leads nowhere is refused at
// once instead of passing for a missing file.
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <random>
#include <vector>

#include "dos_test_dir.h"

namespace pc::dos::testing {
namespace {

using DosWrite = DosDir;

// Opens a file as another node or the host does, waiting while someone
// holds it (at most a few seconds), and reads it whole.
std::string ReadAsTheHost(const std::string& name) {
    uint16_t h = 0;
    for (int i = 0; i < 5000 && Open(name, AccessRead | ShareDenyWrite, h) != Ok; ++i) ::usleep(1000);
    std::string all;
    char buf[4096];
    for (uint16_t n = 1; n > 0;) {
        if (Read(h, buf, sizeof buf, n) != Ok) break;
        all.append(buf, n);
    }
    Close(h);
    return all;
}

TEST_F(DosWrite, AKillAtAnyMomentLeavesTheOldBytesOrTheNewNeverAMix) {
    // A child writes two records of several pages over each other without
    // end and is killed a varying moment after its first. A write(2) of
    // several pages from the killed process itself stops between pages.
    constexpr size_t Size = 15211;
    const std::string later = "and the bytes after it";
    Put("REC.DAT", std::string(Size, 'a') + later);
    const std::vector<char> a(Size, 'a'), b(Size, 'b');
    std::mt19937 rng(11);
    std::uniform_int_distribution<uint32_t> pause(0, 3000);
    for (int round = 0; round < 100; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(progress[0]);
            Machine m(std::make_unique<TestClock>());
            uint16_t h = 0, n = 0;
            if (MapDrive('D', root) != Ok || SetCurrentDrive(3) != Ok || Open("REC.DAT", AccessReadWrite | ShareDenyAll, h) != Ok) ::_exit(1);
            for (int i = 0;; ++i) {
                uint32_t at = 0;
                Seek(h, FromStart, 0, at);
                Write(h, (i % 2 ? a : b).data(), Size, n);
                const char done = 1;
                if (i == 0 && ::write(progress[1], &done, 1) != 1) ::_exit(1);
            }
        }
        ::close(progress[1]);
        char done = 0;
        ASSERT_EQ(::read(progress[0], &done, 1), 1);
        ::close(progress[0]);
        ::usleep(pause(rng));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
        const std::string file = ReadAsTheHost("REC.DAT");
        ASSERT_EQ(file.size(), Size + later.size()) << "round " << round;
        const std::string first = file.substr(0, Size);
        ASSERT_TRUE(first == std::string(Size, 'a') || first == std::string(Size, 'b'))
            << "round " << round << ": a mix of the two records";
    }
}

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
