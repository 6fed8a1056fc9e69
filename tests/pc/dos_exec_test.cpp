/*
 * Runs real host programs through Exec and checks what the child is given and what the caller gets
 * back: arguments, environment, directory, open files, signals, exit code and DOS errors. The
 * fixture can point handle 1 at OUT.TXT around the call, so the child's output is read as a file
 * afterwards. Tests that change the process's own signal handling put it back before their first
 * fatal check. The host's /bin, /usr/bin and /proc have to exist.
 */
#include "pc/dos_exec.h"

#include <signal.h>

#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "pc/environment.h"
#include "dos_test_dir.h"

namespace pc::dos {
namespace {

using testing::DosDir;

// The host's shell, through drive C: (the host's root).
constexpr const char* Sh = "C:\\BIN\\SH";

class DosExec : public DosDir {
protected:
    DosExec() {
        machine->Get<Environment>().entries = {"PATH=/usr/bin:/bin"};
        ::mkdir(Host("SUB").c_str(), 0755);
    }
    // Runs the host shell with a script; its output goes to out.txt.
    uint16_t Shell(const std::string& script, uint16_t& code) {
        return ExecToFile({Sh, {"-c", script}, std::nullopt}, code);
    }
    // Saves handle 1 on a spare handle, puts the file in its place, runs the program, and puts the
    // old output back even when Exec fails. The result is Exec's own error; the exit code comes
    // back through code.
    uint16_t ExecToFile(const ExecBlock& b, uint16_t& code) {
        uint16_t h = 0;
        EXPECT_EQ(Create("OUT.TXT", 0, h), Ok);
        uint16_t saved = 0;
        EXPECT_EQ(Duplicate(StdOut, saved), Ok);
        EXPECT_EQ(ForceDuplicate(h, StdOut), Ok);
        // Handle 1 still holds the file open, so the first handle can go before the child starts.
        Close(h);
        const uint16_t e = Exec(b, code);
        ForceDuplicate(saved, StdOut);
        Close(saved);
        return e;
    }
    std::string Out() const { return Content("OUT.TXT"); }
};

TEST_F(DosExec, ArgumentsReachTheChildWordForWord) {
    uint16_t code = 1;
    // The word after the script becomes $0, so "$@" begins at "a b". printf repeats its format for
    // each argument, and the brackets make the empty one visible; * and $HOME would change if a
    // shell expanded them on the way.
    ASSERT_EQ(ExecToFile({Sh, {"-c", "printf '[%s]' \"$@\"", "zero", "a b", "", "*", "$HOME"}, std::nullopt}, code), Ok);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Out(), "[a b][][*][$HOME]");
}

TEST_F(DosExec, TheChildGetsExactlyTheEnvironmentGiven) {
    uint16_t code = 1;
    ASSERT_EQ(ExecToFile({"C:\\USR\\BIN\\ENV", {}, std::vector<std::string>{"ONLY=1", "B=two words"}}, code), Ok);
    EXPECT_EQ(Out(), "ONLY=1\nB=two words\n");
}

TEST_F(DosExec, WithoutAnEnvironmentTheChildInheritsTheDoors) {
    machine->Get<Environment>().entries = {"DOOR=krv", "N=1"};
    uint16_t code = 1;
    ASSERT_EQ(ExecToFile({"C:\\USR\\BIN\\ENV", {}, std::nullopt}, code), Ok);
    EXPECT_EQ(Out(), "DOOR=krv\nN=1\n");
}

TEST_F(DosExec, TheExitCodeIsTheLowByteAndASignalCountsAsABreak) {
    uint16_t code = 0;
    ASSERT_EQ(Shell("exit 42", code), Ok);
    EXPECT_EQ(code, 42);
    ASSERT_EQ(Shell("exit 300", code), Ok);
    // The host keeps eight bits of an exit status, so 300 arrives as 44.
    EXPECT_EQ(code, 300 & 0xFF);
    ASSERT_EQ(Shell("kill -TERM $$", code), Ok);
    EXPECT_EQ(code, (EndedByBreak << 8) | SIGTERM);
}

TEST_F(DosExec, TheChildStartsInTheCurrentDriveAndDirectory) {
    ASSERT_EQ(ChangeDirectory("SUB"), Ok);
    uint16_t code = 1;
    ASSERT_EQ(Shell("pwd", code), Ok);
    // OUT.TXT was created by a relative name after the change of directory, so it is in SUB too.
    EXPECT_EQ(Content("SUB/OUT.TXT"), Host("SUB") + "\n");
}

TEST_F(DosExec, AClosedStandardInputReadsAsEmpty) {
    // Cat would fail on a missing descriptor 0, so exit code 0 with no output means the child was
    // given an input already at its end.
    ASSERT_EQ(Close(StdIn), Ok);
    uint16_t code = 1;
    ASSERT_EQ(ExecToFile({"C:\\BIN\\CAT", {}, std::nullopt}, code), Ok);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Out(), "");
}

