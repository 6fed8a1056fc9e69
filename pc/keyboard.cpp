/*
 * Keeps the type-ahead ring in the machine's own BIOS data area, where a program can read or
 * change it directly, so the pointers are read afresh and checked before a key is stored. The
 * shift flags of the queued keys sit beside it in flags_, outside the program's memory.
 */
#include "pc/keyboard.h"

namespace pc {
namespace {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void SetWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// A head or tail pointer a program has set to something impossible.
bool Valid(uint16_t ofs) { return ofs >= KeyBufferStart && ofs < KeyBufferEnd && (ofs - KeyBufferStart) % 2 == 0; }

}  // namespace

Keyboard::Keyboard(Machine& m) : machine(m), bda_(m.Ptr(BiosDataSeg, 0)) {
    SetWord(bda_ + KeyHeadOfs, KeyBufferStart);
    SetWord(bda_ + KeyTailOfs, KeyBufferStart);
    SetWord(bda_ + 0x80, KeyBufferStart);  // the AT BIOS's buffer bounds
    SetWord(bda_ + 0x82, KeyBufferEnd);
}

uint16_t Keyboard::Head() const {
    const uint16_t h = Word(bda_ + KeyHeadOfs), t = Word(bda_ + KeyTailOfs);
    // If either pointer is bad, head equals tail and HasKey reports an empty buffer.
    return Valid(h) && Valid(t) ? h : t;
}

uint16_t Keyboard::Tail() const { return Word(bda_ + KeyTailOfs); }

bool Keyboard::HasKey() const {
    const uint16_t t = Tail();
    return Valid(t) && Head() != t;
}

bool Keyboard::Store(uint16_t keystroke, uint8_t shiftFlags) {
    uint16_t tail = Tail();
    if (!Valid(tail) || !Valid(Word(bda_ + KeyHeadOfs))) {
        // Start over with an empty buffer rather than write out of it.
        tail = KeyBufferStart;
        SetWord(bda_ + KeyHeadOfs, tail);
    }
    const uint16_t head = Word(bda_ + KeyHeadOfs);
    const uint16_t next = Next(tail);
    // Equal pointers mean empty, so one slot stays unused and 15 keys fit. With head at 1Eh and
    // tail at 3Ch, next wraps to 1Eh and the key is refused.
    if (next == head) return false;
    SetWord(bda_ + tail, keystroke);
    flags_[(tail - KeyBufferStart) / 2] = shiftFlags;
    // The buffer was empty, so this key is the next to be read and its flags show now.
    if (head == tail) bda_[ShiftFlagsOfs] = shiftFlags;
    SetWord(bda_ + KeyTailOfs, next);
    return true;
}

bool Keyboard::Push(uint16_t keystroke, uint8_t shiftFlags) {
    if (Store(keystroke, shiftFlags)) return true;
    machine.frontend().Bell();
    return false;
}

uint16_t Keyboard::Peek() const { return Word(bda_ + Head()); }

uint16_t Keyboard::Pop() {
    const uint16_t head = Head();
    const uint16_t key = Word(bda_ + head);
    // Slot 20h has index 1. The flags are taken from the old head, before it moves on.
    bda_[ShiftFlagsOfs] = flags_[(head - KeyBufferStart) / 2];
    SetWord(bda_ + KeyHeadOfs, Next(head));
    return key;
}

uint8_t Keyboard::ShiftFlags() const { return bda_[ShiftFlagsOfs]; }

}  // namespace pc
