/*
 * Table-driven and fixture tests follow a COMSPEC value from its raw text to the shell that gets
 * run. SplitComspec first cuts the value into a program path and extra arguments. CommandProcessor
 * then takes that path if it can be run, falls back to COMMAND.COM in the current directory or
 * along PATH, and turns to the host's shell when COMSPEC is not set and no COMMAND.COM is found.
 * Its answer is kept after the first call, so a test has to set the environment before it asks.
 * IsHostShell and HostShellPrompt cover what differs once the choice is a host shell: how it is
 * recognised, and how a DOS PROMPT becomes its PS1.
 */
#include "shell/command_processor.h"

#include <gtest/gtest.h>

#include "shell/environment.h"
#include "shell_fixture.h"

namespace shell {
namespace {

struct SplitCase {
    const char* comspec;
    const char* name;
    // Ends in one added space whenever it is not empty.
    const char* extra;
};

class ComspecSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ComspecSplit, TheNameEndsAtTheFirstListedCharacter) {
    std::string name, extra;
    SplitComspec(GetParam().comspec, name, extra);
    EXPECT_EQ(name, GetParam().name) << "COMSPEC: " << GetParam().comspec;
    EXPECT_EQ(extra, GetParam().extra) << "COMSPEC: " << GetParam().comspec;
}

// Leading blanks are skipped, and a blank that ends the name is dropped with the blanks after it,
// so "A\tB" gives "B ". Any other ending character stays as the start of the extra text: "A,B"
// gives ",B ". Blanks at the end are kept before the added one, so "/P" with two blanks comes back
// with three, but a tail of blanks alone gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Values, ComspecSplit,
    ::testing::Values(SplitCase{"", "", ""}, SplitCase{"C:\\COMMAND.COM", "C:\\COMMAND.COM", ""},
                      SplitCase{" \tC:\\DOS\\COMMAND.COM /E:1024", "C:\\DOS\\COMMAND.COM", "/E:1024 "},
                      SplitCase{"C:\\COMMAND.COM \t /P  ", "C:\\COMMAND.COM", "/P   "},
                      SplitCase{"C:\\COMMAND.COM   ", "C:\\COMMAND.COM", ""},
                      SplitCase{"C:\\4DOS.COM;X", "C:\\4DOS.COM", ";X "},
                      SplitCase{"A,B", "A", ",B "}, SplitCase{"A=B", "A", "=B "}, SplitCase{"A+B", "A", "+B "},
                      SplitCase{"A\"B", "A", "\"B "}, SplitCase{"A[B", "A", "[B "}, SplitCase{"A]B", "A", "]B "},
                      SplitCase{"A|B", "A", "|B "}, SplitCase{"A<B", "A", "<B "}, SplitCase{"A>B", "A", ">B "},
                      SplitCase{"A\tB", "A", "B "},
                      // "/" separates directories here.
                      SplitCase{"/bin/sh", "/bin/sh", ""}, SplitCase{"/bin/bash --login", "/bin/bash", "--login "}));

// The added space counts towards the limit: of 300 characters, 127 are kept and the space makes
// 128.
TEST(ComspecSplitLimit, ExtraArgumentsAreAtMost128CharactersWithTheirSpace) {
    std::string name, extra;
    SplitComspec("C:\\COMMAND.COM " + std::string(300, 'x'), name, extra);
    EXPECT_EQ(extra, std::string(127, 'x') + " ");
}

class CommandProcessorSearch : public testing::ShellFixture {
protected:
    // COMMAND.COM is put only in BIN, so a search finds it just when PATH names that directory or
    // a test adds another copy.
    CommandProcessorSearch() {
        Put("SHELLS/MY.EXE", "x");
        Put("BIN/COMMAND.COM", "x");
        Put("RUN.BAT", "x");
        Put("data", "x", 0644);
        Dir("SUB");
    }
};

TEST_F(CommandProcessorSearch, ComspecGivesThePathAndItsExtraArguments) {
    Env() = {"COMSPEC=D:\\SHELLS\\MY.EXE /K /E:512"};
    EXPECT_EQ(CommandProcessor().path, "D:\\SHELLS\\MY.EXE");
    EXPECT_EQ(CommandProcessor().extra, "/K /E:512 ");
}

TEST_F(CommandProcessorSearch, IsWorkedOutOnceAndKept) {
    Env() = {"COMSPEC=D:\\SHELLS\\MY.EXE"};
    EXPECT_EQ(CommandProcessor().path, "D:\\SHELLS\\MY.EXE");
    // This file exists too, so a fresh search would return it; the old path shows that the kept
    // answer is used.
    PutEnv("COMSPEC=D:\\BIN\\COMMAND.COM");
    EXPECT_EQ(CommandProcessor().path, "D:\\SHELLS\\MY.EXE");
}

TEST_F(CommandProcessorSearch, WithoutComspecCommandComIsFoundInTheCurrentDirectoryFirst) {
    Put("COMMAND.COM", "x");
    Env() = {"PATH=D:\\BIN"};
    EXPECT_EQ(CommandProcessor().path, "D:\\COMMAND.COM");
    EXPECT_EQ(CommandProcessor().extra, "");
}

