#include <gtest/gtest.h>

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

class StartAndExit : public sessiontest::SessionFixture {
protected:
    // Host files for node 0 in the scratch directory, as the host leaves them.
    std::string doorInfo, hostConfig;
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
        doorInfo.assign(d.bytes.begin(), d.bytes.end());
        WriteFile("MRVDOOR.DA0", doorInfo);
        WriteFile("MEROVIA.CF0", hostConfig);
    }
};

TEST_F(StartAndExit, RecordsGoBackByteForByte) {
    MakeHostFiles();
    EXPECT_EQ(Start({"-T"}), 0);
    EXPECT_TRUE(Session.doorInfoLoaded);
    EXPECT_TRUE(Session.hostConfigLoaded);
    EXPECT_EQ(ReadFile("MRVDOOR.DA0"), doorInfo);
    EXPECT_EQ(ReadFile("MEROVIA.CF0"), hostConfig);
}

TEST_F(StartAndExit, MinutesLeftAreWrittenBackAndOnlyTheFirstRecord) {
    MakeHostFiles(true, 30);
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
    if (c.node >= 0) {
        EXPECT_EQ(Session.node, c.node);
    }
}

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
        ResetSession();
    }
}

TEST_F(StartAndExit, SwitchesOverrideTheDoorInformation) {
    MakeHostFiles(false);
    EXPECT_EQ(Start({"-L", "-A", "-T"}), 0);
    EXPECT_TRUE(Session.localMode);
    EXPECT_FALSE(Session.carrierCheck);
    EXPECT_FALSE(Session.ansiOn);
    EXPECT_FALSE(Session.timeLimitOn);
}

TEST_F(StartAndExit, WithoutHostConfigurationTheSessionIsLocalWithDefaultColours) {
    MakeHostFiles(false);
    std::remove("MEROVIA.CF0");
    EXPECT_EQ(Start({}), 0);
    EXPECT_TRUE(Session.localMode);
    EXPECT_FALSE(Session.carrierCheck);
    EXPECT_EQ(HostConfig.Str(hostconfig::colour1), "\x1b[0;37m");
    EXPECT_EQ(HostConfig.Str(hostconfig::callerChatColour), "\x1b[0;1;36m");
    EXPECT_FALSE(std::filesystem::exists(dir / "MEROVIA.CF0")) << "nothing is written for a missing file";
}

TEST_F(StartAndExit, AShortHostFileIsIgnoredAndLeftAlone) {
    WriteFile("MRVDOOR.DA0", "too short");
    EXPECT_EQ(Start({}), 0);
    EXPECT_FALSE(Session.doorInfoLoaded);
    EXPECT_EQ(ReadFile("MRVDOOR.DA0"), "too short");
}

TEST_F(StartAndExit, AHostFileHeldByAnotherNodeCountsAsAbsentAndIsNotWritten) {
    MakeHostFiles(false);
    kittest::HeldByAnotherNode host("MRVDOOR.DA0", pc::dos::AccessReadWrite | pc::dos::ShareDenyAll);
    ASSERT_TRUE(host.holding());
    EXPECT_EQ(Start({}), 0);
    EXPECT_FALSE(Session.doorInfoLoaded);
    EXPECT_TRUE(Session.localMode) << "a session without door information is local";
    EXPECT_EQ(ReadFile("MRVDOOR.DA0"), doorInfo);
}

TEST_F(StartAndExit, QuietLocalModeKeepsBeepsOffTheConsoleOnly) {
    struct CountingFrontend final : pc::Frontend {
        int* tones;
        explicit CountingFrontend(int* t) : tones(t) {}
        void Present(const pc::Machine&) override {}
        void Tone(uint16_t hz) override { *tones += hz != 0; }
    };
    int tones = 0;
    machine->SetFrontend(std::make_unique<CountingFrontend>(&tones));
    WriteText("Hi\a");
    EXPECT_GT(tones, 0);
    tones = 0;
    Session.quietLocal = true;
    WriteText("Hi\a");
    EXPECT_EQ(tones, 0);
}

TEST_F(StartAndExit, ADivisionByZeroIsReportedAndEndsWithZero) {
    MakeHostFiles();
    EXPECT_EQ(Start({}, [] { (void)pc::Div(1, 0); }), 0);
    bool found = false;
    for (int r = 1; r <= 25; ++r) found |= Row(r) == "  FATAL ERROR: Division by zero";
    EXPECT_TRUE(found);
    EXPECT_EQ(Row(2), "  Vornix has intercepted a run-time error!");
    EXPECT_EQ(Row(6), "  namely: /opt/door/KRVSENT.EXE");
}

TEST_F(StartAndExit, AnIoErrorOnAHostFileIsReported) {
    MakeHostFiles();
    EXPECT_EQ(Start({}, [] {
                  std::string s = "@TOTALSCALLS@";
                  ExpandMacros(s);
              }),
              0);
    bool found = false;
    for (int r = 1; r <= 25; ++r) found |= Row(r) == "  DOS ERROR: File not found";
    EXPECT_TRUE(found);
}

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
    pc::Program().exitProc = [&] { ++laterRuns; };
    EXPECT_EQ(Start({}, [] { pc::Halt(7); }), 7);
    EXPECT_EQ(laterRuns, 1) << "the chain behind the kit's handler still runs";
}

}  // namespace
}  // namespace session
