/*
 * Tests the mode byte that files are opened with and the check that a file exists. The mode
 * belongs to the current machine: a new pc::Machine starts it at 0x02, and whatever SetFileSharing
 * or a direct assignment stores stays until the next change. The existence test creates its files
 * by Linux paths and then asks for them by DOS names.
 */
#include "screen/files.h"

#include "pc/dos_test_dir.h"

namespace screen {
namespace {

using pc::dos::testing::DosDir;

TEST(FileOpenMode, StartsAsReadWriteCompatibilityOnEveryMachine) {
    {
        pc::Machine m(std::make_unique<pc::TestClock>());
        EXPECT_EQ(FileOpenMode(), 0x02);
        FileOpenMode() = 0x40;
        EXPECT_EQ(FileOpenMode(), 0x40);  // sticky
    }
    // The first machine ended with the block above, so this one shows that its 0x40 was not
    // carried over.
    pc::Machine m(std::make_unique<pc::TestClock>());
    EXPECT_EQ(FileOpenMode(), 0x02);
}

TEST(SetFileSharing, ChoosesTheSharingModeFromWhatOthersMayDo) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    struct Case {
        bool read, write;
        uint8_t mode;
    } cases[] = {{true, true, 0x42}, {true, false, 0x22}, {false, true, 0x32}, {false, false, 0x12}};
    // The high digit is the DOS sharing mode: 1 denies others everything, 2 writing, 3 reading, 4
    // nothing. The low digit stays 2, read and write access for the opener.
    for (const Case& c : cases) {
        SetFileSharing(c.read, c.write);
        EXPECT_EQ(FileOpenMode(), c.mode) << c.read << c.write;
    }
}

using FileExistsTest = DosDir;

TEST_F(FileExistsTest, IsTrueOnlyForFilesWithoutWildcards) {
    Put("MRVDOOR.DA1", "x");
    Put("DISPLAY/TIMEOUT.ANS", "x");
    // A Linux path longer than DOS's 79 characters, and a name of 255.
    const std::string deep = std::string(60, 'D') + "\\" + std::string(60, 'E') + "\\LONGPATH.DAT";
    // 60 + 1 + 60 + 1 + 12 makes 134 characters.
    Put(std::string(60, 'D') + "/" + std::string(60, 'E') + "/LONGPATH.DAT", "x");
    const std::string long255 = std::string(251, 'N') + ".DAT";
    Put(long255, "x");
    struct Case {
        std::string name;
        bool exists;
    } cases[] = {
        {"MRVDOOR.DA1", true},
        {"mrvdoor.da1", true},
        {"D:\\DISPLAY\\TIMEOUT.ANS", true},
        {"DISPLAY", false},  // a directory
        {"DISPLAY\\", false},
        {"NOPE.DAT", false},
        {"NODIR\\TIMEOUT.ANS", false},
        {"MRVDOOR.DA?", false},
        {"*.*", false},
        {"Q:\\MRVDOOR.DA1", false},
        {"", false},
        {deep, true},
        {long255, true},
        {long255 + "XYZ", true},  // cut to 255 characters first
    };
    for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
}

}  // namespace
}  // namespace screen