TEST_F(DosExec, StandardInputComesFromTheFileOnHandleZero) {
    {
        std::ofstream(Host("IN.TXT")) << "line one\nline two\n";
    }
    uint16_t in = 0;
    ASSERT_EQ(Open("IN.TXT", AccessRead, in), Ok);
    ASSERT_EQ(ForceDuplicate(in, StdIn), Ok);
    Close(in);
    uint16_t code = 1;
    ASSERT_EQ(ExecToFile({"C:\\BIN\\CAT", {}, std::nullopt}, code), Ok);
    EXPECT_EQ(Out(), "line one\nline two\n");
}

TEST_F(DosExec, TheDoorsOtherFilesAreNotTheChilds) {
    uint16_t h = 0;
    ASSERT_EQ(Create("MINE.DAT", 0, h), Ok);
    const int fd = HostDescriptor(h);
    ASSERT_GE(fd, 3);
    uint16_t code = 1;
    // The shell tests its own open descriptors under /proc/$$/fd and prints those that exist. The
    // last test is meant to fail, which makes the exit code nonzero, so the code is not checked.
    ASSERT_EQ(Shell("for n in 0 1 2 " + std::to_string(fd) + "; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; done",
                    code),
              Ok);
    EXPECT_EQ(Out(), "0 1 2 ");
}

TEST_F(DosExec, TheChildsSignalsStartAtTheirDefaultsWhateverTheDoorIgnores) {
    struct sigaction old {};
    struct sigaction ignore {};
    // Ignored signals and the blocked mask both survive an exec on the host, so the child starts
    // with them unless Exec resets them. SIGPIPE tests the first and SIGUSR1 the second.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &block, &oldMask);
    uint16_t code = 1;
    const uint16_t e = ExecToFile({"C:\\BIN\\GREP", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"}, std::nullopt}, code);
    ::sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGPIPE, &old, nullptr);
    ASSERT_EQ(e, Ok);
    // Signals 1-31, bits 0-30 of each mask (the C library keeps its own
    // real-time signals, from 32 up, ignored).
    unsigned long long blocked = ~0ull, ignored = ~0ull;
    ASSERT_EQ(std::sscanf(Out().c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2) << Out();
    EXPECT_EQ(blocked & 0x7FFFFFFFu, 0u) << Out();
    EXPECT_EQ(ignored & 0x7FFFFFFFu, 0u) << Out();
}

// Counts the terminal's signals reaching the door while a child runs.
volatile sig_atomic_t doorSignals = 0;
// Runs as a signal handler, so it touches only a volatile sig_atomic_t.
void CountSignal(int) { doorSignals = doorSignals + 1; }

TEST_F(DosExec, TheBreakKeysReachOnlyTheChildAndTheDoorsHandlersComeBack) {
    struct sigaction count {}, old[3] {};
    count.sa_handler = CountSignal;
    sigemptyset(&count.sa_mask);
    const int sigs[3] = {SIGINT, SIGQUIT, SIGTSTP};
    for (int i = 0; i < 3; ++i) ::sigaction(sigs[i], &count, &old[i]);
    doorSignals = 0;
    uint16_t code = 1;
    // $PPID is the process running this test, so the three signals arrive at the door while it
    // waits in Exec. A count of 0 means its handlers were out of place for that time.
    const uint16_t e = Shell("kill -INT $PPID; kill -QUIT $PPID; kill -TSTP $PPID", code);
    EXPECT_EQ(doorSignals, 0);
    for (int i = 0; i < 3; ++i) {
        // One call puts the old handler back and reports the one it replaces, which has to be the
        // one set above.
        struct sigaction now {};
        ::sigaction(sigs[i], &old[i], &now);
        EXPECT_EQ(now.sa_handler, &CountSignal) << "signal " << sigs[i];
    }
    ASSERT_EQ(e, Ok);
    EXPECT_EQ(code, 0);
}

// The host's request to end the door while a child runs: the child is
// ended (hung up, killed if it will not go) and the request then reaches
// the door's own handler.
struct EndRequestCase {
    const char* what;
    int signal;           // sent to the door
    const char* ignores;  // by the child
    int endedBy;          // the child's ending signal
};

class DosExecEndRequest : public DosExec, public ::testing::WithParamInterface<EndRequestCase> {};

volatile sig_atomic_t doorRequests = 0;
void CountRequest(int) { doorRequests = doorRequests + 1; }

TEST_P(DosExecEndRequest, EndsTheChildAndThenReachesTheDoor) {
    const EndRequestCase& c = GetParam();
    struct sigaction count {}, old {};
    count.sa_handler = CountRequest;
    sigemptyset(&count.sa_mask);
    ::sigaction(c.signal, &count, &old);
    doorRequests = 0;
    // An ignored signal stays ignored across exec, so sleep inherits the trap, and exec keeps it
    // in the same process that Exec waits for. The third case expands to trap '' TERM HUP; kill
    // -TERM $PPID; exec sleep 30.
    const std::string script = std::string("trap '' ") + c.ignores + "; kill -" + (c.signal == SIGHUP ? "HUP" : "TERM") +
                               " $PPID; exec sleep 30";
    uint16_t code = 0;
    const auto start = std::chrono::steady_clock::now();
    const uint16_t e = Shell(script, code);
    const auto took = std::chrono::steady_clock::now() - start;
    struct sigaction now {};
    ::sigaction(c.signal, &old, &now);
    ASSERT_EQ(e, Ok);
    EXPECT_EQ(code, (EndedByBreak << 8) | c.endedBy);
    EXPECT_LT(took, std::chrono::seconds(5)) << "the child did not wait out its 30 seconds";
    EXPECT_EQ(doorRequests, 1) << "the request reaches the door once the child has ended";
    EXPECT_EQ(now.sa_handler, &CountRequest) << "the door's handler is back";
}

// Ignoring TERM in the first two cases shows that the hang-up ends the child and not a passed-on
// TERM. Ignoring HUP as well leaves SIGKILL, which cannot be ignored. The labels become test
// names, so they have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Requests, DosExecEndRequest,
                         ::testing::Values(EndRequestCase{"TermToAChildThatEndsOnHangUp", SIGTERM, "TERM", SIGHUP},
                                           EndRequestCase{"HupToAChildThatEndsOnHangUp", SIGHUP, "TERM", SIGHUP},
                                           EndRequestCase{"TermToAChildThatIgnoresBoth", SIGTERM, "TERM HUP", SIGKILL}),
                         [](const ::testing::TestParamInfo<EndRequestCase>& p) { return std::string(p.param.what); });

TEST_F(DosExec, AChildStoppedFromTheKeyboardIsContinued) {
    uint16_t code = 1;
    // The shell stops itself, so the echo can run only once something continues it; without that
    // Exec would not return.
    ASSERT_EQ(Shell("kill -STOP $$; echo resumed", code), Ok);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Out(), "resumed\n");
}

