// The display adapter: colour (B800h) and monochrome (B000h) text buffers of
// character/attribute cells, 80 columns by 25 or 43/50 rows, and the BIOS
// video state kept in the BIOS data area (mode 0040:0049, columns 0040:004A,
// cursor position 0040:0050, cursor type 0040:0060, rows - 1 at 0040:0084).
// Which adapter the PC has is a setting, so tests can cover each.
//
// The BIOS data area is the one place the state lives: the accessors read
// it, so a program that pokes it (or a front-end that only sees memory)
// agrees with the BIOS.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

enum class Adapter : uint8_t { Vga, Ega, Cga, Mono };

// Where the BIOS keeps the video state, as offsets into segment 0040h.
namespace bda {
inline constexpr uint16_t Equipment = 0x10;   // word; bits 4-5: initial video mode
inline constexpr uint16_t VideoMode = 0x49;   // byte
inline constexpr uint16_t Columns = 0x4A;     // word
inline constexpr uint16_t PageSize = 0x4C;    // word, bytes
inline constexpr uint16_t PageOffset = 0x4E;  // word
inline constexpr uint16_t CursorPos = 0x50;   // 8 words: column, row per page
inline constexpr uint16_t CursorType = 0x60;  // end line, then start line
inline constexpr uint16_t ActivePage = 0x62;  // byte
inline constexpr uint16_t CrtcPort = 0x63;    // word: 3D4h colour, 3B4h mono
inline constexpr uint16_t RowsMinus1 = 0x84;  // byte (EGA and later)
inline constexpr uint16_t CharHeight = 0x85;  // word, scan lines per character
}  // namespace bda

// The cursor type's start line with this bit set hides the cursor.
inline constexpr uint8_t CursorHiddenBit = 0x20;

struct Video : Service {
    explicit Video(Machine& m);

    Adapter adapter = Adapter::Vga;
    // The visible cursor shape (start and end scan line, INT 10h AH=01h);
    // kept equal to the BIOS data area's copy by SetCursorType.
    uint8_t cursorStart = 6, cursorEnd = 7;

    Machine& machine;

    uint16_t Segment() const { return Mode() == 7 ? 0xB000 : 0xB800; }
    uint8_t Mode() const { return bda_[bda::VideoMode]; }
    uint8_t Columns() const { return bda_[bda::Columns]; }
    uint8_t Rows() const { return static_cast<uint8_t>(bda_[bda::RowsMinus1] + 1); }  // 25, 43 or 50
    // Cell at zero-based column x, row y of the visible page: character,
    // then attribute.
    uint8_t* Cell(uint8_t x, uint8_t y) {
        return mem_ + (uint32_t{Segment()} << 4) + 2u * (uint32_t{y} * Columns() + x);
    }
    // Cursor (zero-based) as the BIOS keeps it for page 0.
    uint8_t CursorX() const { return bda_[bda::CursorPos]; }
    uint8_t CursorY() const { return bda_[bda::CursorPos + 1]; }
    void SetCursor(uint8_t x, uint8_t y) {
        bda_[bda::CursorPos] = x;
        bda_[bda::CursorPos + 1] = y;
        machine.MarkScreenDirty();
    }
    bool CursorHidden() const { return cursorStart & CursorHiddenBit; }
    void SetCursorType(uint8_t start, uint8_t end);

    // Mode set (INT 10h AH=00h; bit 7 keeps the buffer) and the 8x8 font
    // load that gives 43 (EGA) or 50 (VGA) rows (INT 10h AX=1112h). The
    // ROM font load (AX=1114h) goes back to 25 rows. Modes the adapter
    // lacks are ignored; a monochrome adapter only has mode 7.
    void SetMode(uint8_t mode);
    void LoadFont8x8();
    void LoadRomFont();
    void ChangeAdapter(Adapter a);
    bool IsEgaOrBetter() const { return adapter == Adapter::Vga || adapter == Adapter::Ega; }

    // INT 10h AH=06h/07h: scroll the rectangle (zero-based, inclusive) up
    // or down by n rows, filling with blanks in attr; n = 0 (or more than
    // its height) blanks the whole rectangle.
    void ScrollUp(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t n, uint8_t attr);
    void ScrollDown(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t n, uint8_t attr);

    // The speaker's beep for BEL.
    void Beep();

private:
    void SetRows(uint8_t rows, uint8_t charHeight);

    uint8_t* mem_;
    uint8_t* bda_;
};

}  // namespace pc
