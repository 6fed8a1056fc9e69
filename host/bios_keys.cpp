/*
 * Turns function keys, editing keys and characters, with their modifiers, into BIOS keystrokes and
 * shift flags. Each public function picks a scan code from a table or a base number, and one
 * helper packs it with the character, or with 0 where the key gives none. Characters split three
 * ways: control codes, printable ASCII looked up in a table built at compile time, and the rest
 * through CP437. There is no mutable state, so calls may come in any order.
 */
#include "host/bios_keys.h"

#include <array>

#include "host/cp437.h"
#include "pc/keyboard.h"

namespace host {
namespace {

uint8_t Flags(uint8_t mods) {
    return static_cast<uint8_t>(((mods & ModShift) ? pc::LeftShift : 0) | ((mods & ModCtrl) ? pc::CtrlKey : 0) |
                                ((mods & ModAlt) ? pc::AltKey : 0));
}

BiosKey Key(uint8_t scan, uint8_t ch, uint8_t mods) {
    return {static_cast<uint16_t>((scan << 8) | ch), Flags(mods)};
}

// One row per key of the US layout's printable characters: the scan code of
// the key and whether Shift gives the character.
struct Printable {
    uint8_t scan = 0;
    bool shifted = false;
};

constexpr std::array<Printable, 128> MakePrintables() {
    std::array<Printable, 128> t{};
    const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    const char* shiftedRows[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    const uint8_t first[] = {0x02, 0x10, 0x1E, 0x2B};
    // Scan codes run consecutively along a row, so the column is added to the row's first code:
    // 'e', third in the second row, gets 0x10 + 2 = 0x12. Both strings of a pair must be equally
    // long, because only the plain one ends the loop.
    for (int r = 0; r < 4; ++r)
        for (int i = 0; rows[r][i]; ++i) {
            t[size_t(rows[r][i])] = {static_cast<uint8_t>(first[r] + i), false};
            t[size_t(shiftedRows[r][i])] = {static_cast<uint8_t>(first[r] + i), true};
        }
    t[' '] = {0x39, false};
    return t;
}

constexpr std::array<Printable, 128> Printables = MakePrintables();

// Scan codes of the editing keys: plain (and shifted), with Ctrl, with Alt.
struct EditRow {
    uint8_t plain, ctrl, alt;
};
// Rows must stay in the order of EditKey, whose value is the index.
constexpr EditRow EditRows[] = {
    {0x47, 0x77, 0x97},  // Home
    {0x48, 0x8D, 0x98},  // Up
    {0x49, 0x84, 0x99},  // PgUp
    {0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x74, 0x9D},  // Right
    {0x4F, 0x75, 0x9F},  // End
    {0x50, 0x91, 0xA0},  // Down
    {0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x93, 0xA3},  // Del
};

// Alt with a digit row key has its own scan codes (Alt-1 78h .. Alt-= 83h).
std::optional<uint8_t> AltDigitRowScan(char32_t c) {
    const char* row = "1234567890-=";
    for (int i = 0; row[i]; ++i)
        if (c == char32_t(row[i])) return static_cast<uint8_t>(0x78 + i);
    return std::nullopt;
}

std::optional<BiosKey> ControlKey(char32_t c, uint8_t mods) {
    const bool alt = mods & ModAlt;
    switch (c) {
        // Codes 8, 9, 10 and 13 must be settled before the letter range below, or Backspace, Tab
        // and Enter would come out as Ctrl-H, Ctrl-I and Ctrl-M.
        case 8:
        case 127:
            return alt ? Key(0x0E, 0, mods) : Key(0x0E, 0x08, mods);
        case 9:
            return alt ? Key(0xA5, 0, mods) : Key(0x0F, 0x09, mods);
        case 13:
            return alt ? Key(0x1C, 0, mods) : Key(0x1C, 0x0D, mods);
        case 10:
            return Key(0x1C, 0x0A, mods | ModCtrl);  // Ctrl-Enter
        case 27:
            return alt ? Key(0x01, 0, mods) : Key(0x01, 0x1B, mods);
        case 0:
            return Key(0x03, 0, mods | ModCtrl);  // Ctrl-2 (Ctrl-@)
        case 28:
            return Key(0x2B, 0x1C, mods | ModCtrl);
        case 29:
            return Key(0x1B, 0x1D, mods | ModCtrl);
        case 30:
            return Key(0x07, 0x1E, mods | ModCtrl);
        case 31:
            return Key(0x0C, 0x1F, mods | ModCtrl);
        default:
            break;
    }
    // Code 1 is Ctrl-A: 'a' has scan code 0x1E, giving 0x1E01, or 0x1E00 with Alt.
    if (c >= 1 && c <= 26) {
        const uint8_t scan = Printables[size_t('a' + c - 1)].scan;
        return alt ? Key(scan, 0, mods | ModCtrl) : Key(scan, static_cast<uint8_t>(c), mods | ModCtrl);
    }
    return std::nullopt;
}

}  // namespace

std::optional<BiosKey> FunctionKey(int n, uint8_t mods) {
    if (n < 1 || n > 12) return std::nullopt;
    uint8_t scan;
    if (n <= 10) {
        // Alt outranks Ctrl, and Ctrl outranks Shift, but the flags still report every modifier.
        // Shift-F5 is 0x54 + 5 - 1 = 0x58.
        const uint8_t base = (mods & ModAlt) ? 0x68 : (mods & ModCtrl) ? 0x5E : (mods & ModShift) ? 0x54 : 0x3B;
        scan = static_cast<uint8_t>(base + n - 1);
    } else {
        const uint8_t base = (mods & ModAlt) ? 0x8B : (mods & ModCtrl) ? 0x89 : (mods & ModShift) ? 0x87 : 0x85;
        scan = static_cast<uint8_t>(base + n - 11);
    }
    return Key(scan, 0, mods);
}

BiosKey EditingKey(EditKey k, uint8_t mods) {
    const EditRow& row = EditRows[size_t(k)];
    // Shift alone keeps the plain scan code and shows only in the flags.
    const uint8_t scan = (mods & ModAlt) ? row.alt : (mods & ModCtrl) ? row.ctrl : row.plain;
    return Key(scan, 0, mods);
}

std::optional<BiosKey> CharacterKey(char32_t c, uint8_t mods) {
    if (c < 0x20 || c == 0x7F) return ControlKey(c, mods);
    if (c < 0x80) {
        // The table has an entry for every code from 0x20 to 0x7E, so the scan code is never 0
        // here.
        const Printable p = Printables[size_t(c)];
        const uint8_t m = static_cast<uint8_t>(mods | (p.shifted ? ModShift : 0));
        if (!(mods & ModAlt)) return Key(p.scan, static_cast<uint8_t>(c), m);
        if (const auto digit = AltDigitRowScan(c)) return Key(*digit, 0, m);
        return Key(p.scan, c == ' ' ? 0x20 : 0, m);  // Alt-space keeps its character
    }
    if (const auto byte = UnicodeToCp437(c)) return Key(0, *byte, mods & ~ModAlt);
    return std::nullopt;
}

BiosKey BackTab() { return Key(0x0F, 0, ModShift); }

}  // namespace host
