// The caller's keys: single keys with the caller's cursor sequences turned
// into key codes, and a one-line editor with a fixed-width field.
//
// GetKey knows the cursor and editing keys of DOS-era ANSI terminals
// (ESC [ A..D, H, K) and of today's (VT220 ESC [ n ~, ESC [ F, and the
// application-mode ESC O A..D, H, F), and takes DEL as Backspace. Any other
// control sequence is read to its end and dropped; its bytes must follow
// one another at once, so a sequence cut short never holds a key back.
#pragma once

#include <cstdint>
#include <string>

namespace session {

// Key codes of the extended keys the editor knows.
enum KeyCode : uint8_t {
    KeyBackspace = 8,
    KeyDelete = 127,  // what today's terminals send for Backspace
    KeyEnter = 13,
    KeyEscape = 27,
    KeyHome = 199,
    KeyUp = 200,
    KeyLeft = 203,
    KeyRight = 205,
    KeyEnd = 207,
    KeyDown = 208,
    KeyDel = 211,
    KeySoftEnter = 173,
};

// How many times GetKey asks whether more of a key sequence has come
// before it takes an ESC as a lone Escape (or a sequence as ended).
inline constexpr int EscapePolls = 2000;

bool KeyWaiting();
uint8_t GetKey();
void InputLine(std::string& text, uint8_t maxLength, bool clearFirst, bool upperCase, char fill);

}  // namespace session
