/*
 * Turns text calls into screen cells and cursor moves. Written characters go through Put, which
 * works out the next cursor position, scrolls the window when that falls below its bottom row, and
 * then places the cursor. The directVideo flag decides whether a cell, a scroll or a cursor move
 * goes straight to Video or through INT 10h. The cursor position is kept by Video, not by Console,
 * so the functions here read it back from there. Window edges are stored zero-based, and the
 * 1-based calls convert on the way in and out.
 */
#include "pc/console.h"

#include "pc/registers.h"

namespace pc::crt {
namespace {

// The current machine's console, remembered because WriteChar runs for
// every byte shown and the service lookup hashes a type name. It holds no
// state of its own: the console clears it when it goes away.
Console* cached = nullptr;

// Video through the BIOS, for when direct video is off.
void BiosSetCursor(Console& c, uint8_t x, uint8_t y) {
    Registers r;
    r.setAh(0x02);
    r.setDh(y);
    r.setDl(x);
    c.machine.Intr(0x10, r);
}

// AH=09h leaves the cursor where it was, so Put has to move it afterwards.
void BiosWriteCell(Console& c, uint8_t ch, uint8_t attr, uint16_t count) {
    Registers r;
    r.setAh(0x09);
    r.setAl(ch);
    r.setBl(attr);
    r.cx = count;
    c.machine.Intr(0x10, r);
}

// The BIOS takes rows in the high bytes (CH, DH) and columns in the low ones (CL, DL).
void BiosScrollUp(Console& c, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t n) {
    Registers r;
    r.setAh(0x06);
    r.setAl(n);
    r.setBh(c.textAttr);
    r.setCh(y1);
    r.setCl(x1);
    r.setDh(y2);
    r.setDl(x2);
    c.machine.Intr(0x10, r);
}

void SetCursor(Console& c, uint8_t x, uint8_t y) {
    if (c.directVideo)
        c.video.SetCursor(x, y);
    else
        BiosSetCursor(c, x, y);
}

// Scrolls (n > 0) or blanks (n = 0) a rectangle in the current attribute.
void Scroll(Console& c, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t n) {
    if (c.directVideo)
        c.video.ScrollUp(x1, y1, x2, y2, n, c.textAttr);
    else
        BiosScrollUp(c, x1, y1, x2, y2, n);
}

// Works on local copies of the cursor and places it once at the end; BEL returns early because it
// moves nothing.
void Put(Console& c, uint8_t ch) {
    Video& v = c.video;
    uint8_t x = v.CursorX();
    uint8_t y = v.CursorY();
    switch (ch) {
        case 7:
            v.Beep();
            return;
        case 8:
            // Stops at the window's left edge and erases nothing.
            if (x > c.left) --x;
            break;
        case 10:
            ++y;
            break;
        case 13:
            x = c.left;
            break;
        default:
            if (c.directVideo) {
                uint8_t* cell = v.Cell(x, y);
                cell[0] = ch;
                cell[1] = c.textAttr;
            } else {
                BiosWriteCell(c, ch, c.textAttr, 1);
            }
            // With a right edge of 79, a character in column 79 makes x 80, which becomes the left
            // column one row down. Filling the bottom right cell therefore scrolls at once.
            if (++x > c.right) {
                x = c.left;
                ++y;
            }
    }
    // Setting y to the bottom row, not just one less, also brings back a cursor that a program
    // left several rows below the window.
    if (y > c.bottom) {
        Scroll(c, c.left, c.top, c.right, c.bottom, 1);
        y = c.bottom;
    }
    SetCursor(c, x, y);
}

}  // namespace

Console::Console(Machine& m) : machine(m), video(m.Get<Video>()) {
    right = static_cast<uint8_t>(video.Columns() - 1);
    bottom = static_cast<uint8_t>(video.Rows() - 1);
    // Mode 3 with 50 rows is recorded as 3 | 256 = 259.
    lastMode = static_cast<uint16_t>(video.Mode() | (video.Rows() > 25 ? Font8x8 : 0));
}

Console::~Console() {
    // The pointer may by now belong to another machine's console, which must stay cached.
    if (cached == this) cached = nullptr;
}

Console& Get() {
    Machine& m = Machine::Current();
    if (!cached || &cached->machine != &m) cached = &m.Get<Console>();
    return *cached;
}

void Window(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    Console& c = Get();
    if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > c.video.Columns() || y2 > c.video.Rows()) return;
    c.left = static_cast<uint8_t>(x1 - 1);
    c.top = static_cast<uint8_t>(y1 - 1);
    c.right = static_cast<uint8_t>(x2 - 1);
    c.bottom = static_cast<uint8_t>(y2 - 1);
    SetCursor(c, c.left, c.top);
}

