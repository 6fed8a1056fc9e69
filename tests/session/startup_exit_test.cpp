/*
 * Runs the kit from its start to its exit against host files in a scratch directory, then checks
 * the exit code, the global Session and the files. The usual path is MakeHostFiles for both
 * records, Start with switches and a body, and the exit handler, which writes loaded records back.
 * The environment, the console hook and exitProc must be set before Start, because the kit uses
 * them on its way. Bodies move the clock by hand, which makes the minutes used exact.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "pc/dos.h"
#include "pc/environment.h"
#include "pc/runtime.h"
#include "session/exit_handler.h"
#include "session/host_records.h"
#include "session/macros.h"
#include "session/output.h"
#include "session/session.h"
#include "session/session_fixture.h"
#include "session/startup.h"

namespace session {
namespace {

namespace fs = std::filesystem;

class StartAndExit : public sessiontest::SessionFixture {
protected:
    // Host files for node 0 in the scratch directory, as the host leaves them.
    std::string doorInfo, hostConfig;
    // Both records are filled with noise first and a few fields are set on top, so fields the kit
    // does not know about hold values that a careless write-back would change. The fixed seed
    // gives the same bytes in each run.
    void MakeHostFiles(bool local = true, uint16_t minutes = 30) {
        std::mt19937 rng(7);
        doorInfo.resize(DoorInfoRecord::Size);
        hostConfig.resize(HostConfigRecord::Size);
        for (char& c : doorInfo) c = static_cast<char>(rng());
        for (char& c : hostConfig) c = static_cast<char>(rng());
        DoorInfoRecord d;
        std::copy(doorInfo.begin(), doorInfo.end(), d.bytes.begin());
        d.SetNum(doorinfo::localLogin, local ? 1 : 0);
        d.SetNum(doorinfo::ansi, 1);
        d.SetNum(doorinfo::minutesRemaining, minutes);
        d.SetStr(doorinfo::userName, "John Doe");
        // The finished record goes back into doorInfo, so that tests can compare the file with
        // exactly what was written.
        doorInfo.assign(d.bytes.begin(), d.bytes.end());
        WriteFile("MRVDOOR.DA0", doorInfo);
        WriteFile("MEROVIA.CF0", hostConfig);
    }
};

TEST_F(StartAndExit, RecordsGoBackByteForByte) {
    MakeHostFiles();
    // The clock stands still and -T turns the time limit off, so the minutes are expected back
    // unchanged with all the other bytes.
    EXPECT_EQ(Start({"-T"}), 0);
    EXPECT_TRUE(Session.doorInfoLoaded);
    EXPECT_TRUE(Session.hostConfigLoaded);
    EXPECT_EQ(ReadFile("MRVDOOR.DA0"), doorInfo);
    EXPECT_EQ(ReadFile("MEROVIA.CF0"), hostConfig);
}

TEST_F(StartAndExit, MinutesLeftAreWrittenBackAndOnlyTheFirstRecord) {
    MakeHostFiles(true, 30);
    // The extra text behind the record shows that the write-back replaces the first record in
    // place and does not truncate the file. 30 minutes less 7 gives 23.
    WriteFile("MRVDOOR.DA0", doorInfo + "second record stays");
    EXPECT_EQ(Start({}, [&] { clock->Advance(7 * 60 * 1000); }), 0);
    const std::string back = ReadFile("MRVDOOR.DA0");
    DoorInfoRecord d;
    std::copy_n(back.begin(), DoorInfoRecord::Size, d.bytes.begin());
    EXPECT_EQ(d.Num(doorinfo::minutesRemaining), 23);
    EXPECT_EQ(back.substr(DoorInfoRecord::Size), "second record stays");
}

TEST_F(StartAndExit, TimeThatRanOutGoesBackAsNone) {
    MakeHostFiles(true, 5);
    // 5 minutes less 9 would be -4; the record gets 0 instead.
    EXPECT_EQ(Start({}, [&] { clock->Advance(9 * 60 * 1000); }), 0);
    DoorInfoRecord d;
    const std::string back = ReadFile("MRVDOOR.DA0");
    std::copy_n(back.begin(), DoorInfoRecord::Size, d.bytes.begin());
    EXPECT_EQ(d.Num(doorinfo::minutesRemaining), 0);
}

struct SwitchCase {
    std::vector<std::string> params;
    int exitCode;
    int node;  // -1: not checked
};

class Switches : public StartAndExit, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(Switches, EndOrSetTheNodeAsTheTableSays) {
    const SwitchCase& c = GetParam();
    EXPECT_EQ(Start(c.params), c.exitCode) << ::testing::PrintToString(c.params);
    // Rows that end in the middle of the parameters give -1, as the node is of no interest there.
    if (c.node >= 0) {
        EXPECT_EQ(Session.node, c.node);
    }
}

// A node is one digit directly behind the letter, and anything else after -N ends with 2. A
// parameter that is not a switch, or a lone dash, ends with 1, while an unknown letter is passed
// over. Parameters are taken from left to right and the first that ends the program decides: foo
// before -? gives 1, after it 0.
INSTANTIATE_TEST_SUITE_P(Table, Switches,
                         ::testing::Values(SwitchCase{{}, 0, 0}, SwitchCase{{"-n3"}, 0, 3}, SwitchCase{{"/N5"}, 0, 5},
                                           SwitchCase{{"-N12"}, 2, -1}, SwitchCase{{"-N:3"}, 2, -1},
                                           SwitchCase{{"-N"}, 2, -1}, SwitchCase{{"-Nx"}, 2, -1},
                                           SwitchCase{{"N3"}, 1, -1}, SwitchCase{{"-"}, 1, -1},
                                           SwitchCase{{"-X"}, 0, 0}, SwitchCase{{"-A", "-?"}, 0, -1},
                                           SwitchCase{{"foo", "-?"}, 1, -1}, SwitchCase{{"-?", "foo"}, 0, -1}));

TEST_F(StartAndExit, HostDirectoryGetsOneBackslash) {
    for (const char* value : {"C:\\BBS", "C:\\BBS\\"}) {
        machine->Get<pc::Environment>().Set("MEROVIA", value);
        EXPECT_EQ(Start({}), 0);
        EXPECT_EQ(Session.hostDir, "C:\\BBS\\") << value;
        // Session is global, so it is reset before the second value; the directory of the first
        // run must not carry over.
        ResetSession();
    }
}

TEST_F(StartAndExit, SwitchesOverrideTheDoorInformation) {
    // The record says remote and ANSI on, the opposite of what the switches ask for, so the values
    // below can come from the switches alone.
    MakeHostFiles(false);
    EXPECT_EQ(Start({"-L", "-A", "-T"}), 0);
    EXPECT_TRUE(Session.localMode);
    EXPECT_FALSE(Session.carrierCheck);
    EXPECT_FALSE(Session.ansiOn);
    EXPECT_FALSE(Session.timeLimitOn);
}

TEST_F(StartAndExit, WithoutHostConfigurationTheSessionIsLocalWithDefaultColours) {
    // The door information asks for a remote call, so local mode must result from the missing
    // configuration. A missing file is accepted with exit code 0, unlike one that is there but
    // cannot be used.
    MakeHostFiles(false);
    std::remove("MEROVIA.CF0");
    EXPECT_EQ(Start({}), 0);
    EXPECT_TRUE(Session.localMode);
    EXPECT_FALSE(Session.carrierCheck);
    EXPECT_EQ(HostConfig.Str(hostconfig::colour1), "\x1b[0;37m");
    EXPECT_EQ(HostConfig.Str(hostconfig::callerChatColour), "\x1b[0;1;36m");
    EXPECT_FALSE(std::filesystem::exists(dir / "MEROVIA.CF0")) << "nothing is written for a missing file";
}

// Host files that are there but cannot be used: the sysop is told which
// and why on standard error; a call that is not local by choice ends at
// once with its own error level instead of running a local session that
// a waiting caller would sit through in silence.
struct UnusableCase {
    const char* name;
    // Damages one of the two good files after they are written; it gets the scratch directory, not
    // the file.
    std::function<void(const fs::path& dir)> spoil;
    std::vector<std::string> params;
    std::string told;  // the line that names the file
    int exitCode;
};

// GoogleTest finds this by its name and prints the case with it; a struct holding a std::function
// would otherwise appear as raw bytes.
void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class UnusableHostFiles : public StartAndExit, public ::testing::WithParamInterface<UnusableCase> {};

void Directory(const fs::path& p) {
    fs::remove(p);
    fs::create_directory(p);
}
void Loop(const fs::path& p) {
    fs::remove(p);
    // The target is the bare file name, which is resolved in the link's own directory, so the link
    // leads to itself and opening it fails with too many levels.
    fs::create_symlink(p.filename(), p);
}
void TooShort(const fs::path& p) { std::ofstream(p, std::ios::trunc) << "too short"; }

TEST_P(UnusableHostFiles, AreNamedWithTheReasonAndEndACallThatMayHaveACaller) {
    const UnusableCase& c = GetParam();
    // One row has a call that is local by its record. The row with -L keeps a remote record and
    // becomes local through the switch, so both ways to a local session are covered.
    MakeHostFiles(/*local=*/c.name == std::string("CF_WithALocalCall"));
    c.spoil(dir);
    std::string errors;
    machine->consoleWrite = [&](int handle, std::string_view bytes) {
        // Handle 2 is standard error; text sent to another handle is dropped and cannot satisfy
        // the checks below.
        if (handle == 2) errors += bytes;
    };
    const std::string before = ReadFile("MRVDOOR.DA0");
    EXPECT_EQ(Start(c.params), c.exitCode);
    EXPECT_NE(errors.find(c.told + "\r\n"), std::string::npos) << errors;
    // The closing line depends on the outcome: a local session goes on with exit code 0, and a
    // call that may have a caller ends with 3.
    const std::string last = c.exitCode == 0 ? "The session is local."
                                             : "No session without the host's files: the door ends with error level 3.";
    EXPECT_NE(errors.find(last), std::string::npos) << errors;
    if (c.exitCode == 0) {
        EXPECT_TRUE(Session.localMode);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableHostFiles,
    ::testing::Values(
        UnusableCase{"DA_Directory", [](const fs::path& d) { Directory(d / "MRVDOOR.DA0"); }, {},
                     "MRVDOOR.DA0 cannot be used: it is a directory.", 3},
        UnusableCase{"DA_SymlinkLoop", [](const fs::path& d) { Loop(d / "MRVDOOR.DA0"); }, {},
                     "MRVDOOR.DA0 cannot be used: it leads to no file (DOS error 5: Too many levels of symbolic links).",
                     3},
        UnusableCase{"DA_TooShort", [](const fs::path& d) { TooShort(d / "MRVDOOR.DA0"); }, {},
                     "MRVDOOR.DA0 cannot be used: it is shorter than one record of 1704 bytes.", 3},
        UnusableCase{"CF_Directory", [](const fs::path& d) { Directory(d / "MEROVIA.CF0"); }, {},
                     "MEROVIA.CF0 cannot be used: it is a directory.", 3},
        UnusableCase{"CF_ReadOnly", [](const fs::path& d) { fs::permissions(d / "MEROVIA.CF0", fs::perms(0444)); }, {},
                     "MEROVIA.CF0 cannot be used: it cannot be opened for reading and writing (DOS error 5: read-only).",
                     3},
        UnusableCase{"CF_WithALocalCall", [](const fs::path& d) { Directory(d / "MEROVIA.CF0"); }, {},
                     "MEROVIA.CF0 cannot be used: it is a directory.", 0},
        UnusableCase{"DA_WithTheLocalSwitch", [](const fs::path& d) { Directory(d / "MRVDOOR.DA0"); }, {"-L"},
                     "MRVDOOR.DA0 cannot be used: it is a directory.", 0}),
    [](const ::testing::TestParamInfo<UnusableCase>& p) { return std::string(p.param.name); });

