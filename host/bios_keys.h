// What a key on the PC keyboard puts in the BIOS buffer. A BIOS keystroke
// is a word: the key's scan code in the high byte and its character in the
// low byte; keys without a character (F1, the cursor keys, Alt+letter)
// have character 0 and say what they are in the scan code alone, which
// differs with Shift, Ctrl and Alt for the function and editing keys. The
// shift flags that go with it say which of those keys were held.
#pragma once

#include <cstdint>
#include <optional>

namespace host {

struct BiosKey {
    uint16_t keystroke = 0;
    uint8_t flags = 0;  // pc::ShiftFlag bits
    bool operator==(const BiosKey&) const = default;
};

// Modifiers as xterm counts them: its modifier parameter is 1 + these.
enum Modifier : uint8_t { ModShift = 1, ModAlt = 2, ModCtrl = 4 };

enum class EditKey : uint8_t { Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del };

inline constexpr uint16_t EscKeystroke = 0x011B;

// F1 to F12 (n = 1..12).
std::optional<BiosKey> FunctionKey(int n, uint8_t mods);
BiosKey EditingKey(EditKey k, uint8_t mods);
// A character typed at the terminal, with ModAlt for ESC-prefixed ones
// and ModCtrl implied by the control codes; characters outside ASCII are
// typed as their CP437 byte, as with Alt and the keypad.
std::optional<BiosKey> CharacterKey(char32_t c, uint8_t mods = 0);
BiosKey BackTab();

}  // namespace host
