// The interpreter inside a text window: below the two-row status bar, above
// other rows, between side margins, and in 43/50-row mode. Cells outside the
// window are filled with 'O' and must stay so; rows are window-relative.
#include "ansi_fixture.h"

namespace screen::test {
namespace {

struct Rect {
    int x1, y1, x2, y2;  // whole-screen, 1-based, inclusive
};

struct Rows {
    int first, last;  // window-relative
    std::string text;  // the window's columns, trailing blanks dropped
};

struct Case {
    const char* what;
    // Also sets the number of rows the test expects: 50 when true, otherwise 25.
    bool tall;  // 8x8 font: 50 rows on the VGA
    Rect window;
    std::string input;
    Pos cursor;
    std::vector<Rows> window_rows;  // covers every row of the window
};

// Sizes, since the cases count from the window's corner: Bar has 23 rows, Short 18, Bar50 48, and
// Narrow is 60 - 10 + 1 = 51 columns by 20 - 5 + 1 = 16 rows.
constexpr Rect Bar{1, 3, 80, 25}, Short{1, 3, 80, 20}, Narrow{10, 5, 60, 20}, Full50{1, 1, 80, 50},
    Bar50{1, 3, 80, 50};

std::string Dots(int n) { return std::string(static_cast<size_t>(n), '.'); }
std::string Spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Limits come from the window, not the screen: in Narrow column 52 is outside, so the move is
// ignored and the X lands at the earlier place. The exception is ESC[0J, which stops at window row
// 25 in a taller window; under the bar that is screen row 27, and window rows 26 to 48 keep their
// dots. Started below row 25 it clears only the rest of the cursor's row, as on rows 30 and 40. A
// line feed on the last row of Bar moves the A from row 23 to 22.
const Case Cases[] = {
    {"row 1 is the first row under the bar", false, Bar, "\033[1;1HX", {2, 1},
     {{1, 1, "X" + Dots(79)}, {2, 23, Dots(80)}}},
    {"a row past the window's last is ignored", false, Bar, "\033[5;5H\033[24;1HX", {6, 5},
     {{1, 4, Dots(80)}, {5, 5, Dots(4) + "X" + Dots(75)}, {6, 23, Dots(80)}}},
    {"ESC[2J clears only the window", false, Bar, "\033[2J", {1, 1}, {{1, 23, ""}}},
    {"ESC[0J erases to the window's bottom", false, Bar, "\033[20;1H\033[0J", {1, 20},
     {{1, 19, Dots(80)}, {20, 23, ""}}},
    {"ESC[1J erases from the window's top", false, Bar, "\033[2;5H\033[1J", {5, 2},
     {{1, 1, ""}, {2, 2, Spaces(5) + Dots(75)}, {3, 23, Dots(80)}}},
    {"a line feed on the last row scrolls the window, not the bar", false, Bar, "\033[23;1HA\n", {2, 23},
     {{1, 21, Dots(80)}, {22, 22, "A" + Dots(79)}, {23, 23, ""}}},
    {"text past the window's last cell scrolls the window", false, Bar, "\033[23;80HXY", {2, 23},
     {{1, 21, Dots(80)}, {22, 22, Dots(79) + "X"}, {23, 23, "Y"}}},
    {"ESC[0J on the window's last row under the bar", false, Bar, "\033[23;10H\033[0J", {10, 23},
     {{1, 22, Dots(80)}, {23, 23, Dots(9)}}},
    {"ESC[0J stops at the bottom of a short window", false, Short, "\033[0J", {1, 1}, {{1, 18, ""}}},
    {"ESC[0J on a short window's last row", false, Short, "\033[18;10H\033[0J", {10, 18},
     {{1, 17, Dots(80)}, {18, 18, Dots(9)}}},
    {"ESC[99B in a short window leaves the cursor", false, Short, "\033[10;1H\033[99B", {1, 10},
     {{1, 18, Dots(80)}}},
    {"a line feed at the bottom of a short window leaves the rows below", false, Short, "\033[18;1H\n", {1, 18},
     {{1, 17, Dots(80)}, {18, 18, ""}}},
    {"ESC[2K erases the row between the window's edges", false, Narrow, "\033[3;3H\033[2K", {3, 3},
     {{1, 2, Dots(51)}, {3, 3, ""}, {4, 16, Dots(51)}}},
    {"ESC[1K in a narrow window", false, Narrow, "\033[3;10H\033[1K", {10, 3},
     {{1, 2, Dots(51)}, {3, 3, Spaces(10) + Dots(41)}, {4, 16, Dots(51)}}},
    {"ESC[0J in a narrow window", false, Narrow, "\033[8;20H\033[0J", {20, 8},
     {{1, 7, Dots(51)}, {8, 8, Dots(19)}, {9, 16, ""}}},
    {"a column past a narrow window's edge is ignored", false, Narrow, "\033[2;2H\033[1;52HX", {3, 2},
     {{1, 1, Dots(51)}, {2, 2, ".X" + Dots(49)}, {3, 16, Dots(51)}}},
    {"text wraps at a narrow window's edge", false, Narrow, "\033[1;50Habc", {2, 2},
     {{1, 1, Dots(49) + "ab"}, {2, 2, "c" + Dots(50)}, {3, 16, Dots(51)}}},
    {"in 50-row mode ESC[0J stops at row 25", true, Full50, "\033[5;10H\033[0J", {10, 5},
     {{1, 4, Dots(80)}, {5, 5, Dots(9)}, {6, 25, ""}, {26, 50, Dots(80)}}},
    {"in 50-row mode under the bar ESC[0J stops at row 25 of the window", true, Bar50, "\033[5;10H\033[0J", {10, 5},
     {{1, 4, Dots(80)}, {5, 5, Dots(9)}, {6, 25, ""}, {26, 48, Dots(80)}}},
    {"in 50-row mode ESC[0J on row 25", true, Full50, "\033[25;10H\033[0J", {10, 25},
     {{1, 24, Dots(80)}, {25, 25, Dots(9)}, {26, 50, Dots(80)}}},
    {"in 50-row mode ESC[0J below row 25 erases from the cursor on", true, Full50, "\033[30;10H\033[0J", {10, 30},
     {{1, 29, Dots(80)}, {30, 30, Dots(9)}, {31, 50, Dots(80)}}},
    {"in 50-row mode under the bar ESC[0J below row 25", true, Bar50, "\033[40;10H\033[0J", {10, 40},
     {{1, 39, Dots(80)}, {40, 40, Dots(9)}, {41, 48, Dots(80)}}},
    {"in 50-row mode ESC[250B goes down to the last row", true, Full50, "\033[10;1H\033[250BX", {2, 50},
     {{1, 49, Dots(80)}, {50, 50, "X" + Dots(79)}}},
    {"in 50-row mode ESC[2J clears every row", true, Full50, "\033[2J", {1, 1}, {{1, 50, ""}}},
    {"in 50-row mode rows past 25 are reached", true, Full50, "\033[40;1HX", {2, 40},
     {{1, 39, Dots(80)}, {40, 40, "X" + Dots(79)}, {41, 50, Dots(80)}}},
};

void WindowAmongOs(AnsiFixture& f, const Case& c) {
    // The mode comes first because Fill asks the video for its row count; filled earlier, the
    // additional rows of the 50-row screen would hold no O.
    if (c.tall) pc::crt::TextMode(pc::crt::CO80 + pc::crt::Font8x8);
    f.Fill('O');
    for (int y = c.window.y1; y <= c.window.y2; ++y)
        for (int x = c.window.x1; x <= c.window.x2; ++x) f.video.Cell(static_cast<uint8_t>(x - 1), static_cast<uint8_t>(y - 1))[0] = '.';
    // Comes last. From here on the cursor is window-relative and starts at the window's top left
    // corner, which the cases without a move of their own rely on, such as ESC[0J in the short
    // window.
    pc::crt::Window(static_cast<uint8_t>(c.window.x1), static_cast<uint8_t>(c.window.y1),
                    static_cast<uint8_t>(c.window.x2), static_cast<uint8_t>(c.window.y2));
}

// Reads window row 1 at screen row w.y1, so row 23 of Bar is 3 + 23 - 1 = 25. Only the window's
// columns are taken, which keeps the O cells beside a narrow window out of the text.
std::string WindowRow(AnsiFixture& f, const Rect& w, int row) {
    std::string s;
    for (int x = w.x1; x <= w.x2; ++x) s += static_cast<char>(f.CharAt(x, w.y1 + row - 1));
    // For a blank row find_last_not_of gives npos, and adding 1 wraps it to 0, so the whole string
    // is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

TEST(AnsiWindow, DrawsInsideTheWindowOnly) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + Show(c.input));
        AnsiFixture f;
        WindowAmongOs(f, c);
        // Stops the test if the font change did not take effect, because the later checks address
        // rows up to the window's bottom, as far as 50.
        ASSERT_EQ(f.video.Rows(), c.tall ? 50 : 25);
        AnsiWriteStr(c.input);
        EXPECT_EQ(f.Cursor(), c.cursor);
        for (const Rows& r : c.window_rows)
            for (int y = r.first; y <= r.last; ++y) EXPECT_EQ(WindowRow(f, c.window, y), r.text) << "window row " << y;
        // Changed cells are counted and reported once, since a scroll of the wrong area could
        // otherwise print thousands of failures for one case.
        int outsideChanged = 0;
        for (int y = 1; y <= f.video.Rows(); ++y)
            for (int x = 1; x <= 80; ++x) {
                const bool inside = x >= c.window.x1 && x <= c.window.x2 && y >= c.window.y1 && y <= c.window.y2;
                // The attribute is compared as well as the character, so a cell that was only
                // recoloured also counts as changed.
                if (!inside && (f.CharAt(x, y) != 'O' || f.AttrAt(x, y) != 0x07)) ++outsideChanged;
            }
        EXPECT_EQ(outsideChanged, 0) << "cells outside the window changed";
    }
}

