// Select graphic rendition on the console's attribute, with the flags that
// last from one sequence to the next.
#include "ansi_fixture.h"

namespace screen::test {
namespace {

// The starting attribute is set directly, not by a sequence, so the interpreter's bold, blink and
// reverse flags are off even when the attribute already has those bits.
struct Case {
    const char* what;
    uint8_t before;  // the attribute the sequence starts from
    std::string input;
    uint8_t after;
};

// Low nibble is foreground with intensity in bit 3, high nibble background with blink in bit 7.
// ESC[0;1;5;36;41m goes 0x07, 0x0F, 0x8F, 0x8B (cyan is 3), 0xCB (red is 4). ESC[1;7m goes 0x0F,
// swapped 0xF0, then intensity gives 0xF8. From 0x8E, ESC[46m gives 0x3E, because bit 7 was set
// without the blink flag.
const Case Cases[] = {
    {"ESC[m is SGR 1 and turns bold on", 0x07, "\033[m", 0x0F},
    {"ESC[0m resets to light grey on black", 0x1E, "\033[1;5;7;31m\033[0m", 0x07},
    {"bold lasts into a later colour", 0x07, "\033[1m\033[32m", 0x0A},
    {"underline shows as bold", 0x07, "\033[4m", 0x0F},
    {"5 and 6 both blink", 0x07, "\033[5m\033[6m", 0x87},
    {"ESC[7m gives black on light grey", 0x07, "\033[7m", 0x70},
    {"a colour while reversed goes to the unreversed foreground", 0x07, "\033[7m\033[34m", 0x10},
    {"ESC[27m swaps back", 0x07, "\033[7m\033[27m", 0x07},
    {"bold while reversed sets the intensity after the swap", 0x07, "\033[1;7m", 0xF8},
    {"ESC[8m is black on black", 0x1E, "\033[8m", 0x00},
    {"bold survives ESC[8m", 0x07, "\033[1;8m", 0x08},
    {"ANSI colour order maps to the PC's", 0x07, "\033[31;44m", 0x14},
    {"foreground keeps the background", 0x40, "\033[33m", 0x46},
    {"background keeps the foreground, not a blink bit set elsewhere", 0x8E, "\033[46m", 0x3E},
    {"background keeps blinking that SGR turned on", 0x07, "\033[5;46m", 0xB7},
    {"every colour in order", 0x07, "\033[30m\033[31m\033[32m\033[33m\033[34m\033[35m\033[36m\033[37m", 0x07},
    {"an unknown value changes nothing", 0x1E, "\033[99;38;48m", 0x1E},
    {"five values in one sequence", 0x07, "\033[0;1;5;36;41m", 0xCB},
};

TEST(AnsiRendition, SetsTheAttribute) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + Show(c.input));
        AnsiFixture f;
        pc::crt::SetTextAttr(c.before);
        AnsiWriteStr(c.input);
        EXPECT_EQ(pc::crt::TextAttr(), c.after);
        EXPECT_EQ(f.Row(1), "") << "SGR draws nothing";
    }
}

TEST(AnsiRendition, MeansTheSameHoweverSplit) {
    for (const Case& c : Cases)
        ExpectSameHoweverSplit([&c](AnsiFixture&) { pc::crt::SetTextAttr(c.before); }, c.input);
}

TEST(AnsiRendition, EachColourLandsOnItsPcColour) {
    // ANSI counts red as 1 and blue as 4, the PC the other way round, so bits 0 and 2 trade
    // places. For n = 1 the input is ESC[31;46m and the result 4 | 3 << 4, or 0x34.
    const uint8_t pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int n = 0; n < 8; ++n) {
        AnsiFixture f;
        AnsiWriteStr("\033[3" + std::to_string(n) + ";4" + std::to_string(7 - n) + "m");
        EXPECT_EQ(pc::crt::TextAttr(), pc[n] | (pc[7 - n] << 4)) << "colour " << n;
    }
}

TEST(AnsiRendition, ResetClearsEveryFlag) {
    AnsiFixture f;
    // The closing colour shows a flag that outlived the reset: with bold still on, green would
    // come out as 0x0A instead of 0x02.
    AnsiWriteStr("\033[1;5;7m\033[0m\033[32m");
    EXPECT_FALSE(Ansi().reverse);
    EXPECT_FALSE(Ansi().bold);
    EXPECT_FALSE(Ansi().blink);
    EXPECT_EQ(pc::crt::TextAttr(), 0x02);
}

TEST(AnsiRendition, ReverseNoBlinkClearsBit7AfterTheSwap) {
    struct NoBlinkCase {
        bool noBlink;
        uint8_t after;
    };
    // Both cases reach 0xF8 by the swap and the intensity bit; with the flag set, bit 7 is then
    // cleared, leaving 0x78.
    for (const NoBlinkCase c : {NoBlinkCase{false, 0xF8}, NoBlinkCase{true, 0x78}}) {
        AnsiFixture f;
        Ansi().AnsiReverseNoBlink = c.noBlink;
        AnsiWriteStr("\033[1;7m");
        EXPECT_EQ(pc::crt::TextAttr(), c.after) << "AnsiReverseNoBlink " << c.noBlink;
    }
}

TEST(AnsiRendition, TheAttributeOtherPartsSetIsTheOneChanged) {
    AnsiFixture f;
    pc::crt::SetTextAttr(0x4F);  // set directly, as the status bar does
    // Green replaces the whole low nibble, and since the bold flag is off the intensity bit of
    // 0x4F goes too: 0x42. The G puts the result into a cell, where it can be read back.
    AnsiWriteStr("\033[32mG");
    EXPECT_EQ(f.AttrAt(1, 1), 0x42);
}

}  // namespace
}  // namespace screen::test
