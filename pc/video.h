// The display adapter: colour (B800h) and monochrome (B000h) text buffers of
// character/attribute cells, 80 columns by 25 or 43/50 rows, and the BIOS
// video state kept in the BIOS data area (mode 0040:0049, columns 0040:004A,
// cursor position 0040:0050, cursor type 0040:0060, rows - 1 at 0040:0084).
// Which adapter the PC has is a setting, so tests can cover each.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

enum class Adapter : uint8_t { Vga, Ega, Cga, Mono };

struct Video : Service {
    explicit Video(Machine& m);

    Adapter adapter = Adapter::Vga;
    // The visible cursor shape (start and end scan line, INT 10h AH=01h).
    uint8_t cursorStart = 6, cursorEnd = 7;

    Machine& machine;

    uint16_t Segment() const;  // B800h, or B000h in mode 7
    uint8_t Mode() const;
    uint8_t Columns() const;
    uint8_t Rows() const;  // 25, 43 or 50
    // Cell at zero-based column x, row y of the visible page.
    uint8_t* Cell(uint8_t x, uint8_t y);
    // Cursor (zero-based) as the BIOS keeps it for page 0.
    uint8_t CursorX() const;
    uint8_t CursorY() const;
    void SetCursor(uint8_t x, uint8_t y);
    bool CursorHidden() const { return cursorStart & 0x20; }

    // Mode set (INT 10h AH=00h) and the 8x8 font load that gives 43 (EGA)
    // or 50 (VGA) rows (INT 10h AX=1112h).
    void SetMode(uint8_t mode);
    void LoadFont8x8();
    void ChangeAdapter(Adapter a);
};

}  // namespace pc
