/*
 * Checks when a second open of a file is let in beside a first, between processes and within one.
 * Two tables pair the mode held with the mode tried and the code expected; the try is made while
 * the first handle is open and again after it is closed. The other tests cover read-only files, a
 * holder that dies, a create that loses, duplicated handles and a race. Children report through
 * their exit status alone, and they can use the drive because fork copies the machine that maps
 * it.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "dos_test_dir.h"

namespace pc::dos::testing {
namespace {

// Runs `body` in a child process (a second node) and returns what it
// returned; the child ends without running any destructor of ours.
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // Without _exit the child would carry on with the test, and its copy of the fixture would
    // remove the directory the parent is still using.
    if (pid == 0) _exit(body());
    int status = 0;
    // A child ended by a signal gives -1, which cannot be mistaken for a result: exit statuses run
    // from 0 to 255, so the body's code must fit in a byte as well.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Tries an open and lets go at once, so a try that succeeds holds nothing against the next. The
// code is that of the open.
uint16_t OpenAndClose(const char* name, uint8_t mode) {
    uint16_t h = 0;
    const uint16_t e = Open(name, mode, h);
    if (e == Ok) Close(h);
    return e;
}

// A mode byte is one access value combined with one sharing value; the short names keep the tables
// readable.
constexpr uint8_t R = AccessRead, W = AccessWrite, RW = AccessReadWrite;
constexpr uint8_t Compat = ShareCompat, DenyAll = ShareDenyAll, DenyWrite = ShareDenyWrite,
                  DenyRead = ShareDenyRead, DenyNone = ShareDenyNone;

// The first mode is held while the second is tried, and expected is the code of the second open.
struct Case {
    const char* what;
    uint8_t first, second;
    uint16_t expected;
};

// Denial works both ways: what each open denies is checked against the access of the other.
// DenyRead | RW fails against a DenyNone | R holder because it denies the reading already going
// on. The code depends on who comes second: a refused compatibility open gets SharingViolation, a
// refused sharing-mode open AccessDenied.
const Case BetweenNodes[] = {
    {"deny write keeps a writer out", DenyWrite | R, DenyNone | W, AccessDenied},
    {"deny write lets a reader in", DenyWrite | R, DenyNone | R, Ok},
    {"deny write keeps a deny-write writer out", DenyWrite | R, DenyWrite | RW, AccessDenied},
    {"a second deny-write reader shares", DenyWrite | R, DenyWrite | R, Ok},
    {"deny all keeps a reader out", DenyAll | R, DenyNone | R, AccessDenied},
    {"deny all keeps a compatibility open out", DenyAll | RW, Compat | R, SharingViolation},
    {"deny none shares readers and writers", DenyNone | RW, DenyNone | RW, Ok},
    {"deny none lets in no one who denies its access", DenyNone | R, DenyRead | RW, AccessDenied},
    {"deny read keeps a reader out", DenyRead | W, DenyNone | R, AccessDenied},
    {"deny read lets a writer in", DenyRead | W, DenyNone | W, Ok},
    {"compatibility mode keeps another node's compatibility open out", Compat | RW, Compat | RW, SharingViolation},
    {"compatibility mode keeps a sharing-mode open out", Compat | RW, DenyNone | R, AccessDenied},
    {"a sharing-mode open keeps a compatibility open out", DenyNone | R, Compat | RW, SharingViolation},
};

// The first row is where a single process differs: two compatibility opens share here, but the
// same pair is refused between nodes.
const Case WithinOneProcess[] = {
    {"compatibility opens repeat within a process", Compat | RW, Compat | RW, Ok},
    {"deny write keeps a writer out", DenyWrite | R, DenyNone | W, AccessDenied},
    {"deny all keeps a second deny-all open out", DenyAll | RW, DenyAll | RW, AccessDenied},
    {"deny none shares", DenyNone | RW, DenyNone | RW, Ok},
    {"compatibility mode keeps a sharing-mode open out", Compat | RW, DenyNone | R, AccessDenied},
    {"a sharing-mode open keeps a compatibility open out", DenyWrite | R, Compat | R, SharingViolation},
};

using DosSharing = DosDir;

TEST_F(DosSharing, ConflictingOpensFromAnotherNodeFailUntilTheFileIsClosed) {
    Put("SHARED.DAT", "data");
    for (const Case& c : BetweenNodes) {
        SCOPED_TRACE(c.what);
        uint16_t h = 0;
        ASSERT_EQ(Open("SHARED.DAT", c.first, h), Ok);
        EXPECT_EQ(InChild([&] { return OpenAndClose("shared.dat", c.second); }), c.expected);
        ASSERT_EQ(Close(h), Ok);
        // With the file closed the same open must pass, which shows that the first handle was what
        // kept it out.
        EXPECT_EQ(InChild([&] { return OpenAndClose("shared.dat", c.second); }), Ok);
    }
}

TEST_F(DosSharing, TwoOpensInOneProcessAreCheckedAgainstEachOther) {
    Put("SHARED.DAT", "data");
    for (const Case& c : WithinOneProcess) {
        SCOPED_TRACE(c.what);
        uint16_t h = 0;
        ASSERT_EQ(Open("SHARED.DAT", c.first, h), Ok);
        EXPECT_EQ(OpenAndClose("SHARED.DAT", c.second), c.expected);
        ASSERT_EQ(Close(h), Ok);
        EXPECT_EQ(OpenAndClose("SHARED.DAT", c.second), Ok);
    }
}

TEST_F(DosSharing, ACompatibilityReadOfAReadOnlyFileActsAsDenyWrite) {
    Put("RO.DAT", "data");
    ::chmod(Host("RO.DAT").c_str(), 0444);
    uint16_t h = 0;
    // Held as deny-write, the file admits other readers, even in compatibility mode. Only the open
    // that denies reading fails, since the holder reads.
    ASSERT_EQ(Open("RO.DAT", Compat | R, h), Ok);
    EXPECT_EQ(InChild([] { return OpenAndClose("RO.DAT", Compat | R); }), Ok);
    EXPECT_EQ(InChild([] { return OpenAndClose("RO.DAT", DenyNone | R); }), Ok);
    EXPECT_EQ(InChild([] { return OpenAndClose("RO.DAT", DenyRead | R); }), AccessDenied);
    Close(h);
}

TEST_F(DosSharing, ANodeThatDiesLeavesTheFileFree) {
    Put("SHARED.DAT", "data");
    // The child opens deny-all and ends without closing anything.
    EXPECT_EQ(InChild([] {
                  uint16_t h = 0;
                  return static_cast<int>(Open("SHARED.DAT", DenyAll | RW, h));
              }),
              Ok);
    // The hold ends with the process, so even a deny-all open gets in without any cleaning up.
    EXPECT_EQ(OpenAndClose("SHARED.DAT", DenyAll | RW), Ok);
}

TEST_F(DosSharing, ACreateThatLosesLeavesTheHeldFileIntact) {
    Put("SHARED.DAT", "precious");
    uint16_t h = 0;
    // The holder denies nothing, yet the create fails with the code of a refused compatibility
    // open. The check has to come before the file is emptied, or the content would be lost.
    ASSERT_EQ(Open("SHARED.DAT", DenyNone | R, h), Ok);
    EXPECT_EQ(InChild([] {
                  uint16_t c = 0;
                  return static_cast<int>(Create("SHARED.DAT", 0, c));
              }),
              SharingViolation);
    EXPECT_EQ(Content("SHARED.DAT"), "precious");
    EXPECT_EQ(Delete("SHARED.DAT"), AccessDenied);  // an open file cannot be deleted
    Close(h);
    EXPECT_EQ(Delete("SHARED.DAT"), Ok);
}

TEST_F(DosSharing, DuplicatedHandlesKeepTheFileHeldUntilTheLastCloses) {
    Put("SHARED.DAT", "data");
    uint16_t h = 0, d = 0;
    ASSERT_EQ(Open("SHARED.DAT", DenyAll | RW, h), Ok);
    // Both handles stand for one open, so closing the first must not release the deny-all hold.
    ASSERT_EQ(Duplicate(h, d), Ok);
    Close(h);
    EXPECT_EQ(InChild([] { return OpenAndClose("SHARED.DAT", DenyNone | R); }), AccessDenied);
    Close(d);
    EXPECT_EQ(InChild([] { return OpenAndClose("SHARED.DAT", DenyNone | R); }), Ok);
}

// Nodes racing for a deny-all open: the one holding it stamps the file and
// checks its stamp is still there before closing, so two holders at once
// would show.
TEST_F(DosSharing, OnlyOneNodeAtATimeGetsADenyAllOpen) {
    Put("RACE.DAT", "0000");
    constexpr int Nodes = 4, Rounds = 150;
    std::vector<pid_t> kids;
    for (int n = 0; n < Nodes; ++n) {
        // All children are started before any is waited for, unlike in InChild, so that they run
        // against each other.
        const pid_t pid = ::fork();
        if (pid == 0) {
            int overlaps = 0;
            // Process ids differ among running children, so a foreign stamp cannot pass for one's
            // own.
            const int me = static_cast<int>(::getpid());
            for (int i = 0; i < Rounds; ++i) {
                uint16_t h = 0, done = 0;
                // A lost try is skipped, not repeated, so Rounds counts attempts and not holds.
                if (Open("RACE.DAT", DenyAll | RW, h) != Ok) continue;
                uint32_t pos = 0;
                // The yield between writing and reading back gives another node its chance to
                // write while this one holds the file.
                Write(h, &me, sizeof me, done);
                ::sched_yield();
                int seen = 0;
                // The write left the position behind the stamp, so it goes back to the start
                // before reading.
                Seek(h, FromStart, 0, pos);
                Read(h, &seen, sizeof seen, done);
                if (seen != me) ++overlaps;
                Seek(h, FromStart, 0, pos);
                Close(h);
            }
            _exit(overlaps == 0 ? 0 : 1);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

}  // namespace
}  // namespace pc::dos::testing
