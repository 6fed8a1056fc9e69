// What other nodes and the host can rely on: a write goes out whole even
// when the writer is killed during it, a file is written out to the disk on
// request, a name that leads nowhere is refused at once instead of passing
// for a missing file, a failure carries the host's reason, and no open
// waits for ever on another's. (The kill during the write-back of the
// host's records is tested again where the host meets it.)
#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <vector>

#include "dos_test_dir.h"
#include "pc/dos_write.h"
#include "support/case_name.h"

namespace pc::dos::testing {
namespace {

using DosWrite = DosDir;

// How the writer is killed in the middle of its write: as the host kills
// the door, or as a sysop's killall kills every process of the door's name.
struct KillCase {
    const char* name;
    bool byName;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class WholeWrites : public ::testing::TestWithParam<KillCase> {};

// Every process whose name is `comm`.
std::vector<pid_t> Named(const std::string& comm) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    while (const dirent* e = proc ? ::readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(e->d_name);
        std::ifstream in("/proc/" + std::string(e->d_name) + "/comm");
        std::string name;
        if (pid > 0 && std::getline(in, name) && name == comm) found.push_back(pid);
    }
    if (proc) ::closedir(proc);
    return found;
}

TEST_P(WholeWrites, GoOutWholeWhenTheWriterIsKilledDuringThem) {
    // A pipe holds far less than the write: the write stays under way until
    // the test reads the rest, so the kill surely lands inside it.
    constexpr size_t Size = 1 << 20, FirstPart = 1 << 16;
    // A name no other run of the test has at the same time.
    const std::string doorName = "door " + std::to_string(::getpid());
    int data[2];
    ASSERT_EQ(::pipe(data), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(data[0]);
        ::prctl(PR_SET_NAME, doorName.c_str());
        const std::vector<char> bytes(Size, 'w');
        int err = 0;
        WriteWhole(data[1], bytes.data(), bytes.size(), err);
        ::_exit(0);
    }
    ::close(data[1]);
    std::string got;
    char buf[4096];
    const auto readUpTo = [&](size_t total) {
        while (got.size() < total) {
            const ssize_t n = ::read(data[0], buf, std::min(sizeof buf, total - got.size()));
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
    };
    readUpTo(FirstPart);
    ASSERT_EQ(got.size(), FirstPart);
    if (GetParam().byName) {
        for (const pid_t pid : Named(doorName)) ::kill(pid, SIGKILL);
    } else {
        ::kill(writer, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer was killed during its write";
    readUpTo(Size + 1);
    ::close(data[0]);
    EXPECT_EQ(got.size(), Size);
}

INSTANTIATE_TEST_SUITE_P(Kills, WholeWrites,
                         ::testing::Values(KillCase{"the writer alone", false},
                                           KillCase{"every process of the writer's name", true}),
                         kittest::ByCaseName{});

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