TEST_F(StartAndExit, AShortHostFileIsLeftAlone) {
    MakeHostFiles(false);
    WriteFile("MRVDOOR.DA0", "too short");
    // The text has 9 bytes, less than one record, so nothing is loaded; the exit must then not
    // write a record over the file.
    EXPECT_EQ(Start({}), HostFilesUnusableExitCode);
    EXPECT_FALSE(Session.doorInfoLoaded);
    EXPECT_EQ(ReadFile("MRVDOOR.DA0"), "too short");
}

TEST_F(StartAndExit, AHostFileHeldByAnotherNodeForASecondIsNotTakenNorWritten) {
    MakeHostFiles(false);
    // Share mode deny-all keeps each of the kit's attempts from opening the file for as long as
    // `host` exists, which is until the test ends.
    kittest::HeldByAnotherNode host("MRVDOOR.DA0", pc::dos::AccessReadWrite | pc::dos::ShareDenyAll);
    ASSERT_TRUE(host.holding());
    std::string errors;
    machine->consoleWrite = [&](int, std::string_view bytes) { errors += bytes; };
    const int64_t before = machine->NowMs();
    EXPECT_EQ(Start({}), HostFilesUnusableExitCode);
    // Measured on the machine's clock. Giving up at the first failure would take no time and fail
    // here.
    EXPECT_GE(machine->NowMs() - before, 900) << "the attempts are spread over about a second";
    EXPECT_FALSE(Session.doorInfoLoaded);
    EXPECT_NE(errors.find("MRVDOOR.DA0 cannot be used: it cannot be opened for reading and writing (DOS error 5: "
                          "held by another program)."),
              std::string::npos)
        << errors;
    EXPECT_EQ(ReadFile("MRVDOOR.DA0"), doorInfo);
}

