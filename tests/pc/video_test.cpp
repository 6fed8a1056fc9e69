/*
 * Drives the text-mode video BIOS of the emulated machine, chiefly through interrupt 10h with the
 * registers a program would load, and checks the outcome from several sides: returned registers,
 * the BIOS data area, the text buffer and the state of Video. The fixture tests run on the adapter
 * a new machine starts with, each on a machine of its own. The adapter tests build their machines
 * themselves and switch the adapter before the first call where they need another one, since it
 * decides which functions answer, what mode 3 becomes and how many rows fit.
 */
#include "pc/video.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/registers.h"

namespace pc {
namespace {

struct VideoBios : ::testing::Test {
    Registers Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        Registers r;
        r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
        m.Intr(0x10, r);
        return r;
    }
    uint8_t Bda(uint16_t off) { return m.Peek(BiosDataSeg, off); }
    // Characters only, both ends included; the attribute is the second byte of each cell.
    std::string Row(uint8_t y, uint8_t x1, uint8_t x2) {
        std::string s;
        for (uint8_t x = x1; x <= x2; ++x) s += static_cast<char>(v().Cell(x, y)[0]);
        return s;
    }
    // Gives each row its own letter, row 0 'A', row 10 'K', row 24 'Y', so a test can tell where a
    // row ended up. Attributes are left alone.
    void FillRows() {
        for (uint8_t y = 0; y < v().Rows(); ++y)
            for (uint8_t x = 0; x < 80; ++x) v().Cell(x, y)[0] = static_cast<uint8_t>('A' + y % 26);
    }
    Video& v() { return m.Get<Video>(); }

