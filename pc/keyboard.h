// The BIOS keyboard: the 16-entry type-ahead buffer in the BIOS data area
// (head 0040:001A, tail 0040:001C, buffer 0040:001E-003D) and the shift
// flags at 0040:0017. A BIOS keystroke is a word: scan code in the high
// byte, character in the low byte (0 for an extended key such as F1 or an
// Alt+letter). The front-end pushes keystrokes; INT 16h reads them.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

// Bits of the shift flag byte at 0040:0017.
enum ShiftFlag : uint8_t {
    RightShift = 0x01,
    LeftShift = 0x02,
    CtrlKey = 0x04,
    AltKey = 0x08,
};

struct Keyboard : Service {
    explicit Keyboard(Machine& m);
    Machine& machine;

    // Queue a keystroke with the shift flags that were down when it was
    // pressed; the flags byte shows them while that key is the next one to
    // be read. False when the buffer is full (the BIOS beeps and drops it).
    bool Push(uint16_t keystroke, uint8_t shiftFlags = 0);
    bool HasKey() const;
    uint16_t Peek() const;  // next keystroke; HasKey() must be true
    uint16_t Pop();         // next keystroke, removed; HasKey() must be true
    uint8_t ShiftFlags() const;
};

}  // namespace pc
