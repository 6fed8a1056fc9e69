// Text, cursor moves and malformed sequences on a blank full-screen window.
#include <map>

#include "ansi_fixture.h"

namespace screen::test {
namespace {

// Expected result on a blank 80x25 screen. The rows are sparse: a row missing from the map is
// checked to be blank, so stray output anywhere fails the case.
struct Case {
    const char* what;
    std::string input;
    Pos cursor;                       // window-relative, afterwards
    std::map<int, std::string> rows;  // screen row -> text; rows not named stay blank
};

// Row drops trailing blanks but keeps leading ones, so text that starts at column n needs n - 1
// spaces before it.
std::string Spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Most moves end with an X, so the cursor is expected one column past the place reached. Relative
// moves depend on the sum: 20 + 99 = 119 is outside the window and ignored, but 10 + 250 = 260
// exceeds 255 and goes to the last row. Columns behave alike: 5 + 250 = 255 is ignored, 5 + 251 =
// 256 goes to column 80. In ESC[5;257H the column is 257 - 256 = 1. With 000005 the first five
// digits give 0, hence row 1. In the sixth-parameter case the ten characters end at 5, and the ;
// after it is not shown.
const Case Cases[] = {
    {"text advances the cursor", "AB", {3, 1}, {{1, "AB"}}},
    {"CR LF starts the next row", "AB\r\nC", {2, 2}, {{1, "AB"}, {2, "C"}}},
    {"LF alone keeps the column", "AB\nC", {4, 2}, {{1, "AB"}, {2, "  C"}}},
    {"FF clears the window and homes the cursor", "AB\fC", {2, 1}, {{1, "C"}}},
    {"BS moves one column left", "AB\bC", {3, 1}, {{1, "AC"}}},
    {"a full row wraps to column 1 of the next", std::string(83, 'x'), {4, 2},
     {{1, std::string(80, 'x')}, {2, "xxx"}}},
    {"ESC[10;20H goes to column 20, row 10", "\033[10;20HX", {21, 10}, {{10, Spaces(19) + "X"}}},
    {"ESC[10;20f is the same as H", "\033[10;20fX", {21, 10}, {{10, Spaces(19) + "X"}}},
    {"ESC[H goes home", "\033[5;5H\033[HX", {2, 1}, {{1, "X"}}},
    {"ESC[;H goes home", "\033[5;5H\033[;HX", {2, 1}, {{1, "X"}}},
    {"row 0 and column 0 count as 1", "\033[5;5H\033[0;0HX", {2, 1}, {{1, "X"}}},
    {"a column above 255 keeps its low byte", "\033[5;257HX", {2, 5}, {{5, "X"}}},
    {"a column beyond the window is ignored", "\033[3;3H\033[5;81HX", {4, 3}, {{3, "  X"}}},
    {"a row beyond the window is ignored", "\033[3;3H\033[26;1HX", {4, 3}, {{3, "  X"}}},
    {"ESC[A and ESC[0A each move up one row", "\033[10;5H\033[A\033[0AX", {6, 8}, {{8, "    X"}}},
    {"ESC[3B moves down three rows", "\033[10;5H\033[3BX", {6, 13}, {{13, "    X"}}},
    {"ESC[99B near the bottom leaves the cursor", "\033[20;5H\033[99BX", {6, 20}, {{20, "    X"}}},
    {"ESC[99A stops at row 1", "\033[20;5H\033[99AX", {6, 1}, {{1, "    X"}}},
    {"ESC[5C moves right five columns", "\033[1;5H\033[5CX", {11, 1}, {{1, Spaces(9) + "X"}}},
    {"ESC[99C past the right edge leaves the cursor", "\033[1;5H\033[99CX", {6, 1}, {{1, "    X"}}},
    {"ESC[99D goes to column 1", "\033[1;50H\033[99DX", {2, 1}, {{1, "X"}}},
    {"ESC[250B from row 10 goes down to the last row", "\033[10;5H\033[250BX", {6, 25}, {{25, "    X"}}},
    {"ESC[32767B goes down to the last row", "\033[10;5H\033[32767BX", {6, 25}, {{25, "    X"}}},
    {"ESC[251C from column 5 goes to the last column", "\033[1;5H\033[251CX", {1, 2}, {{1, Spaces(79) + "X"}}},
    {"ESC[250C from column 5 is beyond the window and ignored", "\033[1;5H\033[250CX", {6, 1}, {{1, "    X"}}},
    {"ESC[300A and ESC[300D stop at row and column 1", "\033[10;5H\033[300A\033[300DX", {2, 1}, {{1, "X"}}},
    {"ESC[s and ESC[u return to the saved place", "\033[5;10Hab\033[s\r\ncd\033[uX", {13, 5},
     {{5, Spaces(9) + "abX"}, {6, "cd"}}},
    {"ESC[u with nothing saved goes home", "\033[5;5H\033[uX", {2, 1}, {{1, "X"}}},
    {"ESC[5n is shown as text without the ESC", "\033[5n", {4, 1}, {{1, "[5n"}}},
    {"ESC ( shows only the (", "\033(", {2, 1}, {{1, "("}}},
    {"ESC ESC shows the second ESC, then text", "\033\033[5n", {5, 1}, {{1, "\033[5n"}}},
    {"a sixth parameter shows ten characters, then the rest as text", "\033[1;2;3;4;5;6m", {13, 1},
     {{1, "[1;2;3;4;56m"}}},
    {"a doubled ; shows the sequence so far, then the rest as text", "\033[1;;2H", {7, 1}, {{1, "[1;;2H"}}},
    {"private-mode marks and modes have no effect", "\033[?7h\033[=3h", {1, 1}, {}},
    {"only five digits of a parameter count", "\033[000005;3HX", {4, 1}, {{1, "  X"}}},
    {"an unknown final shows at most ten characters", "\033[12345;12345z", {11, 1}, {{1, "[12345;123"}}},
    {"an ESC inside a sequence is its unknown final", "\033[5\033[2J", {7, 1}, {{1, "[5\033[2J"}}},
    {"FF inside an unknown sequence still clears the window", "AB\033[5\fC", {2, 1}, {{1, "C"}}},
};

TEST(AnsiSequences, DrawWhatTheSequenceMeans) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + Show(c.input));
        AnsiFixture f;
        AnsiWriteStr(c.input);
        EXPECT_EQ(f.Cursor(), c.cursor);
        // No case completes a colour sequence, so the attribute must stay at its start value, even
        // where an m is printed as text.
        EXPECT_EQ(pc::crt::TextAttr(), 0x07);
        for (int y = 1; y <= 25; ++y) {
            const auto it = c.rows.find(y);
            EXPECT_EQ(f.Row(y), it == c.rows.end() ? "" : it->second) << "row " << y;
        }
        // Each input ends outside a sequence, so a parser still waiting here would swallow the
        // text that follows.
        EXPECT_EQ(Ansi().parser.state, Ground);
    }
}