    Machine m{std::make_unique<TestClock>()};
};

TEST_F(VideoBios, PowerOnIsColourText80x25WithTheDataAreaFilledIn) {
    EXPECT_EQ(Bda(bda::VideoMode), 3);
    EXPECT_EQ(m.PeekW(BiosDataSeg, bda::Columns), 80);
    EXPECT_EQ(Bda(bda::RowsMinus1), 24);
    EXPECT_EQ(m.PeekW(BiosDataSeg, bda::CrtcPort), 0x3D4);
    EXPECT_EQ(m.PeekW(BiosDataSeg, bda::CursorType), 0x0607);
    // Equipment bits 4 and 5 hold the initial video mode, 10b being 80x25 colour. The word at
    // B800:0000 below is a space (20h) followed by its attribute 07h, low byte first.
    EXPECT_EQ(m.PeekW(BiosDataSeg, bda::Equipment) & 0x30, 0x20);
    EXPECT_EQ(m.PeekW(0xB800, 0), 0x0720);
    const Registers r = Int10(0x0F00);
    EXPECT_EQ(r.al(), 3);
    EXPECT_EQ(r.ah(), 80);
    EXPECT_EQ(r.bh(), 0);
}

TEST_F(VideoBios, CursorPositionAndTypeRoundTrip) {
    // DH is the row and DL the column; the data area keeps the column in the lower byte.
    Int10(0x0200, 0, 0, 0x1734);  // row 23, column 52
    EXPECT_EQ(Bda(bda::CursorPos), 0x34);
    EXPECT_EQ(Bda(bda::CursorPos + 1), 0x17);
    Int10(0x0100, 0, 0x0407);
    Registers r = Int10(0x0300);
    EXPECT_EQ(r.dx, 0x1734);
    EXPECT_EQ(r.cx, 0x0407);
    EXPECT_EQ(m.PeekW(BiosDataSeg, bda::CursorType), 0x0407);
    // Another page keeps its own cursor and leaves page 0's alone.
    Int10(0x0200, 0x0100, 0, 0x0102);
    EXPECT_EQ(Int10(0x0300, 0x0100).dx, 0x0102);
    EXPECT_EQ(Int10(0x0300).dx, 0x1734);
}

TEST_F(VideoBios, StartLineBit5HidesTheCursor) {
    Int10(0x0100, 0, 0x2000);
    EXPECT_TRUE(v().CursorHidden());
    Int10(0x0100, 0, 0x0607);
    EXPECT_FALSE(v().CursorHidden());
    Int10(0x0100, 0, 0x0007);  // a block is visible
    EXPECT_FALSE(v().CursorHidden());
}

TEST_F(VideoBios, ScrollMovesTheRectangleOnlyAndBlanksWithTheGivenAttribute) {
    FillRows();
    // AL is the line count, BH the fill attribute, CH:CL and DH:DL the corners. Row 10 takes the
    // 'M's of row 12 in columns 5 to 10, rows 11 and 12 go blank there, and columns 4 and 11 keep
    // their letters.
    Int10(0x0602, 0x1E00, 0x0A05, 0x0C0A);  // up 2: rows 10-12, columns 5-10
    EXPECT_EQ(Row(10, 4, 11), "KMMMMMMK");
    EXPECT_EQ(Row(11, 4, 11), "L      L");
    EXPECT_EQ(Row(12, 4, 11), "M      M");
    EXPECT_EQ(Row(13, 0, 79), std::string(80, 'N'));
    EXPECT_EQ(v().Cell(5, 12)[1], 0x1E);
    FillRows();
    Int10(0x0701, 0x2000, 0x0A05, 0x0C0A);  // down 1
    EXPECT_EQ(Row(10, 4, 11), "K      K");
    EXPECT_EQ(Row(11, 4, 11), "LKKKKKKL");
    EXPECT_EQ(Row(12, 4, 11), "MLLLLLLM");
    EXPECT_EQ(v().Cell(5, 10)[1], 0x20);
}

TEST_F(VideoBios, ScrollByZeroOrMoreThanTheHeightClears) {
    // Zero lines up, nine lines in a window three rows high, and zero lines down: each blanks rows
    // 0 to 2, while row 3 with its 'D's lies outside.
    for (const uint16_t ax : {0x0600, 0x0609, 0x0700}) {
        FillRows();
        Int10(ax, 0x7000, 0x0000, 0x024F);
        EXPECT_EQ(Row(0, 0, 79), std::string(80, ' ')) << ax;
        EXPECT_EQ(Row(2, 0, 79), std::string(80, ' ')) << ax;
        EXPECT_EQ(Row(3, 0, 79), std::string(80, 'D')) << ax;
        EXPECT_EQ(v().Cell(79, 2)[1], 0x70) << ax;
    }
    FillRows();
    Int10(0x0601, 0x0700, 0x1800, 0xFFFF);  // a corner beyond the screen is clamped
    EXPECT_EQ(Row(24, 0, 79), std::string(80, ' '));
    EXPECT_EQ(Row(23, 0, 79), std::string(80, 'X'));
}

TEST_F(VideoBios, ReadAndWriteCharacterAndAttributeAtTheCursor) {
    Int10(0x0200, 0, 0, 0x024E);  // row 2, column 78
    Int10(0x0941, 0x004F, 4);     // four 'A's run on into the next row
    EXPECT_EQ(Row(2, 78, 79), "AA");
    EXPECT_EQ(Row(3, 0, 2), "AA ");
    EXPECT_EQ(v().Cell(0, 3)[1], 0x4F);
    EXPECT_EQ(Int10(0x0300).dx, 0x024E);  // the cursor does not move
    Int10(0x0A42, 0, 1);                  // character only
    const Registers r = Int10(0x0800);
    EXPECT_EQ(r.al(), 'B');
    EXPECT_EQ(r.ah(), 0x4F);
    Int10(0x0200, 0, 0, 0x184F);
    Int10(0x0943, 0x0007, 500);  // never past the page
    EXPECT_EQ(v().Cell(79, 24)[0], 'C');
}

TEST_F(VideoBios, TeletypeWrapsAndScrollsTheWholeScreen) {
    FillRows();
    Int10(0x0200, 0, 0, 0x184E);
    // Only this cell gets 17h, so finding it in the new bottom row shows where a scroll takes its
    // attribute from.
    v().Cell(79, 24)[1] = 0x17;
    Int10(0x0E31);
    Int10(0x0E32);  // last cell: the screen scrolls
    EXPECT_EQ(Row(23, 78, 79), "12");
    EXPECT_EQ(Row(24, 0, 79), std::string(80, ' '));
    EXPECT_EQ(v().Cell(0, 24)[1], 0x17);
    EXPECT_EQ(Row(0, 0, 0), "B");
    EXPECT_EQ(Int10(0x0300).dx, 0x1800);
    // In column 0 a carriage return has nowhere to go, and a backspace does not climb to the row
    // above.
    Int10(0x0E0D);
    Int10(0x0E08);
    EXPECT_EQ(Int10(0x0300).dx, 0x1800);
}

struct AdapterCase {
    Adapter adapter;
    bool egaInfo;       // 12h BL=10h answers (CX changes)
    bool vgaDcc;        // 1Ah answers 1Ah
    uint8_t tallRows;   // rows after 1112h
    uint8_t modeFor3;   // what a request for mode 3 gives
};

TEST(VideoAdapters, EachAdapterAnswersAsItsBiosWould) {
    const AdapterCase cases[] = {
        {Adapter::Vga, true, true, 50, 3},
        {Adapter::Ega, true, false, 43, 3},
        {Adapter::Cga, false, false, 25, 3},
        {Adapter::Mono, false, false, 25, 7},
    };
    for (const AdapterCase& c : cases) {
        Machine m(std::make_unique<TestClock>());
        Video& v = m.Get<Video>();
        v.ChangeAdapter(c.adapter);
        const std::string what = "adapter " + std::to_string(int(c.adapter));
        Registers r;
        // FFFFh in CX is a marker: an adapter without this function leaves it in place, and that
        // is how the absence is seen.
        r.ax = 0x1200, r.bx = 0x0010, r.cx = 0xFFFF;
        m.Intr(0x10, r);
        EXPECT_EQ(r.cx != 0xFFFF, c.egaInfo) << what;
        if (c.egaInfo) {
            EXPECT_EQ(r.bh(), 0) << what;  // colour
        }
        r = {};
        r.ax = 0x1A00;
        m.Intr(0x10, r);
        EXPECT_EQ(r.al() == 0x1A, c.vgaDcc) << what;
        if (c.vgaDcc) {
            EXPECT_EQ(r.bl(), 0x08) << what;
        }
        r = {};
        r.ax = 0x0003;
        m.Intr(0x10, r);
        EXPECT_EQ(v.Mode(), c.modeFor3) << what;
        r = {};
        // Loads the 8x8 font: 400 scan lines give 50 rows on a VGA, 350 give 43 on an EGA. The
        // other two adapters keep 25, and the data area holds one less than the row count.
        r.ax = 0x1112;
        m.Intr(0x10, r);
        EXPECT_EQ(v.Rows(), c.tallRows) << what;
        EXPECT_EQ(m.Peek(BiosDataSeg, bda::RowsMinus1), c.tallRows - 1) << what;
        r = {};
        r.ax = 0x1114;
        m.Intr(0x10, r);
        EXPECT_EQ(v.Rows(), 25) << what;
    }
}

TEST(VideoAdapters, MonochromeModeUsesTheB000Buffer) {
    for (const Adapter a : {Adapter::Mono, Adapter::Vga}) {
        Machine m(std::make_unique<TestClock>());
        Video& v = m.Get<Video>();
        v.ChangeAdapter(a);
        Registers r;
        r.ax = 0x0007;
        m.Intr(0x10, r);
        EXPECT_EQ(v.Mode(), 7);
        EXPECT_EQ(v.Segment(), 0xB000);
        EXPECT_EQ(m.PeekW(BiosDataSeg, bda::CrtcPort), 0x3B4);
        v.Cell(3, 1)[0] = 'M';
        // Row 1, column 3 with two bytes per cell: 2 * (80 + 3) = 166.
        EXPECT_EQ(m.Peek(0xB000, 2 * (80 + 3)), 'M');
        if (a == Adapter::Vga) {
            r = {};
            r.ax = 0x1A00;
            m.Intr(0x10, r);
            EXPECT_EQ(r.bl(), 0x07);  // VGA with a monochrome display
        }
    }
    Machine m(std::make_unique<TestClock>());
    m.Get<Video>().ChangeAdapter(Adapter::Mono);
    EXPECT_EQ(m.PeekW(BiosDataSeg, bda::Equipment) & 0x30, 0x30);
}

TEST(VideoAdapters, ModeSetClearsUnlessBit7AsksToKeepTheBuffer) {
    Machine m(std::make_unique<TestClock>());
    Video& v = m.Get<Video>();
    v.Cell(0, 0)[0] = 'k';
    v.SetCursor(5, 5);
    // 83h is mode 3 with bit 7 set: the 'k' survives, yet the cursor still goes home.
    v.SetMode(0x83);
    EXPECT_EQ(v.Cell(0, 0)[0], 'k');
    EXPECT_EQ(v.CursorX(), 0);
    v.SetMode(0x03);
    EXPECT_EQ(v.Cell(0, 0)[0], ' ');
    v.SetMode(0x13);  // a graphics mode we do not have: nothing changes
    EXPECT_EQ(v.Mode(), 3);
}

TEST(VideoAdapters, FontInformationReportsRowsAndCharacterHeight) {
    Machine m(std::make_unique<TestClock>());
    Registers r;
    r.ax = 0x1112;
    m.Intr(0x10, r);
    r = {};
    r.ax = 0x1130;
    m.Intr(0x10, r);
    // CX is the character height, DL the last row number: 50 rows give 49.
    EXPECT_EQ(r.cx, 8);
    EXPECT_EQ(r.dl(), 49);
}

}  // namespace
}  // namespace pc
