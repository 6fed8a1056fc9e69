// Small services the whole kit calls: number and string conversion,
// fixed-width fields, the time and date texts, two direct hardware reads
// (the shift keys, the cursor through the BIOS), and the module's start-up.
// Strings stand for ShortString values: every result is at most 255
// characters and a new string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace screen {

inline constexpr size_t ShortStringMax = 255;

// Either shift key held (bits 0 and 1 of the BIOS keyboard flags, 0040:0017).
bool ShiftPressed();
// The hardware cursor to a place on the whole screen (1-based), through BIOS
// video function 02h on page 0; the console's window and cursor stay.
void BiosGotoXY(uint8_t column, uint8_t row);

// A signed base-10 text (leading blanks skipped, "$" for hexadecimal) as a
// 16-bit number, its low 16 bits when out of range; 0 for anything else.
int16_t StrToInt(std::string_view text);
// Right-aligned with spaces to at least `width` characters (0: no fill).
std::string IntToStr(int32_t value, uint8_t width);
// Fixed-point with `decimals` decimals, right-aligned to at least `width`.
std::string RealToStr(double value, uint8_t width, uint8_t decimals);
// Exactly `width` characters: the text cut or filled on the right.
std::string PadRight(std::string_view text, uint8_t width, char fill);
// Exactly `width` characters: the text centred (an odd leftover fill goes
// to the right), or the middle of a text that is too long.
std::string CenterStr(std::string_view text, uint8_t width, char fill);
std::string LeftStr(std::string_view text, uint8_t n);
char UpCase(char c);                          // only a-z change
std::string UpperStr(std::string_view text);  // only a-z change
std::string TwoDigits(uint16_t n);            // 7 gives "07"

// The current time: style 'U' (either case) 12-hour with a.m./p.m., any
// other letter 24-hour ("9:05:09").
std::string TimeStr(char style);
// The current date: 'L' "Monday December 21, 2026", 'M' "Mon 2026-12-21",
// 'U' "12/21/26", any other letter "26-12-21"; either case.
std::string DateStr(char style);

// The module's start-up step: resets the local ANSI interpreter.
void FormatStartUp();

}  // namespace screen
