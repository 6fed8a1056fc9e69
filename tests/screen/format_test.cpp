/*
 * Tests number parsing and formatting, fixed-width text, the clock and date texts, and a few
 * functions that work on the machine's BIOS data or the ANSI parser. The text functions depend
 * only on their arguments and are checked from tables. TimeStr and DateStr take just a style
 * letter and read the time from the machine, so FormatClock keeps a pointer to the machine's test
 * clock and sets it before each call. The last tests build a machine of their own.
 */
#include "screen/format.h"

#include <gtest/gtest.h>

#include <memory>

#include "pc/machine.h"
#include "pc/video.h"
#include "screen/ansi.h"

namespace screen {
namespace {

TEST(StrToInt, ParsesSignedDecimalAndDollarHexElseZero) {
    // Leading blanks are skipped, but a blank inside or after the number makes the whole text
    // invalid, which gives 0. Large values wrap: 70000 - 65536 = 4464, and 32768 comes out as
    // -32768.
    struct Case {
        const char* text;
        int16_t expected;
    } cases[] = {
        {"", 0},        {"12x", 0},     {" 42", 42},       {"   -42", -42}, {"+7", 7},     {"$FF", 255},
        {"$ff", 255},   {"-$10", -16},  {"$", 0},          {"-", 0},       {"42 ", 0},    {"4 2", 0},
        {"32767", 32767}, {"32768", -32768}, {"70000", 4464},  // the low 16 bits
        {"-32768", -32768}, {"$FFFF", -1}, {"0x10", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(StrToInt(c.text), c.expected) << '"' << c.text << '"';
}

TEST(NumberTexts, AreRightAlignedToAtLeastTheWidth) {
    EXPECT_EQ(IntToStr(5, 0), "5");
    EXPECT_EQ(IntToStr(5, 3), "  5");
    EXPECT_EQ(IntToStr(-12, 2), "-12");
    // The lowest 32-bit value is built by subtraction because 2147483648, before the minus is
    // applied, does not fit in an int.
    EXPECT_EQ(IntToStr(-2147483647 - 1, 0), "-2147483648");
    EXPECT_EQ(IntToStr(1, 255).size(), 255u);
    EXPECT_EQ(RealToStr(3.14159, 0, 2), "3.14");
    EXPECT_EQ(RealToStr(2.5, 6, 1), "   2.5");
    EXPECT_EQ(RealToStr(-1, 0, 0), "-1");
    // In full this would be 301 digits, a point and two decimals, 304 characters.
    EXPECT_EQ(RealToStr(1e300, 0, 2).size(), 255u);  // cut as a ShortString
}

TEST(FixedWidthFields, CutFillAndCentre) {
    // CenterStr shares the difference between both ends, the odd one going to the right. "abc" in
    // 10 has 7 to fill: 3 on the left, 4 on the right. Text that is too long is cut the same way:
    // "abcdefg" in 4 loses 1 on the left and 2 on the right, leaving "bcde".
    struct Case {
        std::string got, expected;
    } cases[] = {
        {PadRight("abcdef", 3, ' '), "abc"},
        {PadRight("", 3, '-'), "---"},
        {PadRight("ab", 4, '.'), "ab.."},
        {CenterStr("abc", 10, '-'), "---abc----"},
        {CenterStr("abcdefgh", 4, ' '), "cdef"},
        {CenterStr("ab", 5, '*'), "*ab**"},  // the odd fill goes right
        {CenterStr("abcdefg", 4, ' '), "bcde"},
        {CenterStr("", 2, 'x'), "xx"},
        {CenterStr("abc", 0, 'x'), ""},
        {LeftStr("hello", 3), "hel"},
        {LeftStr("hi", 5), "hi"},
        {UpperStr("abc XYZ 1\x84z"), "ABC XYZ 1\x84Z"},
        {TwoDigits(7), "07"},
        {TwoDigits(0), "00"},
        {TwoDigits(10), "10"},
        {TwoDigits(123), "123"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
    // UpperStr also keeps to the 255 characters of a ShortString.
    EXPECT_EQ(UpperStr(std::string(300, 'a')).size(), 255u);
}

class FormatClock : public ::testing::Test {
protected:
    FormatClock() {
        auto c = std::make_unique<TestClock>();
        // The pointer is taken before the move, after which the machine owns the clock; it is good
        // only as long as `machine` lives.
        clock = c.get();
        machine = std::make_unique<pc::Machine>(std::move(c));
    }
    // The fourth and the last value are 0 on each call, so the weekday names in the DateStr test
    // must follow from the year, month and day.
    void At(uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s) {
        clock->Set(pc::DateTime{y, mo, d, 0, h, mi, s, 0});
    }
    using TestClock = pc::TestClock;
    TestClock* clock = nullptr;
    std::unique_ptr<pc::Machine> machine;
};

TEST_F(FormatClock, TimeStrInTwelveAndTwentyFourHourForms) {
    // 'U' in either case gives the 12-hour form; 'E' and even the unknown 'x' give 24 hours.
    // Midnight is hour 0 with a.m., while noon is 12 with p.m. A one-digit afternoon hour keeps a
    // leading blank (13 gives " 1"), a morning one does not (9 gives "9").
    struct Case {
        uint8_t h, m, s;
        char style;
        const char* expected;
    } cases[] = {
        {13, 4, 5, 'U', " 1:04:05 p.m."},  {12, 0, 0, 'U', "12:00:00 p.m."}, {12, 5, 9, 'u', "12:05:09 p.m."},
        {0, 30, 0, 'U', "0:30:00 a.m."},   {0, 15, 0, 'U', "0:15:00 a.m."},  {9, 5, 9, 'U', "9:05:09 a.m."},
        {23, 59, 59, 'U', "11:59:59 p.m."}, {21, 5, 9, 'E', "21:05:09"},     {9, 5, 9, 'E', "9:05:09"},
        {0, 0, 0, 'x', "0:00:00"},
    };
    for (const Case& c : cases) {
        At(2026, 12, 21, c.h, c.m, c.s);
        EXPECT_EQ(TimeStr(c.style), c.expected) << int(c.h) << ':' << int(c.m) << ' ' << c.style;
    }
}

TEST_F(FormatClock, DateStrInEachStyle) {
    // The style letter works in either case. Only 'L' writes the day without a leading zero; 'U'
    // puts the month first and 'E' the year, both with a two-digit year.
    struct Case {
        uint16_t y;
        uint8_t m, d;
        char style;
        const char* expected;
    } cases[] = {
        {2026, 3, 5, 'M', "Thu 2026-03-05"},         {2026, 3, 5, 'L', "Thursday March 5, 2026"},
        {2026, 3, 5, 'l', "Thursday March 5, 2026"}, {2026, 12, 21, 'L', "Monday December 21, 2026"},
        {2026, 12, 21, 'M', "Mon 2026-12-21"},       {2026, 12, 21, 'U', "12/21/26"},
        {2026, 12, 21, 'E', "26-12-21"},             {2000, 1, 1, 'u', "01/01/00"},
        {2000, 1, 1, 'L', "Saturday January 1, 2000"},
    };
    for (const Case& c : cases) {
        At(c.y, c.m, c.d, 10, 0, 0);
        EXPECT_EQ(DateStr(c.style), c.expected) << c.y << '-' << int(c.m) << '-' << int(c.d) << ' ' << c.style;
    }
}

TEST(HardwareReads, ShiftPressedReadsEitherShiftBitOfTheKeyboardFlags) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    // Bit 0 is the right Shift and bit 1 the left. 0x04 is Ctrl and must not count; 0x13 has both
    // Shifts and Scroll Lock, so other bits must not disturb the result.
    for (const auto& [flags, pressed] : {std::pair{0x00, false}, {0x01, true}, {0x02, true}, {0x04, false}, {0x13, true}}) {
        m.Poke(0x0040, 0x0017, static_cast<uint8_t>(flags));
        EXPECT_EQ(ShiftPressed(), pressed) << flags;
    }
}

TEST(HardwareReads, BiosGotoXYPutsTheCursorOfPageZeroThroughTheBios) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    // BiosGotoXY counts from 1 but the BIOS stores positions from 0, so 10, 5 is kept as 9, 4.
    BiosGotoXY(10, 5);
    EXPECT_EQ(m.Peek(0x0040, pc::bda::CursorPos), 9);      // column
    EXPECT_EQ(m.Peek(0x0040, pc::bda::CursorPos + 1), 4);  // row
    BiosGotoXY(1, 1);
    // One word holds column and row, so 0 proves both at once.
    EXPECT_EQ(m.PeekW(0x0040, pc::bda::CursorPos), 0);
}

TEST(StartUp, ResetsTheLocalAnsiInterpreter) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    // This leaves an escape sequence unfinished, with the parser waiting for its final letter.
    // Without the reset, the first text after a start would be swallowed as part of it.
    AnsiWriteStr("\x1b[1");
    ASSERT_NE(Ansi().parser.state, Ground);
    FormatStartUp();
    EXPECT_EQ(Ansi().parser.state, Ground);
}

}  // namespace
}  // namespace screen