TEST_F(StartAndExit, AHostDirectoryLongerThanDosPathsIsUsedWhole) {
    // An ordinary Linux path of 200 characters.
    const fs::path host = dir / std::string(60, 'h') / std::string(60, 'o') / std::string(60, 's');
    fs::create_directories(host);
    MakeHostFiles();
    // Both files are moved out of the scratch directory, so they can be found only through
    // MEROVIA.
    fs::rename(dir / "MRVDOOR.DA0", host / "MRVDOOR.DA0");
    fs::rename(dir / "MEROVIA.CF0", host / "MEROVIA.CF0");
    machine->Get<pc::Environment>().Set("MEROVIA", host.string());
    EXPECT_EQ(Start({}, [&] { clock->Advance(5 * 60 * 1000); }), 0);
    EXPECT_TRUE(Session.doorInfoLoaded);
    EXPECT_TRUE(Session.hostConfigLoaded);
    // A backslash is added to a Linux path as well, and the file names are appended behind it.
    EXPECT_EQ(Session.hostDir, host.string() + "\\");
    DoorInfoRecord d;
    const std::string back = ReadFile((host / "MRVDOOR.DA0").string());
    std::copy_n(back.begin(), DoorInfoRecord::Size, d.bytes.begin());
    EXPECT_EQ(d.Num(doorinfo::minutesRemaining), 25) << "written back there";
}

