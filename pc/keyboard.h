// The BIOS keyboard: the 16-entry type-ahead buffer in the BIOS data area
// (head 0040:001A, tail 0040:001C, buffer 0040:001E-003D) and the shift
// flags at 0040:0017. A BIOS keystroke is a word: scan code in the high
// byte, character in the low byte (0 for an extended key such as F1 or an
// Alt+letter). The front-end pushes keystrokes; INT 16h reads them.
//
// A terminal reports no key releases, only keys, some with Shift, Ctrl or
// Alt. So the flags byte tells what was held for the keys themselves: a
// key's flags appear when it arrives in an empty buffer and are replaced
// when a key is read by that key's flags, which stay until the next key is
// read or arrives in the emptied buffer. A program that peeks at the next
// key, or one that reads a key and then asks whether Shift was down, sees
// the flags of that key.
#pragma once

#include <array>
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

inline constexpr uint16_t ShiftFlagsOfs = 0x17;
inline constexpr uint16_t KeyHeadOfs = 0x1A, KeyTailOfs = 0x1C;
inline constexpr uint16_t KeyBufferStart = 0x1E, KeyBufferEnd = 0x3E;  // 16 words; one stays free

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

    // INT 16h AH=05h: store a keystroke as if typed, without the beep.
    bool Store(uint16_t keystroke, uint8_t shiftFlags = 0);

private:
    uint16_t Head() const;
    uint16_t Tail() const;
    static uint16_t Next(uint16_t ofs) { return ofs + 2 == KeyBufferEnd ? KeyBufferStart : uint16_t(ofs + 2); }

    uint8_t* bda_;
    // The flags each queued keystroke was typed with, by buffer slot.
    std::array<uint8_t, (KeyBufferEnd - KeyBufferStart) / 2> flags_{};
};

}  // namespace pc
