// INT 10h: the video BIOS functions a text-mode DOS program uses. Only
// page 0 is displayed; the other pages keep their cursor in the BIOS data
// area and nothing more.
#include <algorithm>

#include "pc/bios.h"
#include "pc/video.h"

namespace pc {
namespace {

// Display combination codes (INT 10h AX=1A00h).
constexpr uint8_t DccVgaColour = 0x08, DccVgaMono = 0x07;

void SetCursorPos(Machine& m, Video& v, uint8_t page, uint8_t x, uint8_t y) {
    if (page == 0) {
        v.SetCursor(x, y);
        return;
    }
    if (page < 8) {
        m.Poke(BiosDataSeg, static_cast<uint16_t>(bda::CursorPos + 2 * page), x);
        m.Poke(BiosDataSeg, static_cast<uint16_t>(bda::CursorPos + 2 * page + 1), y);
    }
}

// AH=09h/0Ah: count copies of a character from the cursor on, running on
// into the following rows as the BIOS does, never past the page.
void WriteRepeated(Video& v, uint8_t ch, const uint8_t* attr, uint16_t count) {
    const uint32_t cells = uint32_t{v.Columns()} * v.Rows();
    const uint32_t start = uint32_t{v.CursorY()} * v.Columns() + v.CursorX();
    if (start >= cells) return;
    const uint32_t n = std::min<uint32_t>(count, cells - start);
    uint8_t* p = v.Cell(v.CursorX(), v.CursorY());
    for (uint32_t i = 0; i < n; ++i) {
        p[2 * i] = ch;
        if (attr) p[2 * i + 1] = *attr;
    }
    v.machine.MarkScreenDirty();
}

// AH=0Eh: teletype output on page 0, scrolling the whole screen with the
// attribute of the cell the cursor leaves.
void Teletype(Video& v, uint8_t ch) {
    uint8_t x = v.CursorX(), y = v.CursorY();
    const uint8_t lastCol = static_cast<uint8_t>(v.Columns() - 1), lastRow = static_cast<uint8_t>(v.Rows() - 1);
    const uint8_t attr = v.Cell(std::min(x, lastCol), std::min(y, lastRow))[1];
    switch (ch) {
        case 7:
            v.Beep();
            return;
        case 8:
            if (x > 0) --x;
            break;
        case 10:
            ++y;
            break;
        case 13:
            x = 0;
            break;
        default:
            if (y <= lastRow && x <= lastCol) v.Cell(x, y)[0] = ch;
            if (++x > lastCol) {
                x = 0;
                ++y;
            }
    }
    if (y > lastRow) {
        v.ScrollUp(0, 0, lastCol, lastRow, 1, attr);
        y = lastRow;
    }
    v.SetCursor(x, y);
}

void FontFunction(Video& v, Registers& r) {
    if (!v.IsEgaOrBetter()) return;
    switch (r.al()) {
        case 0x02:
        case 0x12:  // 8x8 font: 43 rows on an EGA, 50 on a VGA
            v.LoadFont8x8();
            break;
        case 0x04:
        case 0x14:  // the ROM's own font: back to 25 rows
            v.LoadRomFont();
            break;
        case 0x30:  // font information: character height and rows - 1
            r.cx = v.machine.PeekW(BiosDataSeg, bda::CharHeight);
            r.setDl(static_cast<uint8_t>(v.Rows() - 1));
            break;
        default:
            break;
    }
}

// AH=12h BL=10h: EGA information. An adapter without it leaves the
// registers alone, which is how a program tells there is none.
void EgaInformation(Video& v, Registers& r) {
    if (r.bl() != 0x10 || !v.IsEgaOrBetter()) return;
    r.setBh(v.Mode() == 7 ? 1 : 0);  // colour or monochrome addressing
    r.setBl(3);                      // 256 KB
    r.setCh(0);                      // feature bits
    r.setCl(0x09);                   // switches: enhanced colour display
}

void DisplayCombination(Video& v, Registers& r) {
    if (v.adapter != Adapter::Vga || r.al() != 0x00) return;
    r.setAl(0x1A);
    r.setBl(v.Mode() == 7 ? DccVgaMono : DccVgaColour);
    r.setBh(0);
}

}  // namespace

void VideoInterrupt(Machine& m, Registers& r) {
    Video& v = m.Get<Video>();
    switch (r.ah()) {
        case 0x00:
            v.SetMode(r.al());
            break;
        case 0x01:
            v.SetCursorType(r.ch(), r.cl());
            break;
        case 0x02:
            SetCursorPos(m, v, r.bh(), r.dl(), r.dh());
            break;
        case 0x03: {
            const uint8_t page = r.bh() < 8 ? r.bh() : 0;
            r.setDl(m.Peek(BiosDataSeg, static_cast<uint16_t>(bda::CursorPos + 2 * page)));
            r.setDh(m.Peek(BiosDataSeg, static_cast<uint16_t>(bda::CursorPos + 2 * page + 1)));
            r.setCh(v.cursorStart);
            r.setCl(v.cursorEnd);
            break;
        }
        case 0x06:
            v.ScrollUp(r.cl(), r.ch(), r.dl(), r.dh(), r.al(), r.bh());
            break;
        case 0x07:
            v.ScrollDown(r.cl(), r.ch(), r.dl(), r.dh(), r.al(), r.bh());
            break;
        case 0x08:
            if (v.CursorX() < v.Columns() && v.CursorY() < v.Rows()) {
                const uint8_t* cell = v.Cell(v.CursorX(), v.CursorY());
                r.setAl(cell[0]);
                r.setAh(cell[1]);
            }
            break;
        case 0x09: {
            const uint8_t attr = r.bl();
            WriteRepeated(v, r.al(), &attr, r.cx);
            break;
        }
        case 0x0A:
            WriteRepeated(v, r.al(), nullptr, r.cx);
            break;
        case 0x0E:
            Teletype(v, r.al());
            break;
        case 0x0F:
            r.setAl(v.Mode());
            r.setAh(v.Columns());
            r.setBh(0);
            break;
        case 0x11:
            FontFunction(v, r);
            break;
        case 0x12:
            EgaInformation(v, r);
            break;
        case 0x1A:
            DisplayCombination(v, r);
            break;
        default:
            break;  // not present: registers unchanged
    }
}

}  // namespace pc
