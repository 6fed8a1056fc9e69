/*
 * Turns a PC text buffer into bytes for a terminal. DumpScreen first finds the last row worth
 * keeping, then trims each row and writes its cells as UTF-8, calling SgrFor where the attribute
 * changes. Blank decides both cuts.
 */
#include "host/screen_dump.h"

#include "host/cp437.h"

namespace host {
namespace {

// PC colour order (blue is 1) to ANSI order (red is 1).
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A blank cell may go only if it shows nothing: a coloured background, reverse video or a mono
// underline keeps it.
bool Blank(uint8_t ch, uint8_t attr, bool mono) {
    const bool empty = ch == 0 || ch == ' ' || ch == 0xFF;
    if (mono) return empty && (attr & 0x77) != 0x70 && (attr & 0x07) != 0x01;
    return empty && (attr & 0x70) == 0;
}

}  // namespace

std::string SgrFor(uint8_t attr, bool mono) {
    std::string s = "0";
    if (attr & 0x80) s += ";5";
    if (mono) {
        if ((attr & 0x77) == 0x00) return s + ";8";  // invisible
        if (attr & 0x08) s += ";1";
        if ((attr & 0x77) == 0x70)
            s += ";7";
        else if ((attr & 0x07) == 0x01)
            s += ";4";
        return s;
    }
    // For 0x1E, yellow on blue, fg is 3 + 90 and bg is 4 + 40, giving "0;93;44".
    const int fg = AnsiColour[attr & 7] + ((attr & 0x08) ? 90 : 30);
    const int bg = AnsiColour[(attr >> 4) & 7] + 40;
    return s + ";" + std::to_string(fg) + ";" + std::to_string(bg);
}

std::string DumpScreen(const TextScreen& s) {
    auto cell = [&](int x, int y) { return s.cells + 2 * (y * s.columns + x); };
    int lastRow = s.cursorRow;
    // The first row with content raises lastRow to y, which also ends the loop.
    for (int y = s.rows - 1; y > lastRow; --y) {
        bool blank = true;
        for (int x = 0; x < s.columns && blank; ++x) blank = Blank(cell(x, y)[0], cell(x, y)[1], s.mono);
        if (!blank) lastRow = y;
    }
    if (lastRow >= s.rows) lastRow = s.rows - 1;
    std::string out;
    for (int y = 0; y <= lastRow; ++y) {
        int end = s.columns;
        while (end > 0 && Blank(cell(end - 1, y)[0], cell(end - 1, y)[1], s.mono)) --end;
        // No attribute byte equals -1, so each non-empty row sets its own colours.
        int current = -1;
        for (int x = 0; x < end; ++x) {
            const uint8_t ch = cell(x, y)[0], attr = cell(x, y)[1];
            if (attr != current) {
                out += "\x1b[" + SgrFor(attr, s.mono) + "m";
                current = attr;
            }
            AppendUtf8(out, Cp437[ch]);
        }
        if (current >= 0) out += "\x1b[0m";
        out += "\r\n";
    }
    return out;
}

}  // namespace host
