/*
 * Checks FindProgram, which looks a name up and says what kind of program it is, and
 * PathDirectories, which splits a PATH value. A name is tried in its own directory first, and only
 * a bare name goes on to the directories of PATH. When a program or batch file is found, its full
 * path replaces the name; in the other cases the name stays as it was.
 */
#include "shell/program_search.h"

#include <gtest/gtest.h>

#include "shell/path_analysis.h"
#include "shell_fixture.h"

namespace shell {
namespace {

struct SearchCase {
    const char* name;
    int kind;
    // A failure has to leave the caller's text alone, so those rows repeat the name here.
    const char* found;  // the name afterwards
};

class ProgramSearch : public testing::ShellFixture, public ::testing::WithParamInterface<SearchCase> {
protected:
    ProgramSearch() {
        Put("PROG.EXE", "x");
        Put("TOOL.COM", "x");
        Put("TOOL.EXE", "x");
        Put("RUN.BAT", "x");
        Put("hostprog", "x", 0755);
        // Without execute permission data is no program by itself, so the search goes on to
        // data.BAT; hostprog, with 0755, is taken without any extension.
        Put("data", "x", 0644);
        Put("data.BAT", "x");
        Dir("SUB");
        // A directory with a program's extension, so matching the name alone is not enough.
        Dir("DIRPROG.EXE");
        Put("SUB/INNER.EXE", "x");
        Put("BIN/ONPATH.EXE", "x");
        Put("BIN/LATER.EXE", "x");
        // Reached through the PATH entry /tools, which counts from the root of the current drive:
        // the result is D:\TOOLS\deep.
        Put("tools/deep", "x", 0755);
        Put("tools/LATER.EXE", "x");
        // A DOS entry, one that does not exist, and two in the host's form.
        Env() = {"PATH=D:\\BIN;D:\\NOPE;/tools:/missing/", "COMSPEC=D:\\PROG.EXE"};
    }
};

TEST_P(ProgramSearch, FindsTheProgramAsTheCommandProcessorWould) {
    const SearchCase& c = GetParam();
    // FindProgram rewrites its argument, so it works on a copy of the row's text.
    std::string name = c.name;
    EXPECT_EQ(FindProgram(name), c.kind) << "name: " << c.name;
    EXPECT_EQ(name, c.found) << "name: " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProgramSearch,
    ::testing::Values(SearchCase{"PROG", ProgramFile, "D:\\PROG.EXE"},
                      SearchCase{"prog.exe", ProgramFile, "D:\\prog.exe"},
                      SearchCase{"TOOL", ProgramFile, "D:\\TOOL.COM"},  // .COM before .EXE
                      SearchCase{"RUN", ProgramBatch, "D:\\RUN.BAT"},
                      SearchCase{"run.bat", ProgramBatch, "D:\\run.bat"},
                      SearchCase{"hostprog", ProgramFile, "D:\\hostprog"},
                      // Not executable as named, so the extensions are tried.
                      SearchCase{"data", ProgramBatch, "D:\\data.BAT"},
                      SearchCase{"SUB\\INNER", ProgramFile, "D:\\SUB\\INNER.EXE"},
                      SearchCase{"ONPATH", ProgramFile, "D:\\BIN\\ONPATH.EXE"},
                      SearchCase{"deep", ProgramFile, "D:\\TOOLS\\deep"},
                      SearchCase{"LATER", ProgramFile, "D:\\BIN\\LATER.EXE"},  // the first PATH hit
                      // Only a bare name is looked for along PATH.
                      SearchCase{"SUB\\ONPATH", ProgramNotFound, "SUB\\ONPATH"},
                      SearchCase{"D:ONPATH", ProgramNotFound, "D:ONPATH"},
                      // Directories are not programs.
                      SearchCase{"SUB", ProgramNotFound, "SUB"},
                      SearchCase{"DIRPROG.EXE", ProgramNotFound, "DIRPROG.EXE"},
                      SearchCase{"NOTHERE", ProgramNotFound, "NOTHERE"},
                      SearchCase{"*.EXE", PathBadName, "*.EXE"},
                      SearchCase{"SUB\\", PathBadName, "SUB\\"},
                      SearchCase{"1:PROG", PathBadDrive, "1:PROG"},
                      SearchCase{"NOPE\\PROG", PathBadDirectory, "NOPE\\PROG"},
                      // The empty name is the command processor (COMSPEC names one here).
                      SearchCase{"", ProgramCommandProcessor, ""}));

class EmptyName : public testing::ShellFixture {};

TEST_F(EmptyName, WithoutACommandProcessorIsAnError) {
    // COMSPEC names a file that was not created. The empty name stands for the command processor,
    // so here it gives an error instead of ProgramCommandProcessor.
    Env() = {"COMSPEC=D:\\NONE.EXE"};
    std::string name;
    EXPECT_EQ(FindProgram(name), PathNoCommandProcessor);
}

struct PathCase {
    const char* path;
    // A colon after a single letter at the start of an entry belongs to a drive, other colons
    // separate: C:/x:/usr/bin;d:\y gives C:/x, /usr/bin and d:\y, while ab:c gives ab and c. Empty
    // entries are dropped, and a closing backslash is kept.
    std::vector<std::string> dirs;
};

class PathEntries : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathEntries, SplitAtSemicolonsAndHostColons) {
    EXPECT_EQ(PathDirectories(GetParam().path), GetParam().dirs) << "PATH: " << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Values, PathEntries,
                         ::testing::Values(PathCase{"", {}}, PathCase{";;", {}},
                                           PathCase{"C:\\DOS;C:\\UTIL\\", {"C:\\DOS", "C:\\UTIL\\"}},
                                           PathCase{"/usr/bin:/bin", {"/usr/bin", "/bin"}},
                                           PathCase{"C:/x:/usr/bin;d:\\y", {"C:/x", "/usr/bin", "d:\\y"}},
                                           PathCase{"ab:c", {"ab", "c"}}));

}  // namespace
}  // namespace shell