TEST_F(StartAndExit, AHostDirectoryTooLongForTheFileNamesEndsNamingTheLimit) {
    std::string errors;
    machine->consoleWrite = [&](int, std::string_view bytes) { errors += bytes; };
    // The slash and 250 letters make 251 characters; the message counts 252, with the backslash
    // that is added at the end.
    machine->Get<pc::Environment>().Set("MEROVIA", "/" + std::string(250, 'x'));
    EXPECT_EQ(Start({}), HostFilesUnusableExitCode);
    EXPECT_NE(errors.find("MEROVIA names a directory of 252 characters; the door takes at most 244."),
              std::string::npos)
        << errors;
}

TEST_F(StartAndExit, QuietLocalModeKeepsBeepsOffTheConsoleOnly) {
    // The counter lives in the test and the frontend holds a pointer to it, because ownership of
    // the frontend moves to the machine.
    struct CountingFrontend final : pc::Frontend {
        int* tones;
        explicit CountingFrontend(int* t) : tones(t) {}
        void Present(const pc::Machine&) override {}
        // A frequency of 0 is not counted as a beep.
        void Tone(uint16_t hz) override { *tones += hz != 0; }
    };
    int tones = 0;
    machine->SetFrontend(std::make_unique<CountingFrontend>(&tones));
    WriteText("Hi\a");
    EXPECT_GT(tones, 0);
    // The first half proves that the bell does sound here; the counter starts again at 0 so that
    // the second half measures the quiet setting alone.
    tones = 0;
    Session.quietLocal = true;
    WriteText("Hi\a");
    EXPECT_EQ(tones, 0);
}

