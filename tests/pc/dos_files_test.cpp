/*
 * Checks the DOS file calls against real files: mapping of DOS names to host paths, handles,
 * seeking, attributes, file times and error codes. The fixture's temporary directory is the root
 * of D:, which is also the current drive, and files are laid down and read back there on the host
 * side. Calls return an error code and give their results through reference arguments. One test
 * builds its own machine to look at drive letters, and one forks a child to limit the file size.
 */
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <vector>

#include "dos_test_dir.h"

namespace pc::dos::testing {
namespace {

using DosNames = DosDir;

TEST_F(DosNames, MapsDosNamesOntoHostFilesWithoutRegardToCase) {
    Put("KRV_SP10.ANS", "x");
    Put("Sub/Dir/Data.Txt", "x");
    Put("both/abc", "x");
    Put("both/ABC", "x");
    // Neither spelling equals ABC, so the choice falls to sorted order, where capital A comes
    // before small a. The paired files need a host file system that tells case apart.
    Put("pick/aBc", "x");
    Put("pick/Abc", "x");
    struct Case {
        const char* dos;
        std::string host;
    } cases[] = {
        {".\\KRV_SP10.Ans", Host("KRV_SP10.ANS")},
        {"krv_sp10.ans", Host("KRV_SP10.ANS")},
        {"D:\\SUB\\DIR\\DATA.TXT", Host("Sub/Dir/Data.Txt")},
        {"d:/sub/dir/data.txt", Host("Sub/Dir/Data.Txt")},
        {"\\SUB\\.\\DIR\\..\\DIR\\DATA.TXT", Host("Sub/Dir/Data.Txt")},
        {"\\..\\..\\KRV_SP10.ANS", Host("KRV_SP10.ANS")},  // no way above the root
        {"KRV_SP10.ANS.", Host("KRV_SP10.ANS")},            // DOS drops trailing dots
        {"BOTH\\abc", Host("both/abc")},                    // an exact match wins
        {"BOTH\\ABC", Host("both/ABC")},
        {"PICK\\ABC", Host("pick/Abc")},  // else the first in sorted order
        {"SUB\\New.Dat", Host("Sub/New.Dat")},  // a new name keeps its case
        {"SUB\\", Host("Sub")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        EXPECT_EQ(HostPath(c.dos).value_or("(none)"), c.host);
    }
    // Only the last part of a name may be missing: SUB\New.Dat maps to a path that can be created,
    // but a missing directory gives none.
    EXPECT_FALSE(HostPath("\\NOPE\\FILE.TXT"));
    EXPECT_FALSE(HostPath("Q:\\FILE.TXT"));
}

TEST_F(DosNames, NamesWithoutADriveAreRelativeToTheCurrentDirectory) {
    Put("Work/Node1/MRVDOOR.DA1", "door");
    ASSERT_EQ(ChangeDirectory("WORK\\NODE1"), Ok);
    std::string dir;
    ASSERT_EQ(GetCurrentDirectory(0, dir), Ok);
    EXPECT_EQ(dir, "WORK\\NODE1");
    EXPECT_EQ(HostPath("mrvdoor.da1").value_or(""), Host("Work/Node1/MRVDOOR.DA1"));
    EXPECT_EQ(HostPath("..\\NODE1\\MRVDOOR.DA1").value_or(""), Host("Work/Node1/MRVDOOR.DA1"));
    EXPECT_EQ(ChangeDirectory("NOWHERE"), PathNotFound);
    EXPECT_EQ(ChangeDirectory("MRVDOOR.DA1"), PathNotFound);
    ASSERT_EQ(ChangeDirectory("\\"), Ok);
    ASSERT_EQ(GetCurrentDirectory(4, dir), Ok);  // 4 = D:
    EXPECT_EQ(dir, "");
    // Drives count from 1 here, with 0 for the current one, so 17 is Q:, which is not set up.
    EXPECT_EQ(GetCurrentDirectory(17, dir), InvalidDrive);
}

TEST(DosDrives, DriveCIsTheHostRootAndDoorDriveVariablesAddOthers) {
    char tmpl[] = "/tmp/dos_drive_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::ofstream(dir + "/Node.Cfg") << "x";
    ::setenv("DOOR_DRIVE_E", dir.c_str(), 1);
    {
        // The variable is set before the machine is built and removed after it is gone, so it
        // holds for the machine's whole life.
        Machine m(std::make_unique<TestClock>(0));
        EXPECT_EQ(GetCurrentDrive(), 2);
        EXPECT_EQ(HostPath("C:\\TMP").value_or(""), "/tmp");
        EXPECT_EQ(HostPath("e:\\node.cfg").value_or(""), dir + "/Node.Cfg");
        EXPECT_FALSE(HostPath("F:\\X"));
        // The current directory of C: is the process's own.
        char cwd[4096];
        ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
        std::string expected = std::string(cwd).substr(1);
        // /home/x ends up as HOME\X, the first slash having been dropped above. The cast keeps
        // toupper defined for bytes above 127.
        for (char& c : expected) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string got;
        ASSERT_EQ(GetCurrentDirectory(0, got), Ok);
        EXPECT_EQ(got, expected);
    }
    ::unsetenv("DOOR_DRIVE_E");
    std::filesystem::remove_all(dir);
}

using DosFiles = DosDir;

TEST_F(DosFiles, WritesReadsAndSeeksThroughHandles) {
    uint16_t h = 0, done = 0;
    ASSERT_EQ(Create("DATA.BIN", 0, h), Ok);
    EXPECT_GE(h, 3);  // 0-2 are the standard handles
    ASSERT_EQ(Write(h, "hello world", 11, done), Ok);
    EXPECT_EQ(done, 11);
    uint32_t pos = 0;
    ASSERT_EQ(Seek(h, FromStart, 6, pos), Ok);
    EXPECT_EQ(pos, 6u);
    char buf[16] = {};
    ASSERT_EQ(Read(h, buf, sizeof buf, done), Ok);
    EXPECT_EQ(std::string(buf, done), "world");
    ASSERT_EQ(Read(h, buf, sizeof buf, done), Ok);
    EXPECT_EQ(done, 0);  // end of file: no error, nothing read
    // The file is 11 bytes, so 5 back from the end is 6 and one further back is 5. The empty write
    // then cuts the file there and leaves "hello".
    ASSERT_EQ(Seek(h, FromEnd, -5, pos), Ok);
    EXPECT_EQ(pos, 6u);
    ASSERT_EQ(Seek(h, FromCurrent, -1, pos), Ok);
    EXPECT_EQ(pos, 5u);
    ASSERT_EQ(Write(h, buf, 0, done), Ok);  // a write of nothing truncates here
    ASSERT_EQ(Close(h), Ok);
    EXPECT_EQ(Content("DATA.BIN"), "hello");
    EXPECT_EQ(Close(h), InvalidHandle);
}

TEST_F(DosFiles, CreateEmptiesAnExistingFileAndOpenKeepsIt) {
    Put("OLD.TXT", "old contents");
    uint16_t h = 0, done = 0;
    ASSERT_EQ(Open("old.txt", AccessReadWrite, h), Ok);
    char buf[32];
    ASSERT_EQ(Read(h, buf, sizeof buf, done), Ok);
    EXPECT_EQ(done, 12);
    ASSERT_EQ(Close(h), Ok);
    // Create finds the existing OLD.TXT by its other spelling and empties it instead of making a
    // second file.
    ASSERT_EQ(Create("old.txt", 0, h), Ok);
    ASSERT_EQ(Close(h), Ok);
    EXPECT_EQ(Content("OLD.TXT"), "");
}

TEST_F(DosFiles, CreateNewCreatesOnceAndRefusesAnExistingFile) {
    uint16_t h = 0;
    ASSERT_EQ(CreateNew("NEW.DAT", 0, h), Ok);
    uint16_t n = 0;
    ASSERT_EQ(Write(h, "abc", 3, n), Ok);
    ASSERT_EQ(Close(h), Ok);
    EXPECT_EQ(CreateNew("NEW.DAT", 0, h), FileAlreadyExists);
    EXPECT_EQ(std::filesystem::file_size(Host("NEW.DAT")), 3u) << "the existing file is left as it was";
}

TEST_F(DosFiles, SeekComputesTheDosPositionModulo4G) {
    Put("F", "abc");
    uint16_t h = 0, done = 1;
    ASSERT_EQ(Open("F", AccessRead, h), Ok);
    uint32_t pos = 0;
    // A position before the start is not an error: -1 wraps to 0xFFFFFFFF, and reading there is
    // simply end of file. done starts at 1 so the 0 is seen to be written.
    ASSERT_EQ(Seek(h, FromStart, -1, pos), Ok);
    EXPECT_EQ(pos, 0xFFFFFFFFu);
    char c;
    ASSERT_EQ(Read(h, &c, 1, done), Ok);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(Seek(h, 3, 0, pos), InvalidFunction);
    Close(h);
}

TEST_F(DosFiles, FailsWithTheErrorCodesDosGives) {
    Put("RO.TXT", "r");
    ::chmod(Host("RO.TXT").c_str(), 0444);
    Put("DIR/X", "x");
    uint16_t h = 0;
    struct Case {
        const char* what;
        const char* name;
        // The low digit is the access code and the high digit the sharing code, so 0x03 has a bad
        // access code and 0x50 a bad sharing code.
        uint8_t mode;
        uint16_t error;
    } cases[] = {
        {"missing file", "NONE.TXT", AccessRead, FileNotFound},
        {"missing directory", "NODIR\\X", AccessRead, PathNotFound},
        {"file used as a directory", "RO.TXT\\X", AccessRead, PathNotFound},
        {"bad drive", "Q:\\X", AccessRead, PathNotFound},
        {"a directory", "DIR", AccessRead, AccessDenied},
        {"writing a read-only file", "RO.TXT", AccessReadWrite, AccessDenied},
        {"access code 3", "RO.TXT", 0x03, InvalidAccess},
        {"sharing code 5", "RO.TXT", 0x50, InvalidAccess},
        {"wildcards", "*.TXT", AccessRead, FileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Open(c.name, c.mode, h), c.error);
    }
    EXPECT_EQ(Create("RO.TXT", 0, h), AccessDenied);
    EXPECT_EQ(Create("NODIR\\X", 0, h), PathNotFound);
    EXPECT_EQ(Create("DIR", 0, h), AccessDenied);
    EXPECT_EQ(Open("RO.TXT", AccessRead, h), Ok);
    uint16_t done = 0;
    EXPECT_EQ(Write(h, "x", 1, done), AccessDenied);
    Close(h);
    // Handle 19 is within the table of 20 but not open; 200 is beyond its end. h serves merely as
    // an address.
    EXPECT_EQ(Read(19, &h, 1, done), InvalidHandle);
    EXPECT_EQ(Write(200, &h, 1, done), InvalidHandle);
}

TEST_F(DosFiles, HandsOutTwentyHandlesAProcess) {
    Put("F", "");
    std::vector<uint16_t> open;
    uint16_t h = 0;
    while (Open("F", AccessRead | ShareDenyNone, h) == Ok) open.push_back(h);
    // The process has 20 handles and three are the standard ones, which leaves 17. A duplicate
    // takes a slot as well, so it fails the same way.
    EXPECT_EQ(open.size(), 20u - 3);
    EXPECT_EQ(Open("F", AccessRead | ShareDenyNone, h), TooManyOpenFiles);
    EXPECT_EQ(Duplicate(open[0], h), TooManyOpenFiles);
    ASSERT_EQ(Close(open[4]), Ok);
    ASSERT_EQ(Open("F", AccessRead | ShareDenyNone, h), Ok);
    EXPECT_EQ(h, open[4]);  // the lowest free handle
    for (uint16_t x : open) Close(x);
}

TEST_F(DosFiles, StandardOutputAndErrorGoToTheConsole) {
    std::string out;
    machine->consoleWrite = [&](int handle, std::string_view bytes) {
        out += std::to_string(handle) + ":" + std::string(bytes) + ";";
    };
    uint16_t done = 0;
    EXPECT_EQ(Write(StdOut, "hi", 2, done), Ok);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(Write(StdErr, "err", 3, done), Ok);
    EXPECT_EQ(out, "1:hi;2:err;");

    // Redirected onto a file, handle 1 writes there instead.
    uint16_t h = 0, saved = 0;
    ASSERT_EQ(Create("OUT.TXT", 0, h), Ok);
    ASSERT_EQ(Duplicate(StdOut, saved), Ok);
    ASSERT_EQ(ForceDuplicate(h, StdOut), Ok);
    EXPECT_EQ(Write(StdOut, "file", 4, done), Ok);
    // The saved copy still refers to the console, so forcing it back onto handle 1 ends the
    // redirection; the spare handles close after that.
    ASSERT_EQ(ForceDuplicate(saved, StdOut), Ok);
    Close(saved);
    Close(h);
    EXPECT_EQ(Content("OUT.TXT"), "file");
    EXPECT_EQ(out, "1:hi;2:err;");
}

TEST_F(DosFiles, DuplicatedHandlesShareOnePosition) {
    Put("F", "abcdef");
    uint16_t h = 0, d = 0, done = 0;
    ASSERT_EQ(Open("F", AccessRead, h), Ok);
    ASSERT_EQ(Duplicate(h, d), Ok);
    char c[3] = {};
    Read(h, c, 2, done);
    // The read through h moved the shared position to 2, and closing h leaves the file open for d,
    // which goes on with "cd".
    ASSERT_EQ(Close(h), Ok);
    ASSERT_EQ(Read(d, c, 2, done), Ok);  // still open through the copy
    EXPECT_EQ(std::string(c, 2), "cd");
    Close(d);
}

TEST_F(DosFiles, AttributesAndDeletion) {
    Put("FILE.TXT", "x");
    Put("RO.TXT", "x");
    ::chmod(Host("RO.TXT").c_str(), 0444);
    Put("SUB/X", "x");
    Put(".hidden", "x");
    uint16_t a = 0;
    ASSERT_EQ(GetAttributes("file.txt", a), Ok);
    EXPECT_EQ(a, AttrArchive);
    ASSERT_EQ(GetAttributes("RO.TXT", a), Ok);
    EXPECT_EQ(a, AttrArchive | AttrReadOnly);
    ASSERT_EQ(GetAttributes("sub", a), Ok);
    EXPECT_EQ(a, AttrDirectory);
    ASSERT_EQ(GetAttributes(".HIDDEN", a), Ok);
    EXPECT_TRUE(a & AttrHidden);
    EXPECT_EQ(GetAttributes("NONE", a), FileNotFound);
    EXPECT_EQ(GetAttributes("NODIR\\NONE", a), PathNotFound);
    EXPECT_EQ(GetAttributes("*.TXT", a), FileNotFound);

    // The host's unlink looks at the permissions of the directory and not of the file, so Delete
    // has to refuse a read-only file itself.
    EXPECT_EQ(Delete("RO.TXT"), AccessDenied);
    EXPECT_EQ(Delete("SUB"), AccessDenied);
    EXPECT_EQ(Delete("NONE"), FileNotFound);
    EXPECT_EQ(Delete("file.txt"), Ok);
    EXPECT_FALSE(std::filesystem::exists(Host("FILE.TXT")));
}

TEST_F(DosFiles, FileTimeIsTheModificationTimePackedInLocalTime) {
    Put("F", "x");
    ASSERT_TRUE(SetLocalTime("F", 2026, 3, 5, 13, 4, 7));
    uint16_t h = 0, time = 0, date = 0;
    ASSERT_EQ(Open("F", AccessRead, h), Ok);
    ASSERT_EQ(GetFileTime(h, time, date), Ok);
    Close(h);
    // The year counts from 1980, so 2026 is 46. The seconds field holds 7 / 2 = 3, so an odd
    // second is lost.
    EXPECT_EQ(date, (46 << 9) | (3 << 5) | 5);
    EXPECT_EQ(time, (13 << 11) | (4 << 5) | 3);  // seconds in 2-second steps
    EXPECT_EQ(GetFileTime(h, time, date), InvalidHandle);
}

TEST_F(DosFiles, AShortWriteOnAFullDiskReportsTheCountWithoutAnError) {
    uint16_t h = 0;
    ASSERT_EQ(Create("BIG", 0, h), Ok);
    // A file size limit in a child stands in for a full disk.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // By default a write past the limit kills the process with SIGXFSZ; with the signal
        // ignored, the write returns instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is set in the child so that it cannot touch the test process. Of the 16 bytes
        // asked for, 10 fit.
        const struct rlimit lim = {10, 10};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        uint16_t done = 0;
        const uint16_t e = Write(h, "0123456789abcdef", 16, done);
        // Checks made in the child would not be counted by the parent, so the result travels as
        // the exit status. _exit leaves without running the exit handlers inherited from the
        // parent.
        _exit(e == Ok && done == 10 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Close(h);
    EXPECT_EQ(Content("BIG"), "0123456789");
}

TEST_F(DosFiles, TheNulDeviceSwallowsWrites) {
    uint16_t h = 0, done = 0;
    ASSERT_EQ(Open("NUL", AccessWrite, h), Ok);
    EXPECT_EQ(Write(h, "abc", 3, done), Ok);
    EXPECT_EQ(done, 3);
    Close(h);
    // A file named NUL on the host would mean the name was taken as an ordinary one.
    EXPECT_FALSE(std::filesystem::exists(Host("NUL")));
}

}  // namespace
}  // namespace pc::dos::testing