TEST(AnsiSequences, MeanTheSameHoweverSplit) {
    // A new fixture already has the blank screen these cases start from, so the setup has nothing
    // to do.
    for (const Case& c : Cases) ExpectSameHoweverSplit([](AnsiFixture&) {}, c.input);
}

TEST(AnsiSequences, ASequenceLeftOpenWaitsForItsEnd) {
    AnsiFixture f;
    // The digits of one parameter may arrive in different writes: the 1 kept here and the 0 of the
    // next write make row 10. Until the final byte comes, nothing is drawn.
    AnsiWriteStr("\033[1");
    EXPECT_EQ(Ansi().parser.state, Digits);
    EXPECT_EQ(f.Row(1), "");
    AnsiWriteStr("0;20H");
    EXPECT_EQ(f.Cursor(), (Pos{20, 10}));
}

TEST(AnsiSequences, ResetDropsTheSequenceInProgressButKeepsColourAndSavedPlace) {
    AnsiFixture f;
    // Leaves bold red, 4 plus intensity 8 or 0x0C, a saved place at column 4, row 3, and an
    // unfinished ESC[5. After the reset the A must be plain text at the cursor, not the final byte
    // of that sequence.
    AnsiWriteStr("\033[1;31m\033[3;4H\033[s\033[5");
    AnsiReset();
    AnsiWriteStr("A");
    EXPECT_EQ(f.Row(3), "   A");
    EXPECT_EQ(f.AttrAt(4, 3), 0x0C);
    EXPECT_TRUE(Ansi().bold);
    EXPECT_EQ(Ansi().savedColumn, 4);
    EXPECT_EQ(Ansi().savedRow, 3);
    const AnsiParser& p = Ansi().parser;
    EXPECT_EQ(p.state, Ground);
    EXPECT_EQ(p.pendingCount, 0);
    // The count starts at 1, not 0, even with no parameter read yet.
    EXPECT_EQ(p.paramCount, 1);
}

TEST(AnsiSequences, TextTakesTheCurrentAttribute) {
    AnsiFixture f;
    pc::crt::SetTextAttr(0x1E);
    AnsiWriteStr("hi\033[5n");
    // Two letters plus the three characters of the unknown sequence, shown as [5n, make five
    // columns. Sequences shown as text must take the attribute just as ordinary text does.
    for (int x = 1; x <= 5; ++x) EXPECT_EQ(f.AttrAt(x, 1), 0x1E) << "column " << x;
}

