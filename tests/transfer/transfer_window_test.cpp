/*
 * Draws the transfer window on an emulated PC and reads the characters and attributes back from
 * video memory. The tests fill a TransferRecord and pass it to TransferWindowStatus, whose two
 * flags choose the action: true, false opens the window; false, false refreshes the values; false,
 * true closes it. A refresh needs an opened window, so the tests open first and then change the
 * record. The last two tests check the byte counts and the Esc key without a window.
 */
#include "transfer/transfer_window.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/comm_status.h"
#include "fake_port.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/video.h"
#include "session/session.h"

namespace transfer {
namespace {

namespace crt = pc::crt;

struct WindowTest : ::testing::Test {
    WindowTest() : machine(std::make_unique<pc::TestClock>(0)) {
        pc::InstallBios(machine);
        crt::TextMode(crt::CO80);
        port = testing::InstallFakePort();
        record.port = port;
        record.blockLength = 1024;
        record.blockOverhead = 20;
        record.fileName = "D:\\FILES\\README.TXT";
        // Background 15 shows up as 7 in the attributes expected below (70h and 74h): the high
        // nibble's top bit is left clear, as it would mean blinking in text mode.
        session::Session.BarTextColor = 0;
        session::Session.BarHighlightColor = 4;
        session::Session.BarBackground = 15;
    }

    // The text of a screen row (1-based), 80 characters.
    std::string Row(int row) {
        auto& v = machine.Get<pc::Video>();
        std::string s;
        // Cells are counted from 0 and hold the character in [0] and the attribute in [1]; rows
        // and columns in these tests count from 1, as crt does.
        for (uint8_t x = 0; x < 80; ++x) s += static_cast<char>(v.Cell(x, static_cast<uint8_t>(row - 1))[0]);
        return s;
    }
    uint8_t AttrAt(int column, int row) {
        return machine.Get<pc::Video>().Cell(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1))[1];
    }
    std::string At(int column, int row, size_t n) { return Row(row).substr(static_cast<size_t>(column - 1), n); }