TEST_F(StartAndExit, ADivisionByZeroIsReportedAndEndsWithZero) {
    MakeHostFiles();
    // The error ends the program inside the body, yet the exit code is 0 and not the number of the
    // error.
    EXPECT_EQ(Start({}, [] { (void)pc::Div(1, 0); }), 0);
    bool found = false;
    // The row of the error text is left open, so all 25 rows of the screen are searched; the
    // heading and the program's path have fixed rows.
    for (int r = 1; r <= 25; ++r) found |= Row(r) == "  FATAL ERROR: Division by zero";
    EXPECT_TRUE(found);
    EXPECT_EQ(Row(2), "  Vornix has intercepted a run-time error!");
    EXPECT_EQ(Row(6), "  namely: /opt/door/KRVSENT.EXE");
}

TEST_F(StartAndExit, AnIoErrorOnAHostFileIsReported) {
    MakeHostFiles();
    EXPECT_EQ(Start({}, [] {
                  // Expanding this macro needs a host file that MakeHostFiles does not write, so
                  // the failed open is raised as a run-time error inside ExpandMacros.
                  std::string s = "@TOTALSCALLS@";
                  ExpandMacros(s);
              }),
              0);
    bool found = false;
    for (int r = 1; r <= 25; ++r) found |= Row(r) == "  DOS ERROR: File not found";
    EXPECT_TRUE(found);
}

// Class and message are looked up separately: 18 belongs to the DOS errors but has no text of its
// own, while 0 and 250 have neither a class nor a text.
TEST(ErrorTexts, ClassesAndMessages) {
    const std::tuple<int, const char*, const char*> cases[] = {
        {2, "DOS ERROR", "File not found"},  {18, "DOS ERROR", "Unkown."},       {0, "UNKNOWN ERROR", "Unkown."},
        {250, "UNKNOWN ERROR", "Unkown."},  {100, "I/O ERROR", "Disk read error, read past eof on Typed File"},
        {152, "CRITICAL ERROR", "Drive not ready"}, {203, "FATAL ERROR", "Heap overflow (Not enough memory to run)"}};
    for (const auto& [code, cls, msg] : cases) {
        EXPECT_EQ(ErrorClassText(static_cast<uint8_t>(code)), cls) << code;
        EXPECT_EQ(ErrorMessage(static_cast<uint8_t>(code)), msg) << code;
    }
}

TEST_F(StartAndExit, TheExitHandlerRunsOnceEvenWhenItEndsTheProgramAgain) {
    MakeHostFiles();
    int laterRuns = 0;
    // Set before Start, so the kit's handler is installed in front of it and has to pass control
    // on. Halt(7) must keep its code through the whole chain, and the count would exceed 1 if the
    // chain were run again.
    pc::Program().exitProc = [&] { ++laterRuns; };
    EXPECT_EQ(Start({}, [] { pc::Halt(7); }), 7);
    EXPECT_EQ(laterRuns, 1) << "the chain behind the kit's handler still runs";
}

}  // namespace
}  // namespace session