TEST(AnsiWindow, MeansTheSameHoweverSplit) {
    // The setup chooses the mode and window anew for each fresh machine, and the input never does
    // so itself.
    for (const Case& c : Cases) ExpectSameHoweverSplit([&c](AnsiFixture& f) { WindowAmongOs(f, c); }, c.input);
}

TEST(AnsiWindow, ALineFeedScrollsInABlackRowEvenOnBlue) {
    AnsiFixture f;
    pc::crt::Window(1, 3, 80, 25);
    // Window row 23 is screen row 25. The line feed moves the text to row 24 and opens a new row
    // in 0x07: the foreground is kept, the blue background is not.
    AnsiWriteStr("\033[44m\033[23;1Hblue\n");
    EXPECT_EQ(pc::crt::TextAttr(), 0x17) << "the attribute is restored after the line feed";
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(f.AttrAt(x, 25), 0x07) << "column " << x;
    EXPECT_EQ(f.AttrAt(1, 24), 0x17);
    EXPECT_EQ(f.Row(24), "blue");
    AnsiWriteStr("x");
    // The line feed kept the column, so the x lands in column 5, right after the four letters of
    // the row above.
    EXPECT_EQ(f.AttrAt(5, 25), 0x17) << "text after the line feed is blue again";
}

TEST(AnsiWindow, ALineFeedDropsBlinkFromTheNewRowToo) {
    AnsiFixture f;
    // Blink, bold, yellow on red builds up as 0x87, 0x8F, 0x8E, 0xCE. The new row keeps only the
    // low nibble, 0x0E, and the current attribute stays 0xCE.
    AnsiWriteStr("\033[5;1;33;41m\033[25;1H\n");
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(f.AttrAt(x, 25), 0x0E) << "column " << x;
    EXPECT_EQ(pc::crt::TextAttr(), 0xCE);
}

TEST(AnsiWindow, RestoringAPlaceSavedOutsideTheNewWindowIsIgnored) {
    AnsiFixture f;
    AnsiWriteStr("\033[25;1H\033[s");
    pc::crt::Window(1, 3, 80, 25);  // the bar goes up: 23 rows are left
    // The saved row is 25 and the window now has 23, so ESC[u must leave the cursor where the move
    // before it put it, neither clamping to the last row nor going home.
    AnsiWriteStr("\033[5;5H\033[u");
    EXPECT_EQ(f.Cursor(), (Pos{5, 5}));
}

}  // namespace
}  // namespace screen::test
