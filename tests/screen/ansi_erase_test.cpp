// Erase in display and erase in line, on a screen full of dots with the
// cursor at column 10, row 5.
#include "ansi_fixture.h"

namespace screen::test {
namespace {

// An inclusive run of screen rows that must all read the same. Row drops trailing blanks before
// the comparison, so a fully erased row is written as "".
struct Rows {
    int first, last;
    std::string text;
};

struct Case {
    const char* what;
    // Decides what K and J mean without a parameter: false makes them act like 2, true like 0. An
    // explicit parameter keeps its meaning either way.
    bool eraseDefaultZero;
    std::string input;
    Pos cursor;
    std::vector<Rows> screen;  // covers rows 1 to 25
};

const std::string Dots(80, '.');
// The cursor's own cell, column 10, is erased too, so dots remain in columns 1 to 9 only; Row
// drops the 71 blanks after them.
const std::string DotsBeforeCursor(9, '.');
// Erasing up to the cursor includes its cell: columns 1 to 10 are blank and 70 dots remain. Row
// keeps leading blanks, so they must be spelled out.
const std::string DotsFromCursorOn = std::string(10, ' ') + std::string(70, '.');

const Case Cases[] = {
    {"ESC[K erases the whole row", false, "\033[K", {10, 5}, {{1, 4, Dots}, {5, 5, ""}, {6, 25, Dots}}},
    {"ESC[0K erases from the cursor on", false, "\033[0K", {10, 5},
     {{1, 4, Dots}, {5, 5, DotsBeforeCursor}, {6, 25, Dots}}},
    {"ESC[1K erases up to and with the cursor", false, "\033[1K", {10, 5},
     {{1, 4, Dots}, {5, 5, DotsFromCursorOn}, {6, 25, Dots}}},
    {"ESC[2K erases the whole row", false, "\033[2K", {10, 5}, {{1, 4, Dots}, {5, 5, ""}, {6, 25, Dots}}},
    {"ESC[3K does nothing", false, "\033[3K", {10, 5}, {{1, 25, Dots}}},
    {"ESC[J clears the window and homes the cursor", false, "\033[J", {1, 1}, {{1, 25, ""}}},
    {"ESC[0J erases from the cursor to the end", false, "\033[0J", {10, 5},
     {{1, 4, Dots}, {5, 5, DotsBeforeCursor}, {6, 25, ""}}},
    {"ESC[1J erases from home up to and with the cursor", false, "\033[1J", {10, 5},
     {{1, 4, ""}, {5, 5, DotsFromCursorOn}, {6, 25, Dots}}},
    {"ESC[2J clears the window and homes the cursor", false, "\033[2J", {1, 1}, {{1, 25, ""}}},
    {"ESC[5J does nothing", false, "\033[5J", {10, 5}, {{1, 25, Dots}}},
    {"with the default zero, ESC[K erases from the cursor on", true, "\033[K", {10, 5},
     {{1, 4, Dots}, {5, 5, DotsBeforeCursor}, {6, 25, Dots}}},
    {"with the default zero, ESC[J erases from the cursor to the end", true, "\033[J", {10, 5},
     {{1, 4, Dots}, {5, 5, DotsBeforeCursor}, {6, 25, ""}}},
    {"with the default zero, ESC[2J still clears", true, "\033[2J", {1, 1}, {{1, 25, ""}}},
};

// GotoXY and Ansi() take no machine and act on the current one, so f must be the innermost live
// fixture when this runs.
void DotsWithCursorAt10x5(AnsiFixture& f, bool eraseDefaultZero) {
    f.Fill('.');
    pc::crt::GotoXY(10, 5);
    Ansi().AnsiEraseDefaultZero = eraseDefaultZero;
}

TEST(AnsiErase, ErasesTheNamedPart) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + Show(c.input));
        // A new machine for each case keeps the erase flag, the cursor and the erased cells of one
        // case out of the next.
        AnsiFixture f;
        DotsWithCursorAt10x5(f, c.eraseDefaultZero);
        AnsiWriteStr(c.input);
        EXPECT_EQ(f.Cursor(), c.cursor);
        for (const Rows& r : c.screen)
            for (int y = r.first; y <= r.last; ++y) EXPECT_EQ(f.Row(y), r.text) << "row " << y;
    }
}

TEST(AnsiErase, MeansTheSameHoweverSplit) {
    for (const Case& c : Cases)
        ExpectSameHoweverSplit([&c](AnsiFixture& f) { DotsWithCursorAt10x5(f, c.eraseDefaultZero); }, c.input);
}

TEST(AnsiErase, ErasedCellsTakeTheCurrentAttribute) {
    for (const char* erase : {"\033[1K", "\033[2K", "\033[0K"}) {
        SCOPED_TRACE(Show(erase));
        AnsiFixture f;
        DotsWithCursorAt10x5(f, false);
        AnsiWriteStr(std::string("\033[44m") + erase);
        for (int x = 1; x <= 80; ++x) {
            // Blank cells mark what was erased. After ESC[1K columns 1 to 10 must be 0x17, blue
            // behind light grey, while the dots from column 11 on keep the 0x07 that Fill gave
            // them.
            const bool erased = f.CharAt(x, 5) == ' ';
            EXPECT_EQ(f.AttrAt(x, 5), erased ? 0x17 : 0x07) << "column " << x;
        }
        EXPECT_EQ(f.AttrAt(10, 4), 0x07);
    }
}

// Blanking the bottom right cell by printing a space there would wrap and scroll. The blank row 25
// would then move up to row 24, so dots in row 24 and a cursor still at column 80 show that it did
// not.
TEST(AnsiErase, EraseUpToTheCursorInTheLastColumnNeverScrolls) {
    AnsiFixture f;
    f.Fill('.');
    pc::crt::GotoXY(80, 25);
    AnsiWriteStr("\033[1K");
    EXPECT_EQ(f.Row(25), "");
    EXPECT_EQ(f.Row(24), Dots);
    EXPECT_EQ(f.Cursor(), (Pos{80, 25}));
}

}  // namespace
}  // namespace screen::test
