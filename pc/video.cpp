/*
 * Keeps the text screen as a DOS program finds it: character and attribute pairs in video memory,
 * with the mode's description in the BIOS data area, both written through pointers into the
 * machine's memory. Choosing an adapter sets the equipment word and then a default mode; the mode
 * set in turn fixes the row count and cursor shape. Changes to cells, rows or cursor mark the
 * screen dirty so that it gets redrawn.
 */
#include "pc/video.h"

#include <algorithm>
#include <cstring>

#include "pc/bios.h"

namespace pc {
namespace {

constexpr uint16_t Blank = 0x0720;  // a space in light grey on black

// Bytes of video memory a mode set clears: the colour adapters' 16 KB
// (room for 80x50 and more), the monochrome adapter's 4 KB.
uint32_t BufferBytes(uint8_t mode) { return mode == 7 ? 0x1000 : 0x4000; }

// Scan lines per character of the adapter's ROM font.
uint8_t RomCharHeight(Adapter a) {
    switch (a) {
        case Adapter::Vga: return 16;
        case Adapter::Ega: return 14;
        case Adapter::Mono: return 14;
        case Adapter::Cga: return 8;
    }
    return 16;
}

bool ModeExists(Adapter a, uint8_t mode) {
    switch (mode) {
        case 0: case 1: case 2: case 3: return a != Adapter::Mono;
        case 7: return a == Adapter::Mono || a == Adapter::Vga;
        default: return false;  // only the text modes are modelled
    }
}

void FillCells(uint8_t* p, size_t cells, uint8_t attr) {
    for (size_t i = 0; i < cells; ++i) {
        p[2 * i] = ' ';
        p[2 * i + 1] = attr;
    }
}

}  // namespace

Video::Video(Machine& m) : machine(m), mem_(m.Ptr(0, 0)), bda_(m.Ptr(BiosDataSeg, 0)) { ChangeAdapter(adapter); }

void Video::SetCursorType(uint8_t start, uint8_t end) {
    cursorStart = start;
    cursorEnd = end;
    bda_[bda::CursorType] = end;
    // The cursor word is stored low byte first, so the end line comes before the start line: 6 and
    // 7 read back as 0x0607.
    bda_[bda::CursorType + 1] = start;
    machine.MarkScreenDirty();
}

void Video::SetRows(uint8_t rows, uint8_t charHeight) {
    bda_[bda::RowsMinus1] = static_cast<uint8_t>(rows - 1);
    machine.PokeW(BiosDataSeg, bda::CharHeight, charHeight);
    // Page size rounded up to whole kilobytes, as the BIOS keeps it.
    const uint32_t bytes = 2u * Columns() * rows;
    // 80x25 takes 4000 bytes and is stored as 4096; 80x50 takes 8000 and is stored as 8192.
    machine.PokeW(BiosDataSeg, bda::PageSize, static_cast<uint16_t>((bytes + 0x3FF) & ~0x3FFu));
    machine.MarkScreenDirty();
}

void Video::SetMode(uint8_t request) {
    // Bit 7 of the request is no part of the mode number: 0x83 sets mode 3 and leaves the screen
    // contents alone.
    const bool keepBuffer = request & 0x80;
    uint8_t mode = request & 0x7F;
    if (adapter == Adapter::Mono) mode = 7;
    // An unsupported mode returns before anything is written, so the current mode stays intact.
    if (!ModeExists(adapter, mode)) return;
    bda_[bda::VideoMode] = mode;
    machine.PokeW(BiosDataSeg, bda::Columns, mode <= 1 ? 40 : 80);
    machine.PokeW(BiosDataSeg, bda::PageOffset, 0);
    machine.PokeW(BiosDataSeg, bda::CrtcPort, mode == 7 ? 0x3B4 : 0x3D4);
    bda_[bda::ActivePage] = 0;
    std::memset(bda_ + bda::CursorPos, 0, 16);
    SetRows(25, RomCharHeight(adapter));
    if (mode == 7)
        SetCursorType(11, 12);
    else
        SetCursorType(6, 7);
    if (!keepBuffer) {
        uint8_t* p = mem_ + (uint32_t{Segment()} << 4);
        for (uint32_t i = 0; i < BufferBytes(mode); i += 2) {
            p[i] = static_cast<uint8_t>(Blank);
            p[i + 1] = static_cast<uint8_t>(Blank >> 8);
        }
    }
    machine.MarkScreenDirty();
}

// The 8-line font fills the same scan lines with more rows: 400 / 8 gives 50 on VGA, 350 / 8 gives
// 43 whole rows on EGA. Other adapters are left unchanged.
void Video::LoadFont8x8() {
    if (adapter == Adapter::Vga)
        SetRows(50, 8);
    else if (adapter == Adapter::Ega)
        SetRows(43, 8);
}

void Video::LoadRomFont() {
    if (IsEgaOrBetter()) SetRows(25, RomCharHeight(adapter));
}

void Video::ChangeAdapter(Adapter a) {
    adapter = a;
    // Equipment word bits 4-5: 11b monochrome, 10b colour 80x25.
    uint16_t equip = machine.PeekW(BiosDataSeg, bda::Equipment);
    equip = static_cast<uint16_t>((equip & ~0x30) | (a == Adapter::Mono ? 0x30 : 0x20));
    machine.PokeW(BiosDataSeg, bda::Equipment, equip);
    SetMode(a == Adapter::Mono ? 7 : 3);
}

void Video::ScrollUp(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t n, uint8_t attr) {
    x2 = std::min<uint8_t>(x2, static_cast<uint8_t>(Columns() - 1));
    y2 = std::min<uint8_t>(y2, static_cast<uint8_t>(Rows() - 1));
    if (x1 > x2 || y1 > y2) return;
    const int height = y2 - y1 + 1;
    const size_t width = size_t(x2 - x1 + 1);
    // Zero or too large a count becomes the full height; the copy loop then does nothing and the
    // whole window is filled.
    if (n == 0 || n > height) n = static_cast<uint8_t>(height);
    // Runs top down so each source row is read before it is overwritten. For rows 0 to 24 and n =
    // 1, rows 1 to 24 move to 0 to 23 and row 24 is filled.
    for (int y = y1; y + n <= y2; ++y)
        std::memmove(Cell(x1, static_cast<uint8_t>(y)), Cell(x1, static_cast<uint8_t>(y + n)), 2 * width);
    for (int y = y2 - n + 1; y <= y2; ++y) FillCells(Cell(x1, static_cast<uint8_t>(y)), width, attr);
    machine.MarkScreenDirty();
}

void Video::ScrollDown(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t n, uint8_t attr) {
    x2 = std::min<uint8_t>(x2, static_cast<uint8_t>(Columns() - 1));
    y2 = std::min<uint8_t>(y2, static_cast<uint8_t>(Rows() - 1));
    if (x1 > x2 || y1 > y2) return;
    const int height = y2 - y1 + 1;
    const size_t width = size_t(x2 - x1 + 1);
    if (n == 0 || n > height) n = static_cast<uint8_t>(height);
    // Runs bottom up, since the destination lies below the source. The int row lets y - n go
    // negative and end the loop when the window starts at row 0.
    for (int y = y2; y - n >= y1; --y)
        std::memmove(Cell(x1, static_cast<uint8_t>(y)), Cell(x1, static_cast<uint8_t>(y - n)), 2 * width);
    for (int y = y1; y < y1 + n; ++y) FillCells(Cell(x1, static_cast<uint8_t>(y)), width, attr);
    machine.MarkScreenDirty();
}

void Video::Beep() { machine.frontend().Bell(); }

}  // namespace pc
