/*
 * Turns numbers, text and the DOS clock into short strings, and reaches the hardware directly for
 * the shift keys and the BIOS cursor. Number output goes through RightAligned, which pads on the
 * left and then hands the string to Short for the length limit. The time and date texts are
 * assembled from one GetDateTime reading per call, so their parts cannot come from two different
 * moments. Nothing here keeps state of its own.
 */
#include "screen/format.h"

#include <algorithm>
#include <cstdio>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/registers.h"
#include "screen/ansi.h"

namespace screen {
namespace {

constexpr const char* DayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Entry 0 is an empty filler, so a month number from 1 to 12 is used as the index unchanged.
constexpr const char* MonthNames[13] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                        "July", "August",  "September", "October", "November", "December"};

std::string Short(std::string s) {
    if (s.size() > ShortStringMax) s.resize(ShortStringMax);
    return s;
}

// The width is a minimum: a string already that long is not cut to it. The value -5 at width 4
// becomes two spaces and "-5", while 12345 at width 4 stays whole.
std::string RightAligned(std::string s, uint8_t width) {
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return Short(std::move(s));
}

int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (base == 16 && UpCase(c) >= 'A' && UpCase(c) <= 'F') v = UpCase(c) - 'A' + 10;
    return v < base ? v : -1;
}

}  // namespace

char UpCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool ShiftPressed() { return (pc::Machine::Current().Peek(0x0040, 0x0017) & 0x03) != 0; }

// The BIOS counts rows and columns from 0, hence the subtraction: column 3, row 2 is sent as DL =
// 2, DH = 1. Neither argument may be 0, which would wrap to 255.
void BiosGotoXY(uint8_t column, uint8_t row) {
    pc::Registers r;
    r.setAh(0x02);
    r.setBh(0);
    r.setDh(static_cast<uint8_t>(row - 1));
    r.setDl(static_cast<uint8_t>(column - 1));
    pc::Machine::Current().Intr(0x10, r);
}

// The sign comes before the "$", so "-$10" gives -16. Out-of-range text wraps: "40000" gives
// -25536 and "$FFFF" gives -1.
int16_t StrToInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) return 0;
    // Wrapping arithmetic keeps the low 16 bits right however long the text.
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i], base);
        // One bad character discards the digits already read, so "12a" and "12 " with its trailing
        // blank both give 0.
        if (d < 0) return 0;
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    }
    if (negative) value = 0u - value;
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

std::string IntToStr(int32_t value, uint8_t width) { return RightAligned(std::to_string(value), width); }

std::string RealToStr(double value, uint8_t width, uint8_t decimals) {
    // The first call only measures. The buffer gets one byte more for the terminating zero that
    // snprintf writes, and pop_back removes it again.
    const int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    if (n < 0) return {};
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), "%.*f", decimals, value);
    s.pop_back();
    return RightAligned(std::move(s), width);
}

std::string PadRight(std::string_view text, uint8_t width, char fill) {
    std::string s(text.substr(0, width));
    // The cut above leaves at most `width` characters, so this subtraction cannot go below zero.
    s.append(width - s.size(), fill);
    return s;
}

std::string CenterStr(std::string_view text, uint8_t width, char fill) {
    std::string s(width, fill);
    if (text.size() <= width) {
        // Three characters in a width of 10 start at (10 - 3) / 2 = 3, leaving 3 fills before and
        // 4 after.
        s.replace((width - text.size()) / 2, text.size(), text);
    } else {
        s.assign(text.substr((text.size() - width) / 2, width));
    }
    return s;
}

std::string LeftStr(std::string_view text, uint8_t n) { return Short(std::string(text.substr(0, n))); }

std::string UpperStr(std::string_view text) {
    std::string s = Short(std::string(text));
    for (char& c : s) c = UpCase(c);
    return s;
}

std::string TwoDigits(uint16_t n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

std::string TimeStr(char style) {
    const pc::DateTime t = pc::dos::GetDateTime();
    const std::string rest = ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
    if (UpCase(style) != 'U') return std::to_string(t.hour) + rest;
    if (t.hour > 12) return IntToStr(t.hour - 12, 2) + rest + " p.m.";
    if (t.hour == 12) return "12" + rest + " p.m.";
    return std::to_string(t.hour) + rest + " a.m.";
}

std::string DateStr(char style) {
    const pc::DateTime t = pc::dos::GetDateTime();
    const std::string day = DayNames[t.dayOfWeek % 7];
    // The clamp here and the remainder above keep both table lookups in bounds, whatever the clock
    // returns.
    const std::string month = MonthNames[std::clamp<int>(t.month, 1, 12)];
    const std::string yy = TwoDigits(t.year % 100), mm = TwoDigits(t.month), dd = TwoDigits(t.day);
    switch (UpCase(style)) {
        case 'L': return day + " " + month + " " + std::to_string(t.day) + ", " + std::to_string(t.year);
        case 'M': return day.substr(0, 3) + " " + std::to_string(t.year) + "-" + mm + "-" + dd;
        case 'U': return mm + "/" + dd + "/" + yy;
        default: return yy + "-" + mm + "-" + dd;
    }
}

void FormatStartUp() { AnsiReset(); }

}  // namespace screen
