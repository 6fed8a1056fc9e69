#include "screen/ansi_commands.h"

#include <algorithm>
#include <cstdint>

#include "pc/console.h"

namespace screen {
namespace {

namespace crt = pc::crt;

constexpr uint8_t Cr = 0x0D, Lf = 0x0A, Ff = 0x0C, Bel = 0x07;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
// to the PC's (black, blue, green, cyan, red, magenta, brown, light grey).
constexpr uint8_t PcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t SwapHalves(uint8_t a) { return static_cast<uint8_t>((a << 4) | (a >> 4)); }

// The console's coordinates are 8-bit: below 1 is clamped, the rest keeps
// its low byte, and a place outside the window is ignored by the console.
void GoTo(int x, int y) {
    crt::GotoXY(static_cast<uint8_t>(x < 1 ? 1 : x), static_cast<uint8_t>(y < 1 ? 1 : y));
}

// A cursor move's target: one past what the console's 8 bits can hold goes
// to the window's edge instead of wrapping round to a place before the
// cursor; a nearer one outside the window is still ignored by the console.
void MoveTo(int x, int y) {
    GoTo(x > UINT8_MAX ? crt::WindowWidth() : x, y > UINT8_MAX ? crt::WindowHeight() : y);
}

// Cursor moves count 1 for a missing or zero parameter.
int MoveCount(const AnsiParser& p) { return p.paramValue[0] == 0 ? 1 : p.paramValue[0]; }

// Erase parameter of J and K: what a missing one stands for is a setting.
int EraseKind(const AnsiScreen& s, const AnsiParser& p) {
    if (p.paramDefaulted[0]) return s.AnsiEraseDefaultZero ? 0 : 2;
    return p.paramValue[0];
}

// Blank columns a..b of the cursor's row; up to the screen width it is a
// clear to end of line, so the cursor never wraps or scrolls.
void EraseColumns(const AnsiScreen& s, int a, int b) {
    crt::GotoXY(static_cast<uint8_t>(a), crt::WhereY());
    if (b == s.AnsiScreenWidth) {
        crt::ClrEol();
        return;
    }
    for (int c = a; c <= b; ++c) crt::WriteChar(' ');
}

// Blank (x1, y1) to (x2, y2) in reading order, all of it inside the window,
// and put the cursor back.
void EraseRegion(const AnsiScreen& s, int x1, int y1, int x2, int y2) {
    const uint8_t x = crt::WhereX(), y = crt::WhereY();
    crt::GotoXY(static_cast<uint8_t>(x1), static_cast<uint8_t>(y1));
    if (y1 == y2) {
        EraseColumns(s, x1, x2);
    } else {
        EraseColumns(s, x1, s.AnsiScreenWidth);
        for (int row = y1 + 1; row < y2; ++row) {
            crt::GotoXY(1, static_cast<uint8_t>(row));
            EraseColumns(s, 1, s.AnsiScreenWidth);
        }
        crt::GotoXY(1, static_cast<uint8_t>(y2));
        EraseColumns(s, 1, x2);
    }
    crt::GotoXY(x, y);
}

// H, f: cursor position, row P1 and column P2.
void CursorPosition(const AnsiParser& p) { GoTo(p.paramValue[1], p.paramValue[0]); }

// A, B, C, D: move the cursor by P1 rows or columns.
void CursorUp(const AnsiParser& p) { MoveTo(crt::WhereX(), crt::WhereY() - MoveCount(p)); }
void CursorDown(const AnsiParser& p) { MoveTo(crt::WhereX(), crt::WhereY() + MoveCount(p)); }
void CursorForward(const AnsiParser& p) { MoveTo(crt::WhereX() + MoveCount(p), crt::WhereY()); }
void CursorBack(const AnsiParser& p) { MoveTo(crt::WhereX() - MoveCount(p), crt::WhereY()); }

// J: erase in display, from the cursor down, up to it, or all of it. From
// the cursor down ends at row AnsiScreenRows, or at the window's last row
// when it has fewer (rows it does not have cannot be reached); with the
// cursor at or below that row, only the rest of the cursor's row goes.
void EraseInDisplay(const AnsiScreen& s, const AnsiParser& p) {
    const int x = crt::WhereX(), y = crt::WhereY();
    const int lastRow = std::max(y, std::min<int>(s.AnsiScreenRows, crt::WindowHeight()));
    switch (EraseKind(s, p)) {
    case 0: EraseRegion(s, x, y, s.AnsiScreenWidth, lastRow); break;
    case 1: EraseRegion(s, 1, 1, x, y); break;
    case 2: crt::ClrScr(); break;
    default: break;
    }
}

// K: erase in line, from the cursor on, up to it, or all of it.
void EraseInLine(const AnsiScreen& s, const AnsiParser& p) {
    const int x = crt::WhereX(), y = crt::WhereY();
    switch (EraseKind(s, p)) {
    case 0: crt::ClrEol(); break;
    case 1: EraseRegion(s, 1, y, x, y); break;
    case 2: EraseRegion(s, 1, y, s.AnsiScreenWidth, y); break;
    default: break;
    }
}

// h, l: set the text mode 0-3 (40/80 columns, mono/colour) unless modes
// are ignored, as they are throughout the kit.
void SetMode(AnsiScreen& s, const AnsiParser& p) {
    if (s.AnsiIgnoreModes) return;
    const int mode = p.paramValue[0];
    if (mode < 0 || mode > 3) return;
    crt::TextMode(static_cast<uint16_t>(mode));
    s.AnsiScreenWidth = mode < 2 ? 40 : 80;
}

// One SGR value applied to an attribute with reverse video undone.
uint8_t ApplyRendition(AnsiScreen& s, uint8_t attr, int v) {
    const uint8_t fg = attr & 0x0F, bg = attr & 0xF0;
    switch (v) {
    case 0: s.reverse = s.bold = s.blink = false; return 0x07;
    case 1: case 4: s.bold = true; return attr;  // underline shows as bold
    case 5: case 6: s.blink = true; return attr;
    case 7: s.reverse = true; return attr;
    case 8: return 0x00;
    case 27: s.reverse = false; return attr;
    default: break;
    }
    if (v >= 30 && v <= 37) return static_cast<uint8_t>(bg | PcColour[v - 30]);
    if (v >= 40 && v <= 47) return static_cast<uint8_t>(fg | (PcColour[v - 40] << 4));
    return attr;
}

// m: select graphic rendition, slot by slot, on the console's attribute.
void SelectGraphicRendition(AnsiScreen& s, const AnsiParser& p) {
    uint8_t attr = crt::TextAttr();
    for (uint8_t i = 0; i < p.paramCount; ++i) {
        if (s.reverse) attr = SwapHalves(attr);
        attr = ApplyRendition(s, attr, p.paramValue[i]);
        if (s.reverse) {
            attr = SwapHalves(attr);
            if (s.AnsiReverseNoBlink) attr &= 0x7F;
        }
        if (s.bold) attr |= 0x08;
        if (s.blink) attr |= 0x80;
    }
    crt::SetTextAttr(attr);
}

// s: save the cursor's place in the window.
void SaveCursor(AnsiScreen& s) {
    s.savedColumn = crt::WhereX();
    s.savedRow = crt::WhereY();
}

// u: back to the saved place, unclamped; outside the window it is ignored.
void RestoreCursor(const AnsiScreen& s) { crt::GotoXY(s.savedColumn, s.savedRow); }

// A final character that names no command: the sequence is shown, with FF
// and BEL still doing what they do.
void ShowUnknownSequence(const AnsiParser& p) {
    for (uint8_t i = 0; i < p.pendingCount; ++i) {
        const uint8_t c = p.pending[i];
        if (c == Ff)
            crt::ClrScr();
        else if (c == Bel)
            LocalBeep();
        else
            crt::WriteChar(c);
    }
}

}  // namespace

void ConsoleExecutor::PrintText(std::string_view text) {
    if (!s_.AnsiHoldLastColumn) {
        crt::WriteStr(text);
        return;
    }
    // A character written in the last column leaves the cursor on it
    // rather than at the start of the next row.
    for (char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        const uint8_t last = crt::WindowWidth();
        const bool atLast = crt::WhereX() == last;
        crt::WriteChar(c);
        if (atLast && c != Cr) crt::GotoXY(last, static_cast<uint8_t>(crt::WhereY() - 1));
    }
}

void ConsoleExecutor::LineFeed() {
    // The row a line feed scrolls in takes the attribute: keep it black.
    const uint8_t attr = crt::TextAttr();
    crt::SetTextAttr(attr & 0x0F);
    crt::WriteChar(Lf);
    crt::SetTextAttr(attr);
}

void ConsoleExecutor::FormFeed() { crt::ClrScr(); }

void ConsoleExecutor::Bell() { LocalBeep(); }

void ConsoleExecutor::ShowAbandoned(const AnsiParser& sequence) {
    for (uint8_t i = 0; i < sequence.pendingCount; ++i) crt::WriteChar(sequence.pending[i]);
}

void ConsoleExecutor::Execute(uint8_t final, const AnsiParser& sequence) {
    switch (final) {
    case 'H': case 'f': CursorPosition(sequence); break;
    case 'A': CursorUp(sequence); break;
    case 'B': CursorDown(sequence); break;
    case 'C': CursorForward(sequence); break;
    case 'D': CursorBack(sequence); break;
    case 'J': EraseInDisplay(s_, sequence); break;
    case 'K': EraseInLine(s_, sequence); break;
    case 'h': case 'l': SetMode(s_, sequence); break;
    case 'm': SelectGraphicRendition(s_, sequence); break;
    case 's': SaveCursor(s_); break;
    case 'u': RestoreCursor(s_); break;
    default: ShowUnknownSequence(sequence); break;
    }
}

}  // namespace screen
