/*
 * Queues an Alt-T keystroke, a file name and the later answers with Later, then calls RunWait,
 * which must come back with 'z', and reads the result off the screen. The keys have to be queued
 * before RunWait, since that call is what consumes them. The constructor gives the call 30
 * minutes, a page length of 3 and a five-line NOTE.TXT, so a test that shows the file meets one
 * prompt after L2 and another after L4.
 */
#include <gtest/gtest.h>

#include "screen/format.h"
#include "session/hotkeys_fixture.h"
#include "session/output.h"
#include "session/status_bar.h"

namespace session {
namespace {

using namespace sysoptest;
using kittest::KeyBackspace;
using kittest::KeyEnter;
using kittest::KeyEsc;
using kittest::KeyF1;
using kittest::KeyUp;

const std::string Dots(size_t n) { return std::string(n, '\xFA'); }

class TypeFile : public SysopFixture {
protected:
    TypeFile() {
        CallWithMinutes(30);
        DoorInfo.SetNum(doorinfo::pageLength, 3);  // a More prompt after every 2 lines
        WriteFile("NOTE.TXT", "L1\r\nL2\r\nL3\r\nL4\r\nL5\r\n");
    }
    void LaterText(std::string_view s) {
        for (const char c : s) Later({{static_cast<uint8_t>(c), 0}});
    }
    // Gives the first row whose text equals the argument exactly, or 0 when there is none. Rows
    // count from 1, so ASSERT_GT(first, 2) rejects both a missing line and one that stands on the
    // bar.
    int RowWith(const std::string& text) const {
        for (int r = 1; r <= 25; ++r)
            if (Row(r) == text) return r;
        return 0;
    }
};

TEST_F(TypeFile, EscAtThePromptRedrawsThePageAndShowsNothing) {
    ShowBarPage(5);
    const std::string row1 = Row(1), row2 = Row(2);
    GotoXY(4, 6);
    Later({{AltT, 0}});
    LaterText("NOTE.TXT");
    Later({{KeyEsc, 0}});
    EXPECT_EQ(RunWait(), 'z');
    EXPECT_EQ(Row(1), row1);
    EXPECT_EQ(Row(2), row2);
    for (int r = 3; r <= 25; ++r) EXPECT_EQ(Row(r), "") << r;
    EXPECT_EQ(pc::crt::WhereX(), 4);
    EXPECT_EQ(pc::crt::WhereY(), 6);
}

TEST_F(TypeFile, WithNoPageSelectedThePromptStaysOnTheBar) {
    Later({{AltT, 0}});
    LaterText("AB");
    Later({{KeyBackspace, 0}, {KeyEnter, 0}});
    EXPECT_EQ(RunWait(), 'z');
    EXPECT_TRUE(Bar().barOn);
    std::string title = screen::CenterStr("[ ^Enter path + filename to display or Esc to quit^ ]", 80, '\xC4');
    std::erase(title, '^');
    EXPECT_EQ(Row(1), " " + title);
    // The field is 76 wide: A is left and 75 dots fill the rest.
    EXPECT_EQ(Row(2), " [A" + Dots(75) + "]") << "the backspace brought the dot back";
    EXPECT_EQ(AttrAt(3, 2), BarAttribute(Session.BarHighlightColor, Session.BarBackground));
}

TEST_F(TypeFile, ANameIsCutAt76CharactersAndExtendedKeysAreIgnored) {
    Later({{AltT, 0}, {'x', 0}, {KeyUp, 0}, {KeyF1, 0}, {AltC, 0}, {'y', 0}});
    LaterText(std::string(80, 'n'));
    Later({{KeyEnter, 0}});
    EXPECT_EQ(RunWait(), 'z');
    // x and y take two of the 76 places, so 74 of the 80 n's show; Up, F1 and Alt-C leave nothing
    // between them.
    EXPECT_EQ(Row(2), " [xy" + std::string(74, 'n') + "]");
}

TEST_F(TypeFile, AnExistingFileIsShownWithMorePrompts) {
    ShowBarPage(1);
    Later({{AltT, 0}});
    LaterText("note.txt");
    // Enter ends the name, y passes the prompt after L2, and n stops at the one after L4.
    Later({{KeyEnter, 0}, {'y', 0}, {'n', 0}});
    EXPECT_EQ(RunWait(), 'z');
    const int first = RowWith("L1");
    ASSERT_GT(first, 2) << "below the bar";
    EXPECT_EQ(Row(first + 1), "L2");
    EXPECT_EQ(Row(first + 2), "L3re [Y/n] >") << "the next page is drawn over the prompt";
    EXPECT_EQ(Row(first + 3), "L4");
    EXPECT_EQ(Row(first + 4), "More [Y/n] >");
    EXPECT_EQ(RowWith("L5"), 0) << "n ended the display";
}

TEST_F(TypeFile, SysopKeysAtAMorePromptAreHandledAndTheDisplayGoesOn) {
    Later({{AltT, 0}});
    LaterText("NOTE.TXT");
    Later({{KeyEnter, 0}, {F(2), 0}, {KeyUp, Shift}, {'y', 0}, {KeyEnter, 0}});
    EXPECT_EQ(RunWait(), 'z');
    EXPECT_EQ(Row(1).substr(0, 10), " LvL [  0]");
    // The shifted Up at the prompt took the limit from 30 to 31 without answering it.
    EXPECT_EQ(Session.timeLimit, 31);
    const int first = RowWith("L1");
    ASSERT_GT(first, 2);
    EXPECT_EQ(Row(first + 2), "L3re [Y/n] >");
    EXPECT_EQ(Row(first + 4), "L5re [Y/n] >") << "Enter at the second prompt went on too";
}

}  // namespace
}  // namespace session