uint8_t WindowWidth() {
    const Console& c = Get();
    return static_cast<uint8_t>(c.right - c.left + 1);
}

uint8_t WindowHeight() {
    const Console& c = Get();
    return static_cast<uint8_t>(c.bottom - c.top + 1);
}

uint8_t WhereX() {
    Console& c = Get();
    return static_cast<uint8_t>(c.video.CursorX() - c.left + 1);
}

uint8_t WhereY() {
    Console& c = Get();
    return static_cast<uint8_t>(c.video.CursorY() - c.top + 1);
}

void GotoXY(uint8_t x, uint8_t y) {
    Console& c = Get();
    // Summed as int, so a large x cannot wrap round into the window: left 10 and x 250 give 259,
    // which is refused.
    const int sx = c.left + x - 1;
    const int sy = c.top + y - 1;
    if (x < 1 || y < 1 || sx > c.right || sy > c.bottom) return;
    SetCursor(c, static_cast<uint8_t>(sx), static_cast<uint8_t>(sy));
}

uint8_t TextAttr() { return Get().textAttr; }

void SetTextAttr(uint8_t attr) { Get().textAttr = attr; }

void ClrScr() {
    Console& c = Get();
    Scroll(c, c.left, c.top, c.right, c.bottom, 0);
    SetCursor(c, c.left, c.top);
}

void ClrEol() {
    Console& c = Get();
    const uint8_t x = c.video.CursorX();
    const uint8_t y = c.video.CursorY();
    if (x > c.right) return;
    Scroll(c, x, y, c.right, y, 0);
}

void WriteChar(uint8_t ch) { Put(Get(), ch); }

void WriteStr(std::string_view s) {
    Console& c = Get();
    for (const char ch : s) Put(c, static_cast<uint8_t>(ch));
}

void TextMode(uint16_t mode) {
    Console& c = Get();
    Registers r;
    // The cast drops Font8x8, which would otherwise land in AH: 259 would ask for function 01h.
    r.ax = static_cast<uint8_t>(mode);  // AH=00h: set mode
    c.machine.Intr(0x10, r);
    // Loaded after the mode set, which brings back the mode's default font.
    if ((mode & Font8x8) && c.video.IsEgaOrBetter()) {
        r.ax = 0x1112;
        r.bx = 0;
        c.machine.Intr(0x10, r);
    }
    Video& v = c.video;
    c.lastMode = static_cast<uint16_t>(v.Mode() | (v.Rows() > 25 ? Font8x8 : 0));
    c.left = 0;
    c.top = 0;
    c.right = static_cast<uint8_t>(v.Columns() - 1);
    c.bottom = static_cast<uint8_t>(v.Rows() - 1);
    c.textAttr = 0x07;
}

uint16_t LastMode() { return Get().lastMode; }

uint8_t ScreenRows() { return Get().video.Rows(); }

void SetDirectVideo(bool on) { Get().directVideo = on; }

void Sound(uint16_t hz) {
    Console& c = Get();
    c.soundHz = hz;
    c.machine.frontend().Tone(hz);
}

void NoSound() { Sound(0); }

void Delay(uint16_t ms) {
    Machine& m = Get().machine;
    const int64_t end = m.NowMs() + ms;
    // Idle may return early, so the clock is read again and only the remainder is waited for.
    for (int64_t now = m.NowMs(); now < end; now = m.NowMs()) m.Idle(static_cast<int>(end - now));
}

}  // namespace pc::crt
