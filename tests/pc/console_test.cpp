/*
 * Exercises the text console through its free functions and checks the outcome in video memory,
 * the cursor and the frontend's calls. Those functions take no machine: they act on the current
 * Machine, so a test needs a live one before its first call. The parameterized fixture owns a
 * machine with a recording frontend and reads cells back as text or attributes. The plain tests
 * build their own machines where the adapter, clock, interrupt vector or lifetime matters. Screen
 * and window coordinates start at 1, while video cells and the BIOS cursor start at 0.
 */
#include "pc/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/registers.h"
#include "pc/video.h"

namespace pc {
namespace {

// Counts what the console asks of the sysop's side.
struct RecordingFrontend final : Frontend {
    int bells = 0, presents = 0;
    std::vector<uint16_t> tones;
    void Present(const Machine&) override { ++presents; }
    void Bell() override { ++bells; }
    void Tone(uint16_t hz) override { tones.push_back(hz); }
};

// Every case runs twice: straight into video memory, and through INT 10h
// as with direct video switched off; the screen must come out the same.
struct ConsoleTest : ::testing::TestWithParam<bool> {
    ConsoleTest() {
        // The machine takes ownership of the frontend, so the raw pointer is taken before the move
        // and is usable while the machine keeps it.
        auto f = std::make_unique<RecordingFrontend>();
        frontend = f.get();
        m.SetFrontend(std::move(f));
        crt::SetDirectVideo(GetParam());
    }
    // The text of screen row y (1-based) from column x1 to x2.
    std::string Row(int y, int x1 = 1, int x2 = 80) {
        std::string s;
        for (int x = x1; x <= x2; ++x) s += static_cast<char>(v().Cell(uint8_t(x - 1), uint8_t(y - 1))[0]);
        return s;
    }
    uint8_t Attr(int x, int y) { return v().Cell(uint8_t(x - 1), uint8_t(y - 1))[1]; }
    Video& v() { return m.Get<Video>(); }
    // Fills the whole screen with one letter per row, A on row 1.
    void FillRows() {
        // Writes characters alone: attributes and the cursor stay as they were, so tests can still
        // expect 0x07 in cells the console did not touch. Row 25 gets 'Y'.
        for (uint8_t y = 0; y < 25; ++y)
            for (uint8_t x = 0; x < 80; ++x) v().Cell(x, y)[0] = static_cast<uint8_t>('A' + y);
    }

