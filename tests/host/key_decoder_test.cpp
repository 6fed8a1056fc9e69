/*
 * Turns terminal characters and already decoded keys into BIOS keystrokes and compares the
 * resulting events with expected ones. The table test runs each input through a fresh decoder,
 * while two tests drive one decoder by hand to mix named keys with characters and to look at its
 * state between reads. Both sides of an event comparison become text first, so a mismatch prints
 * as readable hex. The function key mapping is checked on its own, without a decoder.
 */
#include "host/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/keyboard.h"

namespace host {
namespace {

using pc::AltKey;
using pc::CtrlKey;
using pc::LeftShift;

// The high byte is the scan code and the low byte the character: 0x1E61 is key 1E with 'a' (61).
// Keys without a character have a low byte of 0, and é, which has no key on the US layout, has a
// scan code of 0.
KeyEvent K(uint16_t keystroke, uint8_t flags = 0) { return {KeyEvent::Key, {keystroke, flags}}; }
// Show never reads the key of a Break, so it stays empty.
const KeyEvent BreakEvent{KeyEvent::Break, {}};

// One K(0x1E61) becomes "1E61/00 ", so order, count, keystroke and flags all take part in the
// comparison.
std::string Show(const std::vector<KeyEvent>& v) {
    std::string s;
    char buf[32];
    for (const KeyEvent& e : v) {
        if (e.kind == KeyEvent::Break)
            s += "break ";
        else
            std::snprintf(buf, sizeof buf, "%04X/%02X ", e.key.keystroke, e.key.flags), s += buf;
    }
    return s;
}

// Used only to label a failing row. A control character is shown by adding '@', so 3 prints as ^C;
// characters beyond one byte are cut down by the cast.
std::string Printable(const std::u32string& in) {
    std::string s;
    for (const char32_t c : in) s += c == 27 ? std::string("ESC") : c < 32 ? "^" + std::string(1, char('@' + c)) : std::string(1, char(c));
    return s;
}

// Characters as the terminal sends them, then the wait that ends a lone ESC.
std::vector<KeyEvent> Decode(const std::u32string& in) {
    KeyDecoder d;
    for (const char32_t c : in) d.Char(c);
    // Input that could still grow into a longer sequence is held until this call: without it
    // "\x1b[" would not come out as Alt-[ (0x1A00).
    d.Flush();
    return d.Take();
}

struct Case {
    std::u32string in;
    std::vector<KeyEvent> out;
};

TEST(KeyDecoder, TerminalInputBecomesBiosKeystrokes) {
    // Literals such as U"\x1b" U"c" are split because a hex escape swallows every hex digit that
    // follows it. In xterm's modified forms the second parameter is 1 plus the modifier bits: 2 is
    // Shift, 3 Alt, 5 Ctrl and 9 Meta.
    const Case cases[] = {
        // characters, with Shift where the US layout needs it
        {U"a", {K(0x1E61)}},
        {U"A", {K(0x1E41, LeftShift)}},
        {U"5%", {K(0x0635), K(0x0625, LeftShift)}},
        {U" ", {K(0x3920)}},
        {U"\r", {K(0x1C0D)}},
        {U"\x7f", {K(0x0E08)}},
        {U"\b", {K(0x0E08)}},
        {U"\t", {K(0x0F09)}},
        {U"\x01", {K(0x1E01, CtrlKey)}},
        {U"\x1a", {K(0x2C1A, CtrlKey)}},
        {U"\x03", {BreakEvent}},
        {U"é", {K(0x0082)}},
        {U"░", {K(0x00B0)}},
        {U"€", {}},
        // Esc alone, twice, and Alt with a character
        {U"\x1b", {K(0x011B)}},
        {U"\x1b\x1b", {K(0x011B), K(0x011B)}},
        {U"\x1b\x1bx", {K(0x011B), K(0x2D00, AltKey)}},
        {U"\x1b" U"c", {K(0x2E00, AltKey)}},  // Alt-C: chat
        {U"\x1b" U"C", {K(0x2E00, AltKey | LeftShift)}},
        {U"\x1bq\x1bt\x1bs\x1bl\x1bg\x1bh\x1bj\x1bz",
         {K(0x1000, AltKey), K(0x1400, AltKey), K(0x1F00, AltKey), K(0x2600, AltKey), K(0x2200, AltKey),
          K(0x2300, AltKey), K(0x2400, AltKey), K(0x2C00, AltKey)}},
        {U"\x1b" U"1", {K(0x7800, AltKey)}},
        {U"\x1b=", {K(0x8300, AltKey)}},
        {U"\x1b[", {K(0x1A00, AltKey)}},
        {U"\x1bO", {K(0x1800, AltKey | LeftShift)}},
        // cursor and editing keys, plain and in xterm's modified forms
        {U"\x1b[A", {K(0x4800)}},
        {U"\x1bOB", {K(0x5000)}},
        {U"\x1b[1;2A", {K(0x4800, LeftShift)}},
        {U"\x1b[1;2B", {K(0x5000, LeftShift)}},
        {U"\x1b[1;2C", {K(0x4D00, LeftShift)}},
        {U"\x1b[1;2D", {K(0x4B00, LeftShift)}},
        {U"\x1b[1;2H", {K(0x4700, LeftShift)}},
        {U"\x1b[1;2F", {K(0x4F00, LeftShift)}},
        {U"\x1b[5;2~", {K(0x4900, LeftShift)}},
        {U"\x1b[6;2~", {K(0x5100, LeftShift)}},
        {U"\x1b[2;2~", {K(0x5200, LeftShift)}},
        {U"\x1b[3;2~", {K(0x5300, LeftShift)}},
        {U"\x1b[1;5A", {K(0x8D00, CtrlKey)}},
        {U"\x1b[1;5D", {K(0x7300, CtrlKey)}},
        {U"\x1b[1;3A", {K(0x9800, AltKey)}},
        {U"\x1b[1;9F", {K(0x9F00, AltKey)}},  // Meta counts as Alt
        {U"\x1b\x1b[A", {K(0x9800, AltKey)}},
        {U"\x1b[4~\x1b[7~", {K(0x4F00), K(0x4700)}},
        {U"\x1b[1~\x1b[8~\x1b[3~\x1b[2~\x1bOH\x1bOF\x1b[F",
         {K(0x4700), K(0x4F00), K(0x5300), K(0x5200), K(0x4700), K(0x4F00), K(0x4F00)}},
        {U"\x1b[Z", {K(0x0F00, LeftShift)}},
        // function keys
        {U"\x1bOP", {K(0x3B00)}},
        {U"\x1bOS", {K(0x3E00)}},
        {U"\x1b[1;2P", {K(0x5400, LeftShift)}},
        {U"\x1bO2Q", {K(0x5500, LeftShift)}},
        {U"\x1b[11~", {K(0x3B00)}},
        {U"\x1b[15~", {K(0x3F00)}},
        {U"\x1b[21~", {K(0x4400)}},
        {U"\x1b[21;2~", {K(0x5D00, LeftShift)}},
        {U"\x1b[17;5~", {K(0x6300, CtrlKey)}},
        {U"\x1b[18;3~", {K(0x6E00, AltKey)}},
        {U"\x1b[24~", {K(0x8600)}},
        {U"\x1b[[A\x1b[[E", {K(0x3B00), K(0x3F00)}},
        {U"\x1bOM", {K(0x1C0D)}},
        // what is not a key is dropped, and the keys around it survive
        {U"x\x1b[1;2Ay", {K(0x2D78), K(0x4800, LeftShift), K(0x1579)}},
        {U"\x1b[?1;2c", {}},
        {U"\x1b[200~", {}},
        {U"\x1b[1;2", {}},
        {U"\x1b[99~z", {K(0x2C7A)}},
        {U"\x1b[11111111111111111111111111A", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Show(Decode(c.in)), Show(c.out)) << Printable(c.in);
}

TEST(KeyDecoder, KeysNcursesDecodedTakeAltFromAPendingEsc) {
    KeyDecoder d;
    d.Named(NamedKey::Edit, ModShift, EditKey::Up);
    // The number picks the function key, not the EditKey: Home is passed here and below, yet 1
    // gives 3B00 and 10 with Shift gives 5D00.
    d.Named(NamedKey::Function, 0, EditKey::Home, 1);
    d.Named(NamedKey::Function, ModShift, EditKey::Home, 10);
    // This ESC turns the End after it into Alt-End (9F00) and is then used up, so the Break and
    // BackTab that follow carry no Alt.
    d.Char(27);
    d.Named(NamedKey::Edit, 0, EditKey::End);
    d.Named(NamedKey::Break, 0);
    d.Named(NamedKey::BackTab, ModShift);
    d.Char(27);
    // With '[' added the ESC no longer counts as Alt, so Home arrives as plain 4700.
    d.Char('[');
    d.Named(NamedKey::Edit, 0, EditKey::Home);  // a torn sequence is dropped
    EXPECT_EQ(Show(d.Take()), Show({K(0x4800, LeftShift), K(0x3B00), K(0x5D00, LeftShift), K(0x9F00, AltKey),
                                    BreakEvent, K(0x0F00, LeftShift), K(0x4700)}));
    EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, ASequenceSplitAcrossReadsIsOneKey) {
    KeyDecoder d;
    // Stops in the middle of Shift-Down without a Flush, which would end the sequence.
    for (const char32_t c : std::u32string(U"\x1b[1;")) d.Char(c);
    EXPECT_TRUE(d.Pending());
    // Taking events early must leave the half-read sequence in place for the next read.
    EXPECT_TRUE(d.Take().empty());
    for (const char32_t c : std::u32string(U"2B")) d.Char(c);
    EXPECT_FALSE(d.Pending());
    EXPECT_EQ(Show(d.Take()), Show({K(0x5000, LeftShift)}));
}

TEST(BiosKeys, FunctionKeysWithEachModifier) {
    struct Row {
        int n;
        uint8_t mods;
        uint16_t keystroke;
    };
    // F1 to F10 run on from one base per modifier, so Ctrl-F10 is 5E + 9 = 67. F11 and F12 have
    // their own block from 85, two codes per modifier.
    const Row rows[] = {
        {1, 0, 0x3B00},       {10, 0, 0x4400},      {1, ModShift, 0x5400}, {10, ModCtrl, 0x6700},
        {1, ModAlt, 0x6800},  {11, 0, 0x8500},      {12, ModShift, 0x8800}, {11, ModCtrl, 0x8900},
        {12, ModAlt, 0x8C00},
    };
    // The result is dereferenced without a check, so rows may hold only numbers from 1 to 12.
    for (const Row& r : rows) EXPECT_EQ(FunctionKey(r.n, r.mods)->keystroke, r.keystroke) << r.n << "/" << int(r.mods);
    EXPECT_FALSE(FunctionKey(13, 0));
    EXPECT_FALSE(FunctionKey(0, 0));
}

}  // namespace
}  // namespace host