TEST_F(CommandProcessorSearch, WithoutComspecCommandComIsFoundAlongPath) {
    // The directory that does not exist is passed over and the search goes on to the next entry.
    Env() = {"PATH=D:\\NOPE;D:\\BIN"};
    EXPECT_EQ(CommandProcessor().path, "D:\\BIN\\COMMAND.COM");
}

struct BadComspec {
    const char* comspec;
    const char* why;
};

class ComspecNamingNothingRunnable : public CommandProcessorSearch,
                                     public ::testing::WithParamInterface<BadComspec> {};

// COMMAND.COM along PATH still stands in; without it there is none, and
// no host shell is made up for a COMSPEC that is wrong.
TEST_P(ComspecNamingNothingRunnable, FallsBackToCommandComOnly) {
    Env() = {std::string("COMSPEC=") + GetParam().comspec, "PATH=D:\\BIN"};
    EXPECT_EQ(CommandProcessor().path, "D:\\BIN\\COMMAND.COM") << GetParam().why;
    // The arguments go with the rejected name: the /K after NONE.EXE must not reach COMMAND.COM.
    EXPECT_EQ(CommandProcessor().extra, "") << GetParam().why;
}

TEST_P(ComspecNamingNothingRunnable, WithoutCommandComThereIsNone) {
    Env() = {std::string("COMSPEC=") + GetParam().comspec};
    EXPECT_EQ(CommandProcessor().path, "") << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(Values, ComspecNamingNothingRunnable,
                         ::testing::Values(BadComspec{"D:\\NONE.EXE /K", "a missing file"},
                                           BadComspec{"D:\\SUB", "a directory"},
                                           BadComspec{"D:\\data", "a file without execute permission"},
                                           BadComspec{"D:\\RUN.BAT", "a batch file"},
                                           BadComspec{"D:\\NOPE\\X.EXE", "a missing directory"},
                                           BadComspec{"1:X", "a bad drive"},
                                           BadComspec{"*.EXE", "wildcards"}));

TEST(HostShellFallback, WithoutComspecOrCommandComTheHostsShellIsRun) {
    pc::Machine m(std::make_unique<pc::TestClock>(0));
    m.Get<pc::Environment>().entries = {"PATH=/usr/bin:/bin"};
    const CommandProcessorInfo& p = CommandProcessor();
    // An empty path means no processor was found, and the checks below need one.
    ASSERT_FALSE(p.path.empty());
    EXPECT_TRUE(IsHostShell(p.path));
    EXPECT_EQ(pc::dos::HostPath(p.path), "/bin/sh");
    EXPECT_EQ(p.extra, "");
}

struct ShellKindCase {
    const char* path;
    bool hostShell;
};

class HostShellKind : public ::testing::TestWithParam<ShellKindCase> {};

TEST_P(HostShellKind, DosCommandProcessorsAreComAndExeFiles) {
    EXPECT_EQ(IsHostShell(GetParam().path), GetParam().hostShell) << GetParam().path;
}

// The extension decides, in either case of letters: 4dos.com counts as DOS, while the .11 of
// python3.11 and a directory called COM do not.
INSTANTIATE_TEST_SUITE_P(Values, HostShellKind,
                         ::testing::Values(ShellKindCase{"C:\\COMMAND.COM", false}, ShellKindCase{"C:\\4dos.com", false},
                                           ShellKindCase{"D:\\CMD.EXE", false}, ShellKindCase{"C:\\BIN\\sh", true},
                                           ShellKindCase{"C:\\USR\\BIN\\bash", true},
                                           ShellKindCase{"C:\\OPT\\python3.11", true},
                                           ShellKindCase{"C:\\COM\\sh", true}));

struct PromptCase {
    const char* prompt;
    const char* ps1;
};

class HostPrompt : public testing::ShellFixture, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(HostPrompt, TranslatesTheCodesAHostShellCanShow) {
    EXPECT_EQ(HostShellPrompt(GetParam().prompt), GetParam().ps1) << "PROMPT: " << GetParam().prompt;
}

// $p becomes the text $PWD, left for the shell to expand at each prompt, and $n gives the
// fixture's current drive, D. Codes without a translation vanish, so five of them parted by blanks
// leave four blanks. Backquote, backslash and exclamation mark are dropped because a shell may act
// on them in PS1, and a lone $ at the end goes too.
INSTANTIATE_TEST_SUITE_P(
    Values, HostPrompt,
    ::testing::Values(PromptCase{"Type \"EXIT\" to return to Vornix Version 2.66$_$p$g",
                                 "Type \"EXIT\" to return to Vornix Version 2.66\n$PWD>"},
                      PromptCase{"$P$G", "$PWD>"}, PromptCase{"$n$q$l$b", "D=<|"}, PromptCase{"[$e$h]", "[\x1b\b]"},
                      PromptCase{"$$ $t $d $v $x", "    "}, PromptCase{"a`b\\c!d$(e)", "abcde)"},
                      PromptCase{"end$", "end"}));

}  // namespace
}  // namespace shell
