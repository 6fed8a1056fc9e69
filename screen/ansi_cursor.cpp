// Cursor shapes through the BIOS cursor type, and the local beep.
#include "pc/console.h"
#include "pc/registers.h"
#include "screen/ansi.h"
#include "screen/format.h"

namespace screen {

void SetCursorShape(char kind) {
    const char k = UpCase(kind);
    uint8_t start = 0, end = 0;
    switch (k) {
    case 'B': start = 0, end = 7; break;
    case 'U': start = 6, end = 7; break;
    case 'H': start = 4, end = 7; break;
    case 'N': start = 0x20, end = 0; break;  // bit 5 of the start line hides it
    default: return;
    }
    pc::Registers r;
    r.setAh(0x01);
    r.setCh(start);
    r.setCl(end);
    pc::Machine::Current().Intr(0x10, r);
    if (k != 'N') Ansi().cursorShape = k;
}

void HideCursor() { SetCursorShape('N'); }

void ShowCursor() { SetCursorShape(Ansi().cursorShape); }

void LocalBeep() {
    pc::crt::Sound(400);
    pc::crt::Delay(150);
    pc::crt::Sound(300);
    pc::crt::Delay(100);
    pc::crt::NoSound();
}

}  // namespace screen
