// The sysop's terminal may send anything: keys ncurses did not decode,
// answers to queries, pasted text, line noise on a serial console. Any
// stream must turn into plausible keystrokes, never stall with input held
// back after the wait that ends a sequence, and never emit more keys than
// it was given characters.
//
// Input bytes: F0h-F7h hand over a key ncurses decoded (the low bits pick
// it), F8h is the end of a burst (the lone-Esc wait ran out), F9h-FFh with
// the next byte form a character above ASCII; anything else is a character.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/key_decoder.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "key_decoder: %s\n", what);
    std::abort();
}

void Check(host::KeyDecoder& d, size_t& inputs) {
    for (const host::KeyEvent& e : d.Take()) {
        if (inputs == 0) Fail("more keys than input");
        --inputs;
        if (e.kind == host::KeyEvent::Key && e.key.keystroke == 0) Fail("an empty keystroke");
        if (e.kind == host::KeyEvent::Key && (e.key.flags & 0xF0)) Fail("shift flags beyond Shift, Ctrl and Alt");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::KeyDecoder d;
    // Each input may give at most two keys (ESC ESC x gives Esc and Alt-x).
    size_t budget = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        budget += 2;
        if (b >= 0xF0 && b <= 0xF7) {
            d.Named(static_cast<host::NamedKey>(b % 6), static_cast<uint8_t>(b & 7),
                    static_cast<host::EditKey>(b % 10), b % 14);
        } else if (b == 0xF8) {
            d.Flush();
            if (d.Pending()) Fail("still pending after the wait");
        } else if (b >= 0xF9 && i + 1 < size) {
            d.Char(static_cast<char32_t>(((b - 0xF9) << 8 | data[++i]) + 0x80));
        } else {
            d.Char(b);
        }
        Check(d, budget);
    }
    d.Flush();
    budget += 2;
    Check(d, budget);
    if (d.Pending()) Fail("still pending at the end");
    return 0;
}
