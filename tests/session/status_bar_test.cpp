/*
 * Draws the sysop's status bar on an emulated PC screen and checks the result cell by cell, as
 * characters and colour attributes. The fixture fills the door record first, and ShowBarPage then
 * builds a page from it, so a test that changes a field has to do so before the page is drawn.
 * Pages 1 to 9 show the bar and 10 removes it. The bar's own state sits in Bar(), while the CRT
 * window's top row moves to keep the door's output off the bar, so most tests look at both.
 */
#include <gtest/gtest.h>

#include "pc/video.h"
#include "session/hotkeys_fixture.h"
#include "session/output.h"
#include "session/status_bar.h"

namespace session {
namespace {

using namespace sysoptest;
namespace di = doorinfo;
namespace crt = pc::crt;

// A text attribute has three bits for the background, so 15 comes out as 7, light grey, in both
// constants.
constexpr uint8_t Plain = BarAttribute(0, 15);      // black on light grey
constexpr uint8_t Highlight = BarAttribute(4, 15);  // red on light grey

class StatusBarTest : public SysopFixture {
protected:
    // The page tests rely on these values: level 20 and 3 minutes are the numbers that page 2 has
    // to show.
    StatusBarTest() {
        DoorInfo.SetStr(di::userName, "John Doe");
        DoorInfo.SetStr(di::location, "Ghent");
        DoorInfo.SetStr(di::comment, "a comment");
        DoorInfo.SetNum(di::securityLevel, 20);
        CallWithMinutes(3);
    }
    // The screen row of the hardware cursor (1-based).
    int CursorScreenRow() const { return machine->Get<pc::Video>().CursorY() + 1; }
    // The CRT window's edges are stored counting from 0, while the tests name screen rows from 1.
    uint8_t WindowTop() const { return static_cast<uint8_t>(crt::Get().top + 1); }
    uint8_t WindowBottom() const { return static_cast<uint8_t>(crt::Get().bottom + 1); }
};

TEST_F(StatusBarTest, PageTwoShowsLevelAndMinutesRightAlignedInTheHighlightColour) {
    ShowBarPage(2);
    EXPECT_EQ(Cells(1, 1, 10), " LvL [ 20]");
    EXPECT_EQ(Cells(1, 2, 10), " Min [  3]");
    // The brackets stand in columns 6 and 10, so the three-wide number fills 7 to 9 and only those
    // cells take the highlight.
    for (int row = 1; row <= 2; ++row)
        for (int col = 7; col <= 9; ++col) EXPECT_EQ(AttrAt(col, row), Highlight) << col << "," << row;
    EXPECT_EQ(AttrAt(6, 1), Plain);
    EXPECT_EQ(AttrAt(10, 2), Plain);
    EXPECT_EQ(AttrAt(80, 2), Plain) << "the bar's colour reaches the right edge";
    EXPECT_EQ(Bar().barPage, 2);
}

TEST_F(StatusBarTest, TransferredBytesShowAsWholeMegabytes) {
    struct Case {
        int32_t bytes;
        const char* shown;
    };
    // A megabyte here is 1,000,000 bytes and the fraction is dropped: 999,999 shows 0 and
    // 2,147,483,647 shows 2147. The number is right-aligned in five cells, sign included.
    for (const Case c : {Case{2'500'000, "    2"}, Case{999'999, "    0"}, Case{1'000'000, "    1"},
                         Case{2'147'483'647, " 2147"}, Case{-3'000'000, "   -3"}}) {
        DoorInfo.SetNum(di::uploadBytes, c.bytes);
        DoorInfo.SetNum(di::downloadBytes, c.bytes);
        ShowBarPage(2);
        EXPECT_EQ(Cells(28, 1, 5), c.shown) << c.bytes << " uploaded: " << Row(1);
        EXPECT_EQ(Cells(28, 2, 5), c.shown) << c.bytes << " downloaded: " << Row(2);
    }
}

TEST_F(StatusBarTest, ACaretInTheUserNameSwapsTheColoursFromThereOn) {
    // A caret in bar text takes no cell and swaps the two colours. The name starts in column 8, so
    // J and o are highlighted and h, in column 10, is plain. The extra swap is not undone at the
    // end of the name or of the row, which leaves row 2 reversed as well.
    DoorInfo.SetStr(di::userName, "Jo^hn");
    ShowBarPage(1);
    EXPECT_EQ(Cells(1, 1, 12), " User [John ");
    EXPECT_EQ(AttrAt(8, 1), Highlight);  // J
    EXPECT_EQ(AttrAt(10, 1), Plain);     // h, after the caret
    EXPECT_EQ(AttrAt(37, 1), Highlight) << "the bracket after the name";
    EXPECT_EQ(AttrAt(2, 2), Highlight) << "and on into the next row";
    EXPECT_EQ(AttrAt(12, 2), Plain) << "the comment";
}

TEST_F(StatusBarTest, PageOneMarksVipAndChatAndPageTwoKillUser) {
    DoorInfo.SetNum(di::vip, 1);
    DoorInfo.SetNum(di::chatRequested, 1);
    DoorInfo.SetNum(di::killUser, 1);
    ShowBarPage(1);
    EXPECT_EQ(Cells(77, 1, 3), "[\x04]");
    EXPECT_EQ(AttrAt(78, 1), BarAttribute(VipMarkColour, 15));
    EXPECT_EQ(Cells(77, 2, 3), "[\x04]");
    EXPECT_EQ(AttrAt(78, 2), BarAttribute(AlertMarkColour, 15));
    ShowBarPage(2);
    EXPECT_EQ(Cells(61, 2, 3), "[\x04]");
    EXPECT_EQ(AttrAt(62, 2), BarAttribute(AlertMarkColour, 15));
}

TEST_F(StatusBarTest, EveryPageFitsOnItsTwoRows) {
    DoorInfo.SetNum(di::baudRate, 38400);
    DoorInfo.SetStr(di::lastDate, "12-20-26");
    for (uint8_t page = 1; page <= 9; ++page) {
        ShowBarPage(page);
        const BarRows rows = BarPageRows(page);
        for (const std::string& r : {rows.row1, rows.row2}) {
            // Carets are left out of the width because they print nothing. Their number has to be
            // even, or the row would end with the colours swapped and pass that on to the next
            // one.
            const auto printed = r.size() - static_cast<size_t>(std::count(r.begin(), r.end(), '^'));
            EXPECT_LE(printed, 80u) << "page " << int(page) << ": " << r;
            EXPECT_EQ(std::count(r.begin(), r.end(), '^') % 2, 0) << "page " << int(page) << ": " << r;
        }
        EXPECT_EQ(Row(3), "") << "page " << int(page) << " spilled below the bar";
    }
    // The loop ended on page 9, so that page is still on the screen here.
    EXPECT_EQ(Row(2), " \xC4\xC4[ Using Vornix Version 2.66 ]\xC4\xC4");
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(AttrAt(1, 1), Plain) << "page 9's first row is a plain bar row";
}

TEST_F(StatusBarTest, ControlBytesInTheRecordStayOnTheBar) {
    // Bar text is put on the screen as glyphs: the six bytes fill six cells, the CR and LF do not
    // move on to row 3 and the BEL makes no sound.
    DoorInfo.SetStr(di::userName, "A\r\nB\x07\x08");
    ShowBarPage(1);
    EXPECT_EQ(Cells(8, 1, 6), "A\r\nB\x07\x08");
    EXPECT_EQ(Row(3), "");
    EXPECT_TRUE(sound->bells.empty());
}

TEST_F(StatusBarTest, TheBarTakesTwoRowsAndTheCursorKeepsItsPlace) {
    GotoXY(5, 10);
    WriteText("door");
    ShowBarPage(1);
    EXPECT_EQ(WindowTop(), 3);
    EXPECT_EQ(CursorScreenRow(), 10);
    // The cursor stays in its screen cell while the window moves down two rows, so screen row 10
    // reads as window row 10 - 2 = 8.
    EXPECT_EQ(crt::WhereX(), 9);
    EXPECT_EQ(crt::WhereY(), 8);
    EXPECT_EQ(Row(10), "    door");
    WriteText(std::string{Esc} + "[HX");
    EXPECT_EQ(Row(3), "X") << "the caller's row 1 is the first row under the bar";

    ShowBarPage(10);
    EXPECT_EQ(WindowTop(), 1);
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(AttrAt(1, 1), 0x07) << "cleared in the door's colour";
    EXPECT_EQ(CursorScreenRow(), 3);
    EXPECT_FALSE(Bar().barOn);
    EXPECT_EQ(Bar().barPage, 1) << "F10 leaves the page selected";
}

TEST_F(StatusBarTest, ACursorOnTheBarsRowsGoesToTheWindowsFirstRow) {
    // Row 2 is about to be covered by the bar, so the cursor moves down to row 3 and keeps its
    // column.
    GotoXY(7, 2);
    ShowBarPage(5);
    EXPECT_EQ(CursorScreenRow(), 3);
    EXPECT_EQ(crt::WhereX(), 7);
}

TEST_F(StatusBarTest, RemovingABarThatIsOffChangesNothing) {
    WriteText("hello");
    // With no bar on the screen, rows 1 and 2 belong to the door, and clearing them would lose its
    // text.
    ShowBarPage(10);
    EXPECT_EQ(Row(1), "hello");
    EXPECT_EQ(WindowTop(), 1);
    EXPECT_EQ(crt::WhereX(), 6);
    // Page numbers on either side of 1 to 10 are ignored.
    ShowBarPage(0);
    ShowBarPage(11);
    EXPECT_EQ(Row(1), "hello");
    EXPECT_FALSE(Bar().barOn);
}

TEST_F(StatusBarTest, WriteBarTextOutsideTheBarIsIgnored) {
    ShowBarPage(5);
    const std::string row1 = Row(1), row2 = Row(2);
    // Each pair is one step outside the bar: columns 0 and 81, then rows 0 and 3.
    for (auto [column, row] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 3}})
        WriteBarText(15, 1, static_cast<uint8_t>(column), static_cast<uint8_t>(row), "X");
    EXPECT_EQ(Row(1), row1);
    EXPECT_EQ(Row(2), row2);
    EXPECT_EQ(Row(3), "");
    // X and Y take columns 79 and 80; Z is dropped and does not wrap to the start of row 2.
    WriteBarText(15, 1, 79, 1, "XYZ");
    EXPECT_EQ(Cells(79, 1, 2), "XY") << "cut at the right edge";
    EXPECT_EQ(Cells(1, 2, 1), " ");
}

TEST_F(StatusBarTest, ShiftEndOnAVgaSwitchesTo50RowsAndBackRedrawingThePage) {
    ShowBarPage(2);
    WriteText("before");
    ToggleScreenLines();
    EXPECT_EQ(crt::ScreenRows(), 50);
    EXPECT_TRUE(Bar().tallScreen);
    EXPECT_EQ(Cells(1, 1, 10), " LvL [ 20]") << "the page is drawn again";
    EXPECT_EQ(WindowTop(), 3);
    EXPECT_EQ(WindowBottom(), 50);
    EXPECT_EQ(Row(3), "") << "a cleared screen";
    WriteText("after");
    EXPECT_EQ(Row(3), "after") << "the door's output starts again in row 3";

    ToggleScreenLines();
    EXPECT_EQ(crt::ScreenRows(), 25);
    EXPECT_FALSE(Bar().tallScreen);
    EXPECT_EQ(Cells(1, 2, 10), " Min [  3]");
    EXPECT_EQ(WindowTop(), 3);
    EXPECT_EQ(WindowBottom(), 25);
}

TEST_F(StatusBarTest, TheRowSwitchDependsOnTheAdapter) {
    struct Case {
        pc::Adapter adapter;
        bool ega;
        uint8_t tallRows;
    };
    for (const Case c : {Case{pc::Adapter::Vga, true, 50}, Case{pc::Adapter::Ega, true, 43},
                         Case{pc::Adapter::Cga, false, 25}, Case{pc::Adapter::Mono, false, 25}}) {
        SCOPED_TRACE(static_cast<int>(c.adapter));
        Session.monoDisplay = c.adapter == pc::Adapter::Mono;
        machine->Get<pc::Video>().ChangeAdapter(c.adapter);
        crt::TextMode(Session.monoDisplay ? crt::Mono : crt::CO80);
        // TextMode was called directly, so the flag has to be put back in step with the 25-row
        // screen before the next toggle.
        Bar().tallScreen = false;
        EXPECT_EQ(EgaPresent(), c.ega);
        ToggleScreenLines();
        EXPECT_EQ(crt::ScreenRows(), c.tallRows);
        EXPECT_EQ(Bar().tallScreen, c.ega);
        // Only the low byte is compared, as that is where the mode number is.
        EXPECT_EQ(crt::LastMode() & 0xFF, Session.monoDisplay ? crt::Mono : crt::CO80);
        ToggleScreenLines();
        EXPECT_EQ(crt::ScreenRows(), 25);
        EXPECT_EQ(WindowTop(), 1) << "with the bar off the window is the whole screen";
    }
}

TEST_F(StatusBarTest, TheModeSwitchKeepsTheTextAttribute) {
    crt::SetTextAttr(0x1E);
    ToggleScreenLines();
    EXPECT_EQ(crt::TextAttr(), 0x1E);
}

TEST_F(StatusBarTest, OnAMonochromeConsoleTheVipMarkBlinksWhiteOnBlack) {
    machine->Get<pc::Video>().ChangeAdapter(pc::Adapter::Mono);
    crt::TextMode(crt::Mono);
    Session.monoDisplay = true;
    Session.BarBackground = 15;
    Session.BarTextColor = 0;
    Session.BarHighlightColor = 0;
    DoorInfo.SetNum(di::vip, 1);
    ShowBarPage(1);
    // 0x8F is the blink bit 0x80 plus white, 0x0F, on black.
    EXPECT_EQ(AttrAt(78, 1), 0x8F);
    EXPECT_EQ(AttrAt(77, 1), 0x70) << "the bar itself is black on light grey";
}

TEST_F(StatusBarTest, MonochromeColoursAreMappedForEveryBackground) {
    Session.monoDisplay = true;
    ShowBarPage(5);
    struct Case {
        uint8_t fg, bg, attr;
    };
    // On background 7 the result is black on light grey, 0x70, and blink is kept except for a
    // black foreground. In the other cases the background turns black, colours below 8 become 7,
    // those from 8 up become 15, and blink is kept: 0x83 gives 0x87 and 0x8A gives 0x8F.
    for (const Case c : {Case{4, 7, 0x70}, Case{0x8C, 7, 0xF0}, Case{0x80, 7, 0x70}, Case{3, 15, 0x07},
                         Case{12, 1, 0x0F}, Case{0x83, 15, 0x87}, Case{0x8A, 15, 0x8F}, Case{7, 15, 0x07},
                         Case{15, 15, 0x0F}}) {
        WriteBarText(c.fg, c.bg, 40, 1, "M");
        EXPECT_EQ(AttrAt(40, 1), c.attr) << int(c.fg) << " on " << int(c.bg);
    }
}

}  // namespace
}  // namespace session
