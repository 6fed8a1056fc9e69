/*
 * Runs the sysop's shell against a small script used as the command processor, then checks what it
 * left in the scratch directory, on the screen and at the port. The remote tests put logging
 * lambdas into the port driver table; each port step is tagged by whether the script's output file
 * exists yet, so one string comparison checks both the order of the steps and their place around
 * the child. The log and the marker path are globals because those lambdas capture nothing, and
 * the remote fixture sets both afresh for each test.
 */
#include "shell/sysop_shell.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "comm/port_driver.h"
#include "pc/environment.h"
#include "session/session.h"
#include "session/watchdog.h"
#include "shell/shell_to_dos.h"
#include "support/kit_fixture.h"

namespace shell {
namespace {

// The sysop's shell in a local session, with a command processor that
// only notes what it was given and ends.
class SysopShellTest : public kittest::KitFixture {
protected:
    SysopShellTest() {
        // The script writes to its current directory, which is the scratch directory, so ReadFile
        // and ChildRan both find shell.txt there.
        WriteFile("fakesh", "#!/bin/sh\nprintf '%s|%s' \"$PROMPT\" \"$#\" > shell.txt\n");
        ::chmod((dir / "fakesh").c_str(), 0755);
        // This replaces the whole environment, so PROMPT is not in it and whatever the script
        // reports for it was set by the shell code.
        machine->Get<pc::Environment>().entries = {"COMSPEC=" + (dir / "fakesh").string(), "PATH=/usr/bin:/bin"};
    }
};

TEST_F(SysopShellTest, TellsTheCallerRunsTheShellWithItsPromptAndComesBack) {
    SysopShell();
    // The part after the bar is the script's argument count: the shell was started with no
    // arguments.
    EXPECT_EQ(ReadFile("shell.txt"), "Type \"EXIT\" to return to Vornix Version 2.66$_$p$g|0");
    EXPECT_EQ(Row(1), "SysOp has left the building...Thnx for waiting.");
}

TEST_F(SysopShellTest, KeysTypedMeanwhileAreDropped) {
    keys->Text("dir\r");
    machine->SafePoint();
    // Without this check the test would pass even if the keys had never reached the keyboard
    // buffer.
    ASSERT_TRUE(session::LocalKeyPending());
    SysopShell();
    EXPECT_FALSE(session::LocalKeyPending());
    // Nothing may be left in the script's own queue either, or it would arrive at the next pump.
    EXPECT_TRUE(keys->Empty());
}

// A COMSPEC that cannot be run: the console says so and why, and the door
// goes on.
struct UnrunnableCase {
    // Used as the test's name, so it may hold only letters, digits and underscores.
    const char* what;
    const char* comspec;  // in the test's directory
    const char* why;
};

class UnrunnableComspec : public SysopShellTest, public ::testing::WithParamInterface<UnrunnableCase> {};

TEST_P(UnrunnableComspec, IsNamedOnTheConsoleAndTheDoorGoesOn) {
    const UnrunnableCase& c = GetParam();
    // Executable by its mode, but neither a script with an interpreter line nor a known binary
    // format, so the host refuses it with "Exec format error".
    WriteFile("junk", "\x01\x02 not a program\n");
    ::chmod((dir / "junk").c_str(), 0755);
    const std::string comspec = (dir / c.comspec).string();
    machine->Get<pc::Environment>().entries = {"COMSPEC=" + comspec};
    std::string console;
    machine->consoleWrite = [&](int, std::string_view bytes) { console += bytes; };
    SysopShell();
    // The message carries COMSPEC as it was set: for the "." case the path ends in "/.", not in
    // the bare directory name.
    EXPECT_EQ(console, "\r\nThe shell cannot be run: COMSPEC=" + comspec + ": " + c.why + ".\r\n");
    EXPECT_EQ(Row(1), "SysOp has left the building...Thnx for waiting.");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnrunnableComspec,
    ::testing::Values(UnrunnableCase{"Missing", "missing", "no command processor found (nor COMMAND.COM)"},
                      UnrunnableCase{"ADirectory", ".", "no command processor found (nor COMMAND.COM)"},
                      UnrunnableCase{"NoProgram", "junk", "DOS error 11: Exec format error"}),
    [](const ::testing::TestParamInfo<UnrunnableCase>& p) { return std::string(p.param.what); });

// What the port saw, in order, and whether the child had run by then.
std::string portLog;
std::string childMark;

// The scratch directory is new for each test, so the file can only come from this test's child.
bool ChildRan() {
    struct stat st {};
    return ::stat(childMark.c_str(), &st) == 0;
}
// The trailing space separates entries: "save" logged ahead of the child becomes "save(before) ".
void Note(const char* step) { portLog += std::string(step) + (ChildRan() ? "(after) " : "(before) "); }

class RemoteShellTest : public SysopShellTest {
protected:
    RemoteShellTest() {
        portLog.clear();
        childMark = (dir / "shell.txt").string();
        comm::PortDriver& d = comm::Driver();
        d.SaveUartState = [](comm::ComPort*, comm::UartSnapshot& s) {
            // The restore hook looks for this same value, so "restore-saved" appears only if the
            // snapshot filled here is the one handed back.
            s.ier = 0x0D;
            Note("save");
        };
        d.SuspendPort = [](comm::ComPort*, bool restoreVector) { Note(restoreVector ? "suspend+vector" : "suspend"); };
        d.RestoreUartState = [](comm::ComPort*, const comm::UartSnapshot& s) {
            Note(s.ier == 0x0D ? "restore-saved" : "restore-other");
        };
        d.ResumePort = [](comm::ComPort*, bool setVector) { Note(setVector ? "resume+vector" : "resume"); };
        session::Session.localMode = false;
        session::callerPort = &port;
    }
    // Runs before the port member is destroyed, so the global pointer never outlives the port.
    ~RemoteShellTest() override {
        session::callerPort = nullptr;
        session::Session.localMode = true;
    }
    comm::ComPort port;
};

TEST_F(RemoteShellTest, TheCallersPortIsDownWhileTheChildRuns) {
    EXPECT_EQ(ShellToDos(""), 0);
    EXPECT_EQ(portLog, "save(before) suspend+vector(before) restore-saved(after) resume+vector(after) ");
}

TEST_F(RemoteShellTest, ThePortComesBackWhenTheShellCannotRun) {
    machine->Get<pc::Environment>().entries = {"COMSPEC=" + (dir / "missing").string()};
    EXPECT_EQ(ShellToDos("dir"), 0x0207);
    // The marker file is never created here, so the restoring steps read "(before)" too; what
    // counts is that both still happen after the failure.
    EXPECT_EQ(portLog, "save(before) suspend+vector(before) restore-saved(before) resume+vector(before) ");
}

TEST_F(RemoteShellTest, TheCallerIsToldAndWhatTheCallerSentIsKept) {
    comm::PortDriver& d = comm::Driver();
    d.OutputReady = [](comm::ComPort*) { return true; };
    d.WriteChar = [](comm::ComPort*, uint8_t c) { portLog += static_cast<char>(c); };
    // Logs only a purge of the input. The expected text has no "purge ", which shows that the
    // caller's bytes were kept.
    d.PurgeBuffers = [](comm::ComPort*, bool input, bool) {
        if (input) portLog += "purge ";
    };
    SysopShell();
    // Text and port steps share one log, so this also shows that the first message goes out before
    // the port is suspended and the second after it has resumed.
    EXPECT_EQ(portLog,
              "SysOp has left the building...save(before) suspend+vector(before) restore-saved(after) "
              "resume+vector(after) Thnx for waiting.");
}

TEST_F(SysopShellTest, ALocalSessionLeavesThePortAlone) {
    // The hook itself fails the test, so no log is needed.
    comm::Driver().SuspendPort = [](comm::ComPort*, bool) { ADD_FAILURE() << "port touched"; };
    EXPECT_EQ(ShellToDos(""), 0);
}

}  // namespace
}  // namespace shell