    pc::Machine machine;
    testing::FakePort* port;
    TransferRecord record;
};

TEST_F(WindowTest, OpeningDrawsTheFrameInTheBarColoursAndClosingRestoresTheScreen) {
    // The transfer window opens at the top of the current crt window, so every row here is two
    // lower than in the tests that keep the full screen: the bar is in row 10, not 8.
    crt::Window(1, 3, 80, 25);  // the status bar is shown
    crt::SetTextAttr(0x1E);
    crt::ClrScr();
    crt::WriteStr("caller's screen");
    const std::string before = Row(3);
    const uint8_t x = crt::WhereX(), y = crt::WhereY();

    TransferWindowStatus(record, true, false);
    // 1 + 64 + 14 + 1 characters make up the 80 of the row.
    EXPECT_EQ(Row(3), " " + std::string(64, '\xC4') + "[DownLoading]-" + std::string(1, ' '));
    EXPECT_EQ(At(1, 4, 11), " FileName-:");
    EXPECT_EQ(At(1, 10, 3), " \xB3 ");
    EXPECT_EQ(At(4, 10, 74), std::string(74, '\xB1'));
    EXPECT_EQ(At(1, 12, 16), " " + std::string(7, '\xC4') + "[Vornix ");
    EXPECT_EQ(AttrAt(2, 3), 0x70);   // frame: black on light grey
    EXPECT_EQ(AttrAt(10, 12), 0x74); // the kit's name highlighted
    EXPECT_TRUE(machine.Get<pc::Video>().CursorHidden());

    TransferWindowStatus(record, false, true);
    // Closing must give back the text, the cursor's place and visibility, and the attribute, so
    // that the caller can go on writing where it stopped.
    EXPECT_EQ(Row(3), before);
    EXPECT_EQ(crt::WhereX(), x);
    EXPECT_EQ(crt::WhereY(), y);
    EXPECT_EQ(crt::TextAttr(), 0x1E);
    EXPECT_FALSE(machine.Get<pc::Video>().CursorHidden());
}

TEST_F(WindowTest, ValuesShowSizesTimeThroughputAndErrors) {
    TransferWindowStatus(record, true, false);
    record.fileSize = 200000;
    record.bytesTransferred = 100000;
    // Ticks come 18.2 to the second: 10920 / 18.2 = 600.
    record.elapsedTicks = 10920;  // 600 seconds
    record.totalErrors = 3;
    TransferWindowStatus(record, false, false);
    EXPECT_EQ(At(12, 2, 12), " README.TXT ");
    EXPECT_EQ(At(18, 5, 6), " 10:00");
    EXPECT_EQ(At(38, 4, 8), "  200000");
    EXPECT_EQ(At(38, 5, 8), "  100000");
    EXPECT_EQ(At(38, 6, 8), "  100000");
    EXPECT_EQ(At(69, 4, 5), "  166");  // 100000 / (10920 / 18.2) = 166.67
    EXPECT_EQ(At(69, 6, 5), "    3");
    // 166.67 cps of 11520 at 115200 8N1
    EXPECT_EQ(At(69, 5, 5), "    1");
    EXPECT_EQ(At(18, 6, 6), " 10:00");  // 100000 bytes to go at 166.67 cps
    // The whole file at 166.67 cps: 200000 bytes take 1200 seconds, which is also the time elapsed
    // plus the time to go.
    EXPECT_EQ(At(18, 4, 6), " 20:00");
    // Half of the file fills half of the bar's 74 cells.
    EXPECT_EQ(At(4, 8, 37), std::string(37, '\xDB'));
    EXPECT_EQ(At(41, 8, 37), std::string(37, '\xB1'));
    EXPECT_EQ(AttrAt(38, 4), 0x74);
}

TEST_F(WindowTest, FileNameFieldEndsAtTheRowsEndWhateverTheNameLength) {
    for (const std::string& name : {std::string(), std::string("A"), std::string("DATA.BIN"), std::string(40, 'N'),
                                   std::string(64, 'L')}) {
        SCOPED_TRACE(name.size());
        record.fileName = "D:\\FILES\\" + name;
        TransferWindowStatus(record, true, false);
        TransferWindowStatus(record, false, false);
        // The label takes 12 columns and the name with its padding 68. One space too many would
        // run into the row below, which is why that row is checked too.
        EXPECT_EQ(Row(2), " FileName-: " + name + std::string(68 - name.size(), ' '));
        EXPECT_EQ(Row(3), " " + std::string(78, '\xC4') + " ");  // the row below untouched
        TransferWindowStatus(record, false, true);
    }
}

TEST_F(WindowTest, FullSpeedShowsAHundredPercent) {
    TransferWindowStatus(record, true, false);
    record.fileSize = 1 << 20;
    record.bytesTransferred = 11520 * 10;
    // 115200 bytes in 182 / 18.2 = 10 seconds give 11520 cps, the full rate of the line.
    record.elapsedTicks = 182;  // ten seconds
    TransferWindowStatus(record, false, false);
    EXPECT_EQ(At(69, 4, 5), "11520");
    EXPECT_EQ(At(69, 5, 5), "  100");
}

// With size, count and time all zero, neither the rate, the percentage nor the bar may divide by
// them; the time to go has no value and shows dashes.
TEST_F(WindowTest, EmptyFileShowsZerosAndAnEmptyBar) {
    TransferWindowStatus(record, true, false);
    TransferWindowStatus(record, false, false);
    EXPECT_EQ(At(38, 4, 8), "       0");
    EXPECT_EQ(At(69, 5, 5), "    0");
    EXPECT_EQ(At(18, 6, 6), "  -:--");
    EXPECT_EQ(At(4, 8, 74), std::string(74, '\xB1'));
}

TEST_F(WindowTest, AResendFromEarlierRedrawsTheBarEmptyAndRefillsIt) {
    TransferWindowStatus(record, true, false);
    // 74000 bytes over 74 cells make 1000 bytes a cell, so 50000 fills 50 cells, and going back to
    // 20000 must clear 30 of them.
    record.fileSize = 74000;
    record.bytesTransferred = 50000;
    TransferWindowStatus(record, false, false);
    EXPECT_EQ(At(4, 8, 50), std::string(50, '\xDB'));
    record.bytesTransferred = 20000;
    TransferWindowStatus(record, false, false);
    EXPECT_EQ(At(4, 8, 20), std::string(20, '\xDB'));
    EXPECT_EQ(At(24, 8, 54), std::string(54, '\xB1'));
}

TEST_F(WindowTest, QueuedOutputIsNotCountedAsTransferred) {
    record.fileSize = 100000;
    record.bytesTransferred = 10000;
    port->output.assign(3000, 'x');
    // The 3000 queued bytes hold two whole blocks of 1024 + 20, so 2 * 20 = 40 of them are
    // overhead and 2960 are file data not yet sent.
    EXPECT_EQ(BytesTransferredNow(record), 10000u - 2960u);
    EXPECT_EQ(BytesRemainingNow(record), 100000 - 7040);
}

TEST_F(WindowTest, EscPressedReadsOneKeyAndAnswersForEscOnly) {
    auto& kb = machine.Get<pc::Keyboard>();
    EXPECT_FALSE(EscPressed());
    // The high byte is the scan code, the low byte the character. The first call below uses up the
    // "a", so Esc is found only by the second.
    kb.Push(0x1E61);  // a
    kb.Push(0x011B);  // Esc
    EXPECT_FALSE(EscPressed());
    EXPECT_TRUE(EscPressed());
    EXPECT_FALSE(kb.HasKey());
}

}  // namespace
}  // namespace transfer