TEST(AnsiSequences, HoldLastColumnLeavesTheCursorOnTheLastCharacter) {
    struct HoldCase {
        const char* what;
        bool hold;
        std::string input;
        Pos cursor;
    };
    // Without the flag, b in column 80 wraps to column 1 of row 4. With it the wrap is taken back:
    // in yz the z replaces the y, and after a scroll the cursor follows its character from row 25
    // up to row 24.
    const HoldCase cases[] = {
        {"off: the cursor wraps", false, "\033[3;79Hab", {1, 4}},
        {"on: the cursor stays on the last column", true, "\033[3;79Hab", {80, 3}},
        {"on, last row: the window scrolls and the cursor stays on the character", true, "\033[25;80Hz", {80, 24}},
        {"on: CR in the last column still returns", true, "\033[3;80H\r", {1, 3}},
        {"on: the next character overwrites the last column", true, "\033[3;80Hyz", {80, 3}},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.what);
        AnsiFixture f;
        Ansi().AnsiHoldLastColumn = c.hold;
        AnsiWriteStr(c.input);
        EXPECT_EQ(f.Cursor(), c.cursor);
    }
    // The cursor alone does not prove the scroll, so this run checks that the z itself moved up to
    // row 24 and left a blank last row.
    AnsiFixture f;
    Ansi().AnsiHoldLastColumn = true;
    AnsiWriteStr("\033[25;80Hz");
    EXPECT_EQ(f.CharAt(80, 24), 'z');
    EXPECT_EQ(f.Row(25), "");
}

TEST(AnsiSequences, ModeCommandsSetTheTextModeOnlyWhenNotIgnored) {
    struct ModeCase {
        bool ignore;
        std::string input;
        int mode, columns, screenWidth;
    };
    // The final h and l both set the mode: ESC[0l gives mode 0 and ESC[3l gives mode 3. Modes 0
    // and 1 have 40 columns, 2 and 3 have 80. When modes are ignored, the mode 3 of a new machine
    // stays.
    const ModeCase cases[] = {
        {true, "\033[1h", 3, 80, 80},          {false, "\033[0l", 0, 40, 40},
        {false, "\033[1h", 1, 40, 40},         {false, "\033[2h", 2, 80, 80},
        {false, "\033[1h\033[3l", 3, 80, 80}, {false, "\033[7h", 3, 80, 80},
        {false, "\033[h", 1, 40, 40},  // an empty parameter is 1
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(Show(c.input) + (c.ignore ? " ignored" : " obeyed"));
        AnsiFixture f;
        Ansi().AnsiIgnoreModes = c.ignore;
        AnsiWriteStr(c.input);
        EXPECT_EQ(f.video.Mode(), c.mode);
        EXPECT_EQ(f.video.Columns(), c.columns);
        EXPECT_EQ(Ansi().AnsiScreenWidth, c.screenWidth);
    }
    AnsiFixture f;
    Ansi().AnsiIgnoreModes = false;
    AnsiWriteStr("\033[1h");
    // Must come after the mode change, because Fill takes the number of columns from the current
    // mode. ESC[1K at column 5 then leaves 40 - 5 = 35 dots.
    f.Fill('.');
    AnsiWriteStr("\033[3;5H\033[1K\033[4;5H\033[2K");
    EXPECT_EQ(f.Row(3), "     " + std::string(35, '.')) << "the last column of 40 is the row's end";
    EXPECT_EQ(f.Row(4), "");
}

// Ansi() finds the interpreter of the current machine: the innermost live fixture, and the outer
// one again once that is destroyed. Each fixture here leaves a sequence open, so shared state
// would show up as a wrong parser state.
TEST(AnsiSequences, EachMachineHasItsOwnInterpreter) {
    AnsiFixture outer;
    AnsiWriteStr("\033[1m\033[2");
    {
        AnsiFixture inner;
        EXPECT_FALSE(Ansi().bold);
        EXPECT_EQ(Ansi().parser.state, Ground);
        AnsiWriteStr("\033[5");
    }
    EXPECT_TRUE(Ansi().bold) << "the outer machine's interpreter again";
    EXPECT_EQ(Ansi().parser.state, Digits);
    // Must start in Ground although the inner machine ended in the middle of ESC[5.
    AnsiFixture next;  // a new machine where the inner one was
    EXPECT_EQ(Ansi().parser.state, Ground);
}

}  // namespace
}  // namespace screen::test
