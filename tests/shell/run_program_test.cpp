/*
 * Starts real child processes through ShellToDos and RunProgram and judges them by the result
 * returned and the files they leave on the scratch drive. A run finds the program, puts the
 * redirections on the standard handles, starts the child and gives the handles back to the
 * console. The set-ups differ in COMSPEC: the host's shell, a DOS-style COMMAND.COM that writes
 * down its arguments, and a command processor that is not there.
 */
#include "shell/run_program.h"

#include <gtest/gtest.h>

#include "pc/dos.h"
#include "shell/environment.h"
#include "shell/shell_to_dos.h"
#include "shell/sysop_shell.h"
#include "shell_fixture.h"

namespace shell {
namespace {

// Real children: the host's shell as the command processor, reached as
// drive C: (the host's root), run in the scratch drive D:.
class RunWithHostShell : public testing::ShellFixture {
protected:
    // The capitals in COMSPEC still have to find the host's shell, as DOS names ignore case. The
    // children look up cat, tr and ls along the same PATH, and FOO marks the door's own
    // environment.
    RunWithHostShell() { Env() = {"COMSPEC=C:\\BIN\\SH", "PATH=/usr/bin:/bin", "FOO=from the door"}; }
    // An empty program name stands for the command processor. With passEnvironment false the child
    // gets the door's own environment even when a copy exists.
    uint16_t Run(const std::string& program, const std::string& arguments, bool passEnvironment = true) {
        return RunProgram(program, arguments, ShellSwapFlags, 0xFFFF, passEnvironment);
    }
    // Every standard handle is the console again.
    void ExpectConsoleHandles() {
        // HostDescriptor gives -1 for a handle that is the console. Another value after a run
        // would mean that a redirection was left in place and would catch the door's own output.
        for (uint16_t h = 0; h < 3; ++h) EXPECT_EQ(pc::dos::HostDescriptor(h), -1) << "handle " << h;
    }
};

TEST_F(RunWithHostShell, TheCommandRunsThroughTheShellsDashC) {
    // The pipe is the shell's work, while "> out.txt" is taken off beforehand and becomes handle
    // 1. The shell splits the words itself, so the three blanks shrink to one.
    EXPECT_EQ(ShellToDos("echo hello   world | tr a-z A-Z > out.txt"), 0);
    EXPECT_EQ(Content("out.txt"), "HELLO WORLD\n");
    ExpectConsoleHandles();
}

TEST_F(RunWithHostShell, TheResultIsHowTheChildEndedAndItsExitCode) {
    EXPECT_EQ(ShellToDos("exit 7"), 0x0007);
    // The high byte says how the child ended and the low byte carries the detail: 0 and exit code
    // 7 above, 1 and signal number 9 here.
    EXPECT_EQ(ShellToDos("kill -KILL $$"), 0x0109);
}

struct RedirectCase {
    const char* command;
    const char* before;  // of log.txt, or null for no file
    const char* file;
    const char* expected;
};

class ChildRedirections : public RunWithHostShell, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(ChildRedirections, GoToTheNamedFiles) {
    const RedirectCase& c = GetParam();
    Put("in.txt", "from the file\n");
    // An old log.txt shows that > empties the file and >> keeps its text; without one, >> has to
    // create it.
    if (c.before) Put("log.txt", c.before);
    ShellToDos(c.command);
    EXPECT_EQ(Content(c.file), c.expected) << "command: " << c.command;
    ExpectConsoleHandles();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChildRedirections,
    ::testing::Values(
        RedirectCase{"cat <in.txt >log.txt", "old\n", "log.txt", "from the file\n"},
        RedirectCase{"echo two >> log.txt", "one\n", "log.txt", "one\ntwo\n"},
        RedirectCase{"echo two >> log.txt", nullptr, "log.txt", "two\n"},
        RedirectCase{"ls /nonexistent-h8 >& log.txt", "old\n", "log.txt",
                     "ls: cannot access '/nonexistent-h8': No such file or directory\n"},
        RedirectCase{"ls /nonexistent-h8 >&> log.txt", "one\n", "log.txt",
                     "one\nls: cannot access '/nonexistent-h8': No such file or directory\n"},
        RedirectCase{"cat > log.txt < in.txt", nullptr, "log.txt", "from the file\n"},
        // Only the text before the first redirection reaches the shell.
        RedirectCase{"echo a > log.txt b c", nullptr, "log.txt", "a\n"}));

struct FailedRedirectCase {
    const char* command;
    // RunRedirectionFailed alone means that the text could not be parsed. When a file could not be
    // opened, the DOS error is added to it.
    uint16_t result;
};

class FailedRedirections : public RunWithHostShell, public ::testing::WithParamInterface<FailedRedirectCase> {};

TEST_P(FailedRedirections, StopTheRunWithTheirResult) {
    const FailedRedirectCase& c = GetParam();
    EXPECT_EQ(ShellToDos(std::string(c.command) + " ; echo ran > ran.txt"), c.result) << c.command;
    EXPECT_FALSE(std::filesystem::exists(Host("ran.txt"))) << c.command;
    // Holds for a run that stopped halfway too: a handle already switched to a file has to go back
    // to the console.
    ExpectConsoleHandles();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedRedirections,
    ::testing::Values(FailedRedirectCase{"cat <", RunRedirectionFailed},
                      FailedRedirectCase{"echo > a.txt > b.txt", RunRedirectionFailed},
                      FailedRedirectCase{"cat < missing.txt", RunRedirectionFailed + pc::dos::FileNotFound},
                      FailedRedirectCase{"echo > NOSUCH\\x.txt", RunRedirectionFailed + pc::dos::PathNotFound},
                      // The output was already redirected when the input failed.
                      FailedRedirectCase{"cat > out.txt < missing.txt", RunRedirectionFailed + pc::dos::FileNotFound}));

TEST_F(RunWithHostShell, ThePromptPutForTheShellReachesTheChild) {
    // SysopShellPrompt is a whole NAME=value string, the form PutEnv takes.
    PutEnv(SysopShellPrompt);
    EXPECT_EQ(ShellToDos("printf '%s' \"$PROMPT\" > prompt.txt"), 0);
    EXPECT_EQ(Content("prompt.txt"), "Type \"EXIT\" to return to Vornix Version 2.66$_$p$g");
    // A host shell shows it through its own prompt variable.
    EXPECT_EQ(ShellToDos("printf '%s' \"$PS1\" > ps1.txt"), 0);
    // The DOS codes are translated for the host's shell: $_ becomes a line break, $p becomes $PWD
    // and $g becomes >. PROMPT itself keeps the codes, as checked above.
    EXPECT_EQ(Content("ps1.txt"), "Type \"EXIT\" to return to Vornix Version 2.66\n$PWD>");
}

TEST_F(RunWithHostShell, AnEmptyPromptRemovesItFromTheChildsEnvironment) {
    // Has to come before the first PutEnv, which copies the entries. Added later, it would not be
    // in the copy, and there would be nothing to remove.
    Env().push_back("PROMPT=$p$g");
    PutEnv("PROMPT=");
    // Without a colon, ${PROMPT-unset} gives "unset" only when the variable is absent, so an empty
    // PROMPT left in the environment would fail the test.
    EXPECT_EQ(ShellToDos("echo ${PROMPT-unset} > env.txt"), 0);
    EXPECT_EQ(Content("env.txt"), "unset\n");
}

TEST_F(RunWithHostShell, WithoutTheCopyTheChildHasTheDoorsOwnEnvironment) {
    EXPECT_EQ(ShellToDos("echo $FOO > env.txt"), 0);
    EXPECT_EQ(Content("env.txt"), "from the door\n");
    PutEnv("FOO=from the copy");
    EXPECT_EQ(ShellToDos("echo $FOO > env.txt"), 0);
    EXPECT_EQ(Content("env.txt"), "from the copy\n");
    // The copy made above still exists, but this run does not pass it on, so the door's FOO comes
    // through again.
    EXPECT_EQ(Run("", "/C echo $FOO > env.txt", false), 0);
    EXPECT_EQ(Content("env.txt"), "from the door\n");
}

TEST_F(RunWithHostShell, TheChildStartsInTheDoorsCurrentDirectory) {
    Dir("SUB");
    ASSERT_EQ(pc::dos::ChangeDirectory("SUB"), pc::dos::Ok);
    EXPECT_EQ(ShellToDos("pwd > here.txt"), 0);
    // Both halves depend on the directory: here.txt is opened relative to SUB, and pwd prints the
    // host's path of SUB only if the child was started there.
    EXPECT_EQ(Content("SUB/here.txt"), Host("SUB") + "\n");
}

TEST_F(RunWithHostShell, ABatchFileIsTheHostShellsScriptWithItsArguments) {
    Put("GREET.BAT", "echo \"$1-$2\" > bat.txt\n");  // not executable: the shell reads it
    // GREET is found through its .BAT extension. The shell gets the script's path and then the
    // words, so $1 is one and $2 is two.
    EXPECT_EQ(Run("GREET", "one two"), 0);
    EXPECT_EQ(Content("bat.txt"), "one-two\n");
}

TEST_F(RunWithHostShell, AProgramRunsWithItsArgumentsAsWords) {
    // printf repeats its format for each argument, so the brackets show where the words were
    // divided. For a program other than the command processor, /C is a word like the others.
    Put("SHOW", "#!/bin/sh\nprintf '[%s]' \"$@\" > args.txt\n", 0755);
    EXPECT_EQ(Run("SHOW", "a  b\t/C c"), 0);
    EXPECT_EQ(Content("args.txt"), "[a][b][/C][c]");
}

struct RefusedCase {
    const char* program;
    // 0x0200 to 0x0205 give the reason why the search failed. RunRefused plus a DOS error means
    // that the program was found but could not be started. The test tells the two apart by size,
    // so RunRefused has to stay above the search results.
    uint16_t result;
    const char* why;
};

class RunRefusedOrNotFound : public RunWithHostShell, public ::testing::WithParamInterface<RefusedCase> {
protected:
    RunRefusedOrNotFound() {
        Put("nox", "x", 0644);
        // Has the same bytes and mode as nox, but its extension makes it a program to the search.
        // It is therefore found and then refused, while nox counts as not found.
        Put("PLAIN.EXE", "x", 0644);
        // Has execute permission, so the start gets as far as the contents, which the host cannot
        // run.
        Put("JUNK.EXE", "\x01\x02 not a program\n", 0755);
        Dir("SUB");
    }
};

TEST_P(RunRefusedOrNotFound, GivesItsResultAndTheDoorGoesOn) {
    const RefusedCase& c = GetParam();
    EXPECT_EQ(Run(c.program, "args > out.txt"), c.result) << c.why;
    // A program not found is known before the redirections are made; one
    // that DOS refuses to start is refused with them in place, as on DOS.
    EXPECT_EQ(std::filesystem::exists(Host("out.txt")), c.result >= RunRefused) << c.why;
    ExpectConsoleHandles();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RunRefusedOrNotFound,
    ::testing::Values(RefusedCase{"NOTHERE", 0x0200, "not found"},
                      RefusedCase{"nox", 0x0200, "no execute permission and no extension"},
                      RefusedCase{"SUB", 0x0200, "a directory"},
                      RefusedCase{"Q:PROG", 0x0201, "a drive without a current directory"},
                      RefusedCase{"NOPE\\PROG", 0x0202, "a missing directory"},
                      RefusedCase{"*.EXE", 0x0203, "wildcards"},
                      RefusedCase{"SUB\\", 0x0203, "no file name"},
                      RefusedCase{"1:PROG", 0x0204, "a bad drive"},
                      RefusedCase{"\\A234567890\\B234567890\\C234567890\\D234567890\\E234567890\\F234567890\\X",
                                  0x0205, "a directory part that is too long"},
                      RefusedCase{"PLAIN.EXE", RunRefused + pc::dos::AccessDenied, "no execute permission"},
                      RefusedCase{"JUNK.EXE", RunRefused + pc::dos::InvalidFormat, "not a host program"}));

// A DOS-style command processor: a .COM file (a host script here, so the
// test can see what it is given).
class RunWithDosCommandProcessor : public testing::ShellFixture {
protected:
    RunWithDosCommandProcessor() {
        Put("COMMAND.COM", "#!/bin/sh\nprintf '[%s]' \"$@\" > args.txt\n", 0755);
        Put("RUN.BAT", "x");
        // What follows the file name in COMSPEC is passed to the command processor ahead of the
        // other arguments.
        Env() = {"COMSPEC=D:\\COMMAND.COM /E:1024"};
    }
};

TEST_F(RunWithDosCommandProcessor, GetsItsExtraArgumentsThenSlashCAndTheCommand) {
    EXPECT_EQ(ShellToDos("dir /w"), 0);
    // A DOS command processor gets /C unchanged and the command in separate words, where the
    // host's shell would get -c and one text.
    EXPECT_EQ(Content("args.txt"), "[/E:1024][/C][dir][/w]");
}

TEST_F(RunWithDosCommandProcessor, AnEmptyCommandGivesItsPromptWithItsExtraArgumentsOnly) {
    EXPECT_EQ(ShellToDos(""), 0);
    EXPECT_EQ(Content("args.txt"), "[/E:1024]");
}

TEST_F(RunWithDosCommandProcessor, RunsABatchFileWithSlashCAndItsFullPath) {
    EXPECT_EQ(RunProgram("RUN", "a b", ShellSwapFlags, 0xFFFF, true), 0);
    // The small /c is added for the batch file; the capital one in the test before comes with a
    // command.
    EXPECT_EQ(Content("args.txt"), "[/E:1024][/c][D:\\RUN.BAT][a][b]");
}

TEST_F(RunWithDosCommandProcessor, CommandTailsAreBuiltAsTheCommandProcessorExpects) {
    // The extra arguments bring their own closing blank. With a batch path, a DOS command
    // processor needs /c before it, while a host shell, marked by true, takes the script's path
    // directly. With no batch path the arguments follow at once.
    EXPECT_EQ(CommandTail("/E:1024 ", "", "/C dir", false), "/E:1024 /C dir");
    EXPECT_EQ(CommandTail("", "C:\\X.BAT", "a", false), "/c C:\\X.BAT a");
    EXPECT_EQ(CommandTail("-l ", "/tmp/X.BAT", "a", true), "-l /tmp/X.BAT a");
}

class RunWithoutCommandProcessor : public testing::ShellFixture {
protected:
    RunWithoutCommandProcessor() {
        Put("RUN.BAT", "x");
        Put("PROG", "#!/bin/sh\nexit 3\n", 0755);
        Env() = {"COMSPEC=D:\\NOTHERE.COM"};
    }
};

TEST_F(RunWithoutCommandProcessor, TheShellAndBatchFilesFailButProgramsStillRun) {
    EXPECT_EQ(ShellToDos(""), RunNoCommandProcessor);
    EXPECT_EQ(ShellToDos("dir"), RunNoCommandProcessor);
    EXPECT_EQ(RunProgram("RUN.BAT", "", ShellSwapFlags, 0xFFFF, true), RunNoCommandProcessor);
    // PROG is started directly, so a missing command processor does not matter, and the result is
    // its plain exit code 3.
    EXPECT_EQ(RunProgram("PROG", "", ShellSwapFlags, 0xFFFF, true), 3);
}

}  // namespace
}  // namespace shell
