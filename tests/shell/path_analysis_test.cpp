/*
 * Checks AnalysePath, which turns a name as typed into a full path and an int result. A result of
 * zero or more combines flags for the parts of the name with the DOS attributes of the entry
 * found; a negative one is an error. Each row runs on a fresh scratch drive D: and ends by
 * checking that the root is the current directory again, after errors as well.
 */
#include "shell/path_analysis.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace shell {
namespace {

struct AnalysisCase {
    const char* name;
    bool directoriesAllowed;
    int result;
    // The directory part comes back in capitals while the file name keeps its typed case:
    // sub/inner.exe gives D:\SUB\inner.exe.
    const char* fullPath;  // checked when the result is not an error
};

class PathAnalysis : public testing::ShellFixture, public ::testing::WithParamInterface<AnalysisCase> {
protected:
    PathAnalysis() {
        Put("PROG.EXE", "x");
        // Without write permission the file has to show the DOS read-only attribute beside the
        // archive one.
        Put("ro.txt", "x", 0444);
        Put("SUB/INNER.EXE", "x");
    }
};

TEST_P(PathAnalysis, SplitsQualifiesAndLooksTheNameUp) {
    const AnalysisCase& c = GetParam();
    const PathParts p = AnalysePath(c.name, c.directoriesAllowed);
    EXPECT_EQ(p.result, c.result) << "name: " << c.name << std::hex << " got " << p.result;
    if (c.result >= 0) {
        EXPECT_EQ(p.fullPath, c.fullPath) << "name: " << c.name;
    }
    // The analysis changes directories only to qualify them and changes back.
    std::string cwd;
    // Drive 0 is the current drive. The answer has no drive letter or leading backslash, so the
    // root reads as an empty string.
    ASSERT_EQ(pc::dos::GetCurrentDirectory(0, cwd), pc::dos::Ok);
    EXPECT_EQ(cwd, "") << "name: " << c.name;
}

// The attributes sit eight bits up in the result, so a row adds them to its flags with OR.
constexpr int Archive = pc::dos::AttrArchive << 8, Directory = pc::dos::AttrDirectory << 8;
constexpr int NameExt = PathFileName | PathExtension;

// In the two long rows, five parts of 11 characters, \F23456789 with 10 and the closing backslash
// make 66: the length passes and the missing directory is the error. One more digit makes 67, and
// the length itself is the error.
INSTANTIATE_TEST_SUITE_P(
    Names, PathAnalysis,
    ::testing::Values(
        AnalysisCase{"PROG.EXE", false, NameExt | PathFileFound | Archive, "D:\\PROG.EXE"},
        AnalysisCase{" \tprog.exe", false, NameExt | PathFileFound | Archive, "D:\\prog.exe"},
        AnalysisCase{"d:PROG.EXE", false, NameExt | PathDrive | PathFileFound | Archive, "D:\\PROG.EXE"},
        AnalysisCase{"D:\\SUB\\INNER.EXE", false, NameExt | PathDrive | PathDirectory | PathFileFound | Archive,
                     "D:\\SUB\\INNER.EXE"},
        AnalysisCase{"sub/inner.exe", false, NameExt | PathDirectory | PathFileFound | Archive,
                     "D:\\SUB\\inner.exe"},
        AnalysisCase{"ro.txt", false, NameExt | PathFileFound | ((pc::dos::AttrArchive | pc::dos::AttrReadOnly) << 8),
                     "D:\\ro.txt"},
        AnalysisCase{"MISSING.EXE", false, NameExt, "D:\\MISSING.EXE"},
        AnalysisCase{"MISSING", false, PathFileName, "D:\\MISSING"},
        AnalysisCase{"*.EXE", false, NameExt | PathWildcards, "D:\\*.EXE"},
        AnalysisCase{"PR?G", false, PathFileName | PathWildcards, "D:\\PR?G"},
        // A directory named as a file: not found, or the directory itself.
        AnalysisCase{"SUB", false, PathFileName, "D:\\SUB"},
        AnalysisCase{"SUB", true, PathDirectory | Directory, "D:\\SUB\\"},
        AnalysisCase{"SUB\\", false, PathDirectory | Directory, "D:\\SUB\\"},
        AnalysisCase{".", false, PathDirectory | Directory, "D:\\"},
        AnalysisCase{"SUB\\..", false, PathDirectory | Directory, "D:\\"},
        AnalysisCase{"D:", false, PathDrive | PathBareDrive, "D:\\"},
        // Errors.
        AnalysisCase{"1:PROG.EXE", false, PathBadDrive, ""},
        AnalysisCase{"Q:PROG.EXE", false, PathNoCurrentDirectory, ""},
        AnalysisCase{"NOSUCH\\PROG.EXE", false, PathBadDirectory, ""},
        AnalysisCase{"PROG.EXE\\X", false, PathBadDirectory, ""},
        // The directory part may be 66 characters long, not 67.
        AnalysisCase{"\\A234567890\\B234567890\\C234567890\\D234567890\\E234567890\\F23456789\\X.EXE", false,
                     PathBadDirectory, ""},
        AnalysisCase{"\\A234567890\\B234567890\\C234567890\\D234567890\\E234567890\\F234567890\\X.EXE", false,
                     PathDirectoryTooLong, ""}));

}  // namespace
}  // namespace shell