class RecordingFrontend final : public Frontend {
public:
    explicit RecordingFrontend(std::string& log) : log_(log) {}
    void Present(const Machine&) override {}
    void Suspend() override { log_ += "suspend "; }
    void Resume() override { log_ += "resume "; }

private:
    std::string& log_;
};

TEST_F(DosExec, TheConsoleIsTheChildsWhileItRuns) {
    std::string log;
    machine->SetFrontend(std::make_unique<RecordingFrontend>(log));
    uint16_t code = 1;
    ASSERT_EQ(Shell("exit 0", code), Ok);
    EXPECT_EQ(log, "suspend resume ");
}

struct RefusedCase {
    const char* program;
    uint16_t error;
    const char* why;
};

class DosExecRefused : public DosExec, public ::testing::WithParamInterface<RefusedCase> {
protected:
    DosExecRefused() {
        Put("PLAIN.EXE", "x");
        ::chmod(Host("PLAIN.EXE").c_str(), 0644);
        // JUNK.EXE gets execute permission, so its refusal has to come from its contents.
        Put("JUNK.EXE", "\x01\x02 not a program\n");
        ::chmod(Host("JUNK.EXE").c_str(), 0755);
    }
};

TEST_P(DosExecRefused, WithTheDosError) {
    std::string log;
    machine->SetFrontend(std::make_unique<RecordingFrontend>(log));
    // Starts at a nonzero value so that the 0 expected below must have been written by Exec.
    uint16_t code = 0xFFFF;
    EXPECT_EQ(Exec({GetParam().program, {}, std::nullopt}, code), GetParam().error) << GetParam().why;
    EXPECT_EQ(code, 0) << GetParam().why;
    // A refused start still gives the console back, or never takes it.
    EXPECT_TRUE(log == "" || log == "suspend resume ") << GetParam().why << ": " << log;
}

INSTANTIATE_TEST_SUITE_P(Programs, DosExecRefused,
                         ::testing::Values(RefusedCase{"NOTHERE.EXE", FileNotFound, "a missing file"},
                                           RefusedCase{"NOPE\\X.EXE", PathNotFound, "a missing directory"},
                                           RefusedCase{"SUB", AccessDenied, "a directory"},
                                           RefusedCase{"PLAIN.EXE", AccessDenied, "no execute permission"},
                                           RefusedCase{"JUNK.EXE", InvalidFormat, "not a program the host runs"},
                                           RefusedCase{"*.EXE", FileNotFound, "wildcards"}));

TEST_F(DosExec, AProgramIsAnExecutableRegularFile) {
    Put("RUN", "#!/bin/sh\n");
    ::chmod(Host("RUN").c_str(), 0755);
    Put("DATA", "x");
    // The lower-case name finds RUN. SUB has execute permission but is a directory, and R* would
    // match RUN if wildcards were looked up.
    EXPECT_TRUE(IsExecutable("run"));
    EXPECT_TRUE(IsExecutable(Sh));
    EXPECT_FALSE(IsExecutable("DATA"));
    EXPECT_FALSE(IsExecutable("SUB"));
    EXPECT_FALSE(IsExecutable("MISSING"));
    EXPECT_FALSE(IsExecutable("R*"));
}

}  // namespace
}  // namespace pc::dos