    Machine m{std::make_unique<TestClock>()};
    RecordingFrontend* frontend = nullptr;
};

INSTANTIATE_TEST_SUITE_P(DirectAndBios, ConsoleTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Direct" : "Bios"; });

TEST_P(ConsoleTest, WritesAtTheCursorInTheCurrentAttributeAndAdvances) {
    crt::GotoXY(5, 3);
    crt::SetTextAttr(0x1E);
    crt::WriteStr("Hi");
    EXPECT_EQ(Row(3, 5, 6), "Hi");
    EXPECT_EQ(Attr(5, 3), 0x1E);
    EXPECT_EQ(Attr(7, 3), 0x07);
    EXPECT_EQ(crt::WhereX(), 7);
    EXPECT_EQ(crt::WhereY(), 3);
    EXPECT_EQ(v().CursorX(), 6);  // the BIOS cursor follows
}

TEST_P(ConsoleTest, ControlCharactersStayInsideTheWindow) {
    // This window is 20 columns by 5 rows, so window position (5, 2) is screen column 15, row 7.
    crt::Window(11, 6, 30, 10);
    crt::GotoXY(5, 2);
    crt::WriteChar('\r');
    EXPECT_EQ(crt::WhereX(), 1);
    crt::WriteChar('\b');  // never left of the window's first column
    EXPECT_EQ(crt::WhereX(), 1);
    EXPECT_EQ(v().CursorX(), 10);
    crt::GotoXY(4, 2);
    crt::WriteChar('\n');  // down only
    EXPECT_EQ(crt::WhereX(), 4);
    EXPECT_EQ(crt::WhereY(), 3);
    crt::WriteChar('\b');
    EXPECT_EQ(crt::WhereX(), 3);
    EXPECT_EQ(Row(8, 11, 30), std::string(20, ' '));  // nothing drawn
}

TEST_P(ConsoleTest, BelRingsTheFrontendAndLeavesTheScreen) {
    crt::WriteChar(7);
    EXPECT_EQ(frontend->bells, 1);
    EXPECT_EQ(crt::WhereX(), 1);
    EXPECT_EQ(Row(1, 1, 1), " ");
}

TEST_P(ConsoleTest, WrapsAtTheWindowsRightEdgeToItsLeftEdge) {
    crt::Window(11, 6, 30, 10);
    crt::GotoXY(19, 1);
    crt::WriteStr("xyz");
    // Window columns 19 and 20 are screen columns 29 and 30, so 'x' and 'y' fit, column 31 stays
    // blank, and 'z' goes to window column 1 one row down.
    EXPECT_EQ(Row(6, 29, 31), "xy ");
    EXPECT_EQ(Row(7, 11, 11), "z");
    EXPECT_EQ(crt::WhereX(), 2);
    EXPECT_EQ(crt::WhereY(), 2);
}

TEST_P(ConsoleTest, LastCellOfTheWindowScrollsOnlyTheWindow) {
    FillRows();
    crt::Window(1, 3, 80, 25);  // a two-row bar above the window
    crt::SetTextAttr(0x1F);
    // The window is 23 rows high, so (80, 23) is the screen's last cell. Drawing there moves the
    // cursor past the window's end, which scrolls at once: '!' is drawn on row 25 and ends up on
    // row 24.
    crt::GotoXY(80, 23);
    crt::WriteChar('!');
    EXPECT_EQ(Row(1), std::string(80, 'A'));
    EXPECT_EQ(Row(2), std::string(80, 'B'));
    EXPECT_EQ(Row(3), std::string(80, 'D'));  // C scrolled out of the window
    EXPECT_EQ(Row(24, 1, 79), std::string(79, 'Y'));
    EXPECT_EQ(Row(24, 80, 80), "!");
    EXPECT_EQ(Row(25), std::string(80, ' '));
    EXPECT_EQ(Attr(1, 25), 0x1F);  // the new row is blank in the current attribute
    EXPECT_EQ(Attr(80, 25), 0x1F);
    EXPECT_EQ(crt::WhereX(), 1);
    EXPECT_EQ(crt::WhereY(), 23);
}

TEST_P(ConsoleTest, LineFeedOnTheLastRowScrollsANarrowWindowOnly) {
    FillRows();
    crt::Window(21, 11, 40, 15);
    crt::GotoXY(3, 5);
    crt::WriteChar('\n');
    // Columns 20 and 41 lie just outside the window, so they keep their own row's letter while the
    // 20 between them take the row below.
    EXPECT_EQ(Row(11, 20, 41), "K" + std::string(20, 'L') + "K");
    EXPECT_EQ(Row(15, 20, 41), "O" + std::string(20, ' ') + "O");
    EXPECT_EQ(Row(16), std::string(80, 'P'));
    EXPECT_EQ(crt::WhereX(), 3);
    EXPECT_EQ(crt::WhereY(), 5);
}

TEST_P(ConsoleTest, GotoXYOutsideTheWindowIsIgnored) {
    crt::Window(11, 6, 30, 10);
    crt::GotoXY(4, 3);
    struct Case {
        uint8_t x, y;
    };
    // 21 and 6 are one past the 20 by 5 window. The large values catch narrow arithmetic: 10 + 255
    // held in eight bits would be 9, which looks like a valid column.
    for (const Case c : {Case{0, 1}, {1, 0}, {21, 1}, {1, 6}, {255, 255}, {200, 2}}) {
        crt::GotoXY(c.x, c.y);
        EXPECT_EQ(crt::WhereX(), 4) << int(c.x) << "," << int(c.y);
        EXPECT_EQ(crt::WhereY(), 3) << int(c.x) << "," << int(c.y);
    }
    crt::GotoXY(20, 5);  // the window's last cell is inside
    EXPECT_EQ(v().CursorX(), 29);
    EXPECT_EQ(v().CursorY(), 9);
}

TEST_P(ConsoleTest, ClrEolStopsAtTheWindowsRightEdge) {
    FillRows();
    crt::Window(11, 6, 30, 10);
    crt::SetTextAttr(0x4F);
    crt::GotoXY(5, 2);
    crt::ClrEol();
    // Window (5, 2) is screen column 15 on row 7, and clearing through column 30 blanks 16 cells.
    // Columns 14 and 31 show both edges.
    EXPECT_EQ(Row(7, 14, 31), "G" + std::string(16, ' ') + "G");
    EXPECT_EQ(Attr(15, 7), 0x4F);
    EXPECT_EQ(Attr(31, 7), 0x07);
    EXPECT_EQ(crt::WhereX(), 5);  // the cursor stays
}

TEST_P(ConsoleTest, ClrScrBlanksTheWindowOnlyAndHomesTheCursor) {
    FillRows();
    crt::Window(11, 6, 30, 10);
    crt::SetTextAttr(0x20);
    crt::GotoXY(7, 4);
    crt::ClrScr();
    EXPECT_EQ(Row(5), std::string(80, 'E'));
    EXPECT_EQ(Row(6, 10, 31), "F" + std::string(20, ' ') + "F");
    EXPECT_EQ(Row(10, 10, 31), "J" + std::string(20, ' ') + "J");
    EXPECT_EQ(Row(11), std::string(80, 'K'));
    EXPECT_EQ(Attr(11, 6), 0x20);
    EXPECT_EQ(crt::WhereX(), 1);
    EXPECT_EQ(crt::WhereY(), 1);
    EXPECT_EQ(v().CursorX(), 10);
    EXPECT_EQ(v().CursorY(), 5);
}

TEST_P(ConsoleTest, WindowRejectsImpossibleRectangles) {
    crt::Window(11, 6, 30, 10);
    struct Case {
        uint8_t x1, y1, x2, y2;
    };
    // The cases are a zero column or row, a right or bottom edge off the screen, and left past
    // right or top past bottom. A refused call leaves the 20 by 5 window in force.
    for (const Case c : {Case{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {10, 1, 9, 25},
                         {1, 10, 80, 9}}) {
        crt::Window(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(crt::WindowWidth(), 20) << int(c.x1) << "," << int(c.y1) << "," << int(c.x2) << "," << int(c.y2);
        EXPECT_EQ(crt::WindowHeight(), 5);
    }
    crt::Window(1, 1, 80, 25);
    EXPECT_EQ(crt::WindowWidth(), 80);
    EXPECT_EQ(crt::WindowHeight(), 25);
}

TEST_P(ConsoleTest, WritingAtTheBiosCursorAboveTheWindowDrawsThere) {
    // A status bar drawn above the window places the cursor through the BIOS
    // and writes with the console; row 1 is not part of the window.
    crt::Window(1, 3, 80, 25);
    Registers r;
    // INT 10h function 02h sets the cursor from DH (row) and DL (column), both counted from 0 on
    // the whole screen, so a zero DX is the top left corner whatever the window is.
    r.setAh(0x02);
    r.dx = 0x0000;
    m.Intr(0x10, r);
    crt::WriteStr("bar");
    crt::ClrEol();
    EXPECT_EQ(Row(1, 1, 4), "bar ");
    EXPECT_EQ(Row(3, 1, 3), "   ");
}

TEST_P(ConsoleTest, EveryWriteIsPresentedAtTheNextIdle) {
    // The first idle shows whatever setup left pending, so the count taken after it is a steady
    // baseline.
    m.Idle(0);
    const int before = frontend->presents;
    m.Idle(0);
    EXPECT_EQ(frontend->presents, before);  // nothing changed, nothing shown
    crt::WriteChar('x');
    m.Idle(0);
    EXPECT_EQ(frontend->presents, before + 1);
    crt::GotoXY(10, 10);
    m.Idle(0);
    EXPECT_EQ(frontend->presents, before + 2);
}

TEST(Console, WithoutDirectVideoEveryCellGoesThroughTheBios) {
    Machine m(std::make_unique<TestClock>());
    int writes = 0;
    const Vector bios = m.GetIntVec(0x10);
    // Function 09h writes a character and attribute at the cursor. The wrapper counts those calls
    // and passes every request on to the saved vector, without which nothing would be drawn.
    m.SetIntVec(0x10, [&](Registers& r) {
        if (r.ah() == 0x09) ++writes;
        bios(r);
    });
    crt::WriteStr("ab");
    EXPECT_EQ(writes, 0);
    crt::SetDirectVideo(false);
    crt::WriteStr("cd");
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(m.Get<Video>().Cell(2, 0)[0], 'c');
}

// The adapter and mode are the inputs; the other fields are the expected results. lastMode differs
// from mode where the adapter cannot do what was asked.
struct ModeCase {
    Adapter adapter;
    uint16_t mode;
    uint8_t rows;
    uint16_t segment;
    uint16_t lastMode;
};

TEST(Console, TextModeSetsRowsPerAdapterAndResetsWindowAndAttribute) {
    // The 8x8 font gives 50 rows on VGA and 43 on EGA, while CGA drops the flag and stays at 25. A
    // colour request on the mono adapter becomes Mono.
    const ModeCase cases[] = {
        {Adapter::Vga, crt::CO80 + crt::Font8x8, 50, 0xB800, crt::CO80 + crt::Font8x8},
        {Adapter::Ega, crt::CO80 + crt::Font8x8, 43, 0xB800, crt::CO80 + crt::Font8x8},
        {Adapter::Cga, crt::CO80 + crt::Font8x8, 25, 0xB800, crt::CO80},
        {Adapter::Vga, crt::CO80, 25, 0xB800, crt::CO80},
        {Adapter::Vga, crt::Mono, 25, 0xB000, crt::Mono},
        {Adapter::Mono, crt::CO80, 25, 0xB000, crt::Mono},
        {Adapter::Mono, crt::Mono + crt::Font8x8, 25, 0xB000, crt::Mono},
    };
    for (const ModeCase& c : cases) {
        Machine m(std::make_unique<TestClock>());
        m.Get<Video>().ChangeAdapter(c.adapter);
        crt::Window(5, 5, 10, 10);
        crt::SetTextAttr(0x4E);
        crt::TextMode(c.mode);
        const std::string what = "adapter " + std::to_string(int(c.adapter)) + " mode " + std::to_string(c.mode);
        EXPECT_EQ(crt::ScreenRows(), c.rows) << what;
        EXPECT_EQ(m.Get<Video>().Segment(), c.segment) << what;
        EXPECT_EQ(crt::LastMode(), c.lastMode) << what;
        EXPECT_EQ(crt::WindowHeight(), c.rows) << what;
        EXPECT_EQ(crt::WindowWidth(), 80) << what;
        EXPECT_EQ(crt::TextAttr(), 0x07) << what;
        // The last row is reachable and writes land in that adapter's buffer.
        crt::GotoXY(79, c.rows);
        crt::WriteChar('Z');
        // Column 79 is used because a write in column 80 of the last row would scroll the letter
        // up. Two bytes per cell put it at 2 * (80 * 24 + 78) = 3996 on a 25-row screen.
        EXPECT_EQ(m.Peek(c.segment, static_cast<uint16_t>(2 * (80 * (c.rows - 1) + 78))), 'Z') << what;
    }
}

TEST(Console, FortyColumnModesWrapAtColumnForty) {
    Machine m(std::make_unique<TestClock>());
    crt::TextMode(crt::CO40);
    EXPECT_EQ(crt::WindowWidth(), 40);
    crt::GotoXY(40, 1);
    crt::WriteStr("ab");
    EXPECT_EQ(m.Peek(0xB800, 2 * 39), 'a');
    EXPECT_EQ(m.Peek(0xB800, 2 * 40), 'b');  // row 2, column 1
}

TEST(Console, DelayIdlesUntilTheTimeHasPassed) {
    auto clock = std::make_unique<TestClock>(1000);
    // The machine owns the clock after the move, so this pointer is the way to read it. Delay has
    // to advance it by exactly 150 ms, and a zero delay not at all.
    TestClock* c = clock.get();
    Machine m(std::move(clock));
    crt::Delay(150);
    EXPECT_EQ(c->LocalMs(), 1150);
    crt::Delay(0);
    EXPECT_EQ(c->LocalMs(), 1150);
}

TEST_P(ConsoleTest, SoundAndNoSoundDriveTheSpeakerAndTellTheFrontend) {
    crt::Sound(400);
    EXPECT_EQ(crt::Get().soundHz, 400);
    crt::Sound(300);
    crt::NoSound();
    EXPECT_EQ(crt::Get().soundHz, 0);
    EXPECT_EQ(frontend->tones, (std::vector<uint16_t>{400, 300, 0}));
    EXPECT_EQ(frontend->bells, 0);  // a tone is not the BIOS beep
}

TEST(Console, AFreshMachineHasAFreshConsole) {
    {
        Machine m(std::make_unique<TestClock>());
        crt::Window(5, 5, 10, 10);
        crt::SetTextAttr(0x1F);
    }
    Machine m(std::make_unique<TestClock>());
    EXPECT_EQ(crt::WindowWidth(), 80);
    EXPECT_EQ(crt::TextAttr(), 0x07);
    {
        // The newest machine is the current one while it lives. When it goes, the outer machine's
        // console is current again and still has its own attribute.
        Machine inner(std::make_unique<TestClock>());  // the current machine's console
        crt::SetTextAttr(0x2A);
    }
    EXPECT_EQ(crt::TextAttr(), 0x07);
}

}  // namespace
}  // namespace pc
