// INT 16h: the keyboard BIOS. Functions 00h-02h are the original ones,
// 10h-12h the enhanced keyboard's; the difference that matters here is
// that the original ones report the grey editing keys with character 00h
// instead of E0h.
#include "pc/bios.h"
#include "pc/keyboard.h"

namespace pc {
namespace {

// How long one idle wait for a key may sleep; a key ends it at once.
constexpr int KeyWaitMs = 100;

uint16_t Original(uint16_t key) {
    if ((key & 0xFF) == 0xE0 && (key >> 8) != 0) return key & 0xFF00;
    return key;
}

}  // namespace

void KeyboardInterrupt(Machine& m, Registers& r) {
    Keyboard& kb = m.Get<Keyboard>();
    const uint8_t fn = r.ah();
    switch (fn) {
        case 0x00:
        case 0x10: {
            while (!kb.HasKey()) m.Idle(KeyWaitMs);
            const uint16_t key = kb.Pop();
            r.ax = fn == 0x00 ? Original(key) : key;
            break;
        }
        case 0x01:
        case 0x11:
            m.SafePoint();  // the keyboard interrupt would have come by now
            r.setZero(!kb.HasKey());
            if (kb.HasKey()) r.ax = fn == 0x01 ? Original(kb.Peek()) : kb.Peek();
            break;
        case 0x02:
        case 0x12: {
            m.SafePoint();
            const uint8_t flags = kb.ShiftFlags();
            r.setAl(flags);
            // The enhanced flags tell left from right; a terminal cannot,
            // so Ctrl and Alt show as the left-hand keys.
            if (fn == 0x12) r.setAh(static_cast<uint8_t>(((flags & CtrlKey) ? 0x01 : 0) | ((flags & AltKey) ? 0x02 : 0)));
            break;
        }
        case 0x05:
            r.setAl(kb.Store(r.cx) ? 0 : 1);
            break;
        default:
            break;
    }
}

}  // namespace pc
