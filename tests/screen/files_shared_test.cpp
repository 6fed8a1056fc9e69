/*
 * Runs a shared text file through its whole life in a test directory: assigning a name and sharing
 * mode, opening it by Reset, Rewrite or Append, reading or writing through its buffer, and
 * closing. AssignShared comes first, and its sharing bits join the access bits when the file is
 * opened. Second opens, in this process or in a forked child, show what the sharing mode lets
 * others do. Errors come back as DOS or runtime error numbers, which IoResult also reports.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "pc/dos_test_dir.h"
#include "screen/files.h"
#include "screen/shared_file.h"

namespace screen {
namespace {

using State = SharedTextFile::State;

// Runs body in a forked child and returns its result, or -1 if the child was ended by a signal. An
// exit status holds 8 bits, so results must fit in 0 to 255. Whatever body changes in memory, such
// as f, changes only in the child.
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and stdio flushing, so output the parent had buffered is not
    // printed a second time by the child.
    if (pid == 0) _exit(body());
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class SharedFile : public pc::dos::testing::DosDir {
protected:
    // Another open of the file in this process, as a second user would.
    uint16_t TryOpen(const char* name, uint8_t mode) {
        uint16_t h = 0;
        const uint16_t e = pc::dos::Open(name, mode, h);
        // Closes at once, so that a successful probe does not hold the file against the opens that
        // follow.
        if (e == 0) pc::dos::Close(h);
        return e;
    }
    SharedTextFile f;
};

TEST_F(SharedFile, AssignSetsTheSharingModeAndOpensNothing) {
    FileOpenMode() = 0x02;
    AssignShared(f, std::string(300, 'A'), true, false);
    // The access bits 0x02 stay and the sharing bits are added. The two flags let others read and
    // write: true, false gives 0x20 (deny write), true, true 0x40 (deny none), false, false 0x10
    // (deny all).
    EXPECT_EQ(FileOpenMode(), 0x22);
    EXPECT_EQ(f.state(), State::Closed);
    EXPECT_EQ(f.handle(), SharedTextFile::NoHandle);
    EXPECT_EQ(f.name().size(), 255u) << "a ShortString's length, not DOS's 79";
}

TEST_F(SharedFile, ReadsLinesThroughTheBufferUpToACtrlZ) {
    // Lines that straddle the 128-byte buffer, a CR LF split across it.
    const std::string first(127, 'a'), second(300, 'b');
    // 127 letters and the CR fill the first 128 bytes, so the LF is the first byte of the next
    // buffer load.
    Put("SCREEN.ASC", first + "\r\n" + second + "\r\n\r\nlast\x1aignored");
    AssignShared(f, "screen.asc", true, true);
    ASSERT_EQ(f.Reset(), 0);
    std::string line;
    ASSERT_EQ(f.ReadLn(line), 0);
    EXPECT_EQ(line, first);
    ASSERT_EQ(f.ReadLn(line), 0);
    EXPECT_EQ(line, std::string(255, 'b'));  // a ShortString's worth
    ASSERT_EQ(f.ReadLn(line), 0);
    // The 45 characters beyond 255 were skipped with their line. Were they left over, they would
    // appear here instead of the empty line.
    EXPECT_EQ(line, "");
    EXPECT_FALSE(f.Eof());
    ASSERT_EQ(f.ReadLn(line), 0);
    EXPECT_EQ(line, "last");
    EXPECT_TRUE(f.Eof());
    EXPECT_TRUE(f.Eoln());
    char c = 0;
    // Eof is only a test: a read at the Ctrl-Z still succeeds and returns that byte.
    EXPECT_EQ(f.Read(c), 0);
    EXPECT_EQ(c, '\x1a');
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(f.state(), State::Closed);
}

TEST_F(SharedFile, ReadsCharactersWithEndOfLineTests) {
    Put("A.TXT", "ab\r\ncd");
    AssignShared(f, "A.TXT", true, true);
    ASSERT_EQ(f.Reset(), 0);
    std::string seen;
    while (!f.Eof()) {
        char c = 0;
        ASSERT_EQ(f.Read(c), 0);
        seen += c;
        // End of file counts as end of line too, which gives cd its bar without a CR LF. ReadLn
        // steps over the line end; without it the next Read would return the CR.
        if (f.Eoln()) {
            seen += '|';
            f.ReadLn();
        }
    }
    EXPECT_EQ(seen, "ab|cd|");
}

TEST_F(SharedFile, OpensForReadingWithTheSharingBitsAndReadAccess) {
    Put("SCREEN.ANS", "x");
    AssignShared(f, "SCREEN.ANS", true, true);
    ASSERT_EQ(f.Reset(), 0);
    EXPECT_EQ(f.openMode(), 0x40);
    EXPECT_EQ(TryOpen("SCREEN.ANS", pc::dos::AccessReadWrite | pc::dos::ShareDenyNone), 0);
    f.Close();
    AssignShared(f, "SCREEN.ANS", true, false);
    ASSERT_EQ(f.Reset(), 0);
    EXPECT_EQ(f.openMode(), 0x20);
    EXPECT_EQ(TryOpen("SCREEN.ANS", pc::dos::AccessWrite | pc::dos::ShareDenyNone), pc::dos::AccessDenied);
    EXPECT_EQ(TryOpen("SCREEN.ANS", pc::dos::AccessRead | pc::dos::ShareDenyNone), 0);
}

TEST_F(SharedFile, RewriteEmptiesTheFileAndHoldsItWithTheSharingMode) {
    Put("LOG.TXT", "old contents");
    AssignShared(f, "LOG.TXT", false, false);
    ASSERT_EQ(f.Rewrite(), 0);
    // Deny all, 0x10, plus write access, 1. Even a reader is therefore refused below.
    EXPECT_EQ(f.openMode(), 0x11);
    EXPECT_EQ(Content("LOG.TXT"), "");
    EXPECT_EQ(TryOpen("LOG.TXT", pc::dos::AccessRead | pc::dos::ShareDenyNone), pc::dos::AccessDenied);
    const std::string longLine(300, 'z');
    ASSERT_EQ(f.WriteLn("hello"), 0);
    EXPECT_EQ(Content("LOG.TXT"), "hello\r\n");  // each write ends with a flush
    ASSERT_EQ(f.Write(longLine), 0);
    ASSERT_EQ(f.Close(), 0);
    EXPECT_EQ(Content("LOG.TXT"), "hello\r\n" + longLine);
}

TEST_F(SharedFile, AppendAddsAtTheEndAndCreatesAMissingFile) {
    Put("LOG.TXT", "a\r\n");
    AssignShared(f, "LOG.TXT", true, false);
    ASSERT_EQ(f.Append(), 0);
    // Deny write, 0x20, plus read and write access, 2, where Reset asks for read access alone.
    EXPECT_EQ(f.openMode(), 0x22);
    ASSERT_EQ(f.WriteLn("b"), 0);
    ASSERT_EQ(f.Close(), 0);
    EXPECT_EQ(Content("LOG.TXT"), "a\r\nb\r\n");

    AssignShared(f, "NEW.TXT", true, true);
    ASSERT_EQ(f.Append(), 0);
    ASSERT_EQ(f.Write("first"), 0);
    f.Close();
    EXPECT_EQ(Content("NEW.TXT"), "first");
}

TEST_F(SharedFile, AFailedOpenLeavesItClosedWithTheDosErrorAsIoResult) {
    AssignShared(f, "MISSING.TXT", true, true);
    EXPECT_EQ(f.Reset(), pc::dos::FileNotFound);
    EXPECT_EQ(f.state(), State::Closed);
    EXPECT_EQ(f.IoResult(), pc::dos::FileNotFound);
    // Asking for the result clears it, so the second call gives 0.
    EXPECT_EQ(f.IoResult(), 0);

    AssignShared(f, "NODIR\\X.TXT", true, true);
    EXPECT_EQ(f.Rewrite(), pc::dos::PathNotFound);
    EXPECT_EQ(f.Append(), pc::dos::PathNotFound);
    EXPECT_EQ(f.state(), State::Closed);

    // Held by another node: the create inside Rewrite is refused and the
    // file keeps its contents.
    Put("HELD.TXT", "keep");
    uint16_t h = 0;
    ASSERT_EQ(pc::dos::Open("HELD.TXT", pc::dos::AccessRead | pc::dos::ShareDenyNone, h), 0);
    AssignShared(f, "HELD.TXT", true, true);
    // The parent keeps the file open through h while the child tries to create it. The DOS error
    // travels back as the exit status, and the parent's own f stays closed.
    EXPECT_EQ(InChild([this] { return f.Rewrite(); }), pc::dos::SharingViolation);
    EXPECT_EQ(Content("HELD.TXT"), "keep");
    pc::dos::Close(h);
}

TEST_F(SharedFile, OperationsInTheWrongStateReportRuntimeErrors) {
    Put("A.TXT", "x");
    AssignShared(f, "A.TXT", true, true);
    char c = 0;
    // 103 means the file is not open, 104 not open for reading, 105 not open for writing. An error
    // nobody has asked for does not block later calls: Reset succeeds after three of them.
    EXPECT_EQ(f.Read(c), 103);
    EXPECT_EQ(f.Write("x"), 103);
    EXPECT_EQ(f.Close(), 103);
    EXPECT_TRUE(f.Eof());
    ASSERT_EQ(f.Reset(), 0);
    EXPECT_EQ(f.Write("x"), 105);
    EXPECT_EQ(f.Flush(), 0);  // flushing a file being read does nothing
    // Works on a file that is still open for reading, with no Close in between.
    ASSERT_EQ(f.Rewrite(), 0);
    EXPECT_EQ(f.Read(c), 104);
    EXPECT_EQ(f.IoResult(), 104);
}

TEST_F(SharedFile, AShortWriteKeepsTheUnwrittenBytesInTheBufferWithoutAnError) {
    AssignShared(f, "FULL.TXT", true, true);
    ASSERT_EQ(f.Rewrite(), 0);
    // A file size limit in a child stands in for a full disk.
    EXPECT_EQ(InChild([this] {
                  // By default the signal for exceeding the size limit ends the process; ignored,
                  // it lets the write return to the caller. The limit lives and dies with the
                  // child, so other tests are not affected.
                  std::signal(SIGXFSZ, SIG_IGN);
                  const struct rlimit lim = {10, 10};
                  ::setrlimit(RLIMIT_FSIZE, &lim);
                  const uint16_t e = f.Write("0123456789abcdef");
                  // Of the 16 bytes 10 fit under the limit, so 6 wait in the buffer, and neither
                  // Write nor IoResult reports an error.
                  return e == 0 && f.bufferPos() == 6 && f.IoResult() == 0 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(Content("FULL.TXT"), "0123456789");
}

}  // namespace
}  // namespace screen
