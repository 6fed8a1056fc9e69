/*
 * Feeds keystrokes to the line editor and to GetKey, and checks the text, the cancel flag, the
 * screen and the key codes that come out. Keys are queued before the call that reads them, and
 * each editing case has to finish with a key that ends the input, or InputLine would go on
 * waiting. The table of edits looks at the returned text, while the redraw table looks at what the
 * screen shows when the editor paints that text again.
 */
#include "session/input.h"

#include <gtest/gtest.h>

#include "session/output.h"
#include "session/session.h"
#include "support/kit_fixture.h"

namespace session {
namespace {

using namespace kittest;

// A key as the test presses it: a character or a BIOS keystroke.
struct Press {
    // The low byte holds the character, as in 0x00AD; keys without a character go in as whole BIOS
    // codes.
    uint16_t keystroke;
};
// The cast keeps 8-bit characters positive: where char is signed, '\xE9' would otherwise widen to
// 0xFFE9 in place of 0x00E9.
Press Ch(char c) { return {static_cast<uint8_t>(c)}; }

struct EditCase {
    const char* name;
    // What the string holds when InputLine is called; with clearFirst false it is the text being
    // edited, and Esc brings it back.
    std::string start;
    uint8_t max;
    bool clearFirst, upper;
    std::vector<Press> keys;
    std::string result;
    bool cancelled;
};

class LineEditor : public KitFixture, public ::testing::WithParamInterface<EditCase> {};

// InputLine edits its argument in place, so the case's start text is copied first and the result
// read from the same string.
TEST_P(LineEditor, EditsAsTheKeyTableSays) {
    const EditCase& c = GetParam();
    for (const Press& p : c.keys) keys->Key(p.keystroke);
    std::string text = c.start;
    InputLine(text, c.max, c.clearFirst, c.upper, '.');
    EXPECT_EQ(text, c.result) << c.name;
    EXPECT_EQ(Session.inputCancelled, c.cancelled) << c.name;
}

// Turns a string into presses and appends the closing keys, Enter by default. A caller that passes
// its own list replaces that Enter and has to supply an ending key itself.
std::vector<Press> Typed(std::string_view s, std::vector<Press> then = {{KeyEnter}}) {
    std::vector<Press> v;
    for (char ch : s) v.push_back(Ch(ch));
    v.insert(v.end(), then.begin(), then.end());
    return v;
}

// Typing overwrites rather than inserts: after ABCDE two lefts put the cursor on D, so x gives
// ABCxE, while a backspace there removes C and gives ABDE. At the full length the last place is
// overwritten again and again: with max 3, D, E and F each replace the third character and ABF is
// left. Without clearFirst the cursor starts behind the text, which is why ! makes HELLO!.
INSTANTIATE_TEST_SUITE_P(
    Table, LineEditor,
    ::testing::Values(
        EditCase{"max one keeps the last key", "", 1, true, true, Typed("ab"), "B", false},
        EditCase{"typing overwrites in the middle", "", 5, true, false,
                 {Ch('A'), Ch('B'), Ch('C'), Ch('D'), Ch('E'), {KeyLeft}, {KeyLeft}, Ch('x'), {KeyEnter}}, "ABCxE",
                 false},
        EditCase{"over-long input replaces the last character", "", 3, true, false, Typed("ABCDEF"), "ABF", false},
        EditCase{"backspace at the start does nothing", "", 4, true, false, {{KeyBackspace}, Ch('a'), {KeyEnter}},
                 "a", false},
        EditCase{"backspace at the end deletes", "", 4, true, false, Typed("abc", {{KeyBackspace}, {KeyEnter}}), "ab",
                 false},
        EditCase{"backspace in the middle closes up", "", 9, true, false,
                 Typed("ABCDE", {{KeyLeft}, {KeyLeft}, {KeyBackspace}, {KeyEnter}}), "ABDE", false},
        EditCase{"del at the start", "", 9, true, false, Typed("ABCDE", {{KeyHome}, {KeyDel}, {KeyEnter}}), "BCDE",
                 false},
        EditCase{"del after the cursor", "", 9, true, false,
                 Typed("ABCDE", {{KeyHome}, {KeyRight}, {KeyDel}, {KeyEnter}}), "ACDE", false},
        EditCase{"del at the end leaves the text", "", 9, true, false, Typed("ABC", {{KeyDel}, {KeyEnter}}), "ABC",
                 false},
        EditCase{"home then type overwrites the first", "", 9, true, false,
                 Typed("abc", {{KeyHome}, Ch('X'), {KeyEnter}}), "Xbc", false},
        EditCase{"end after home", "", 9, true, false, Typed("abc", {{KeyHome}, {KeyEnd}, Ch('d'), {KeyEnter}}),
                 "abcd", false},
        EditCase{"control bytes and up and down are ignored", "", 9, true, false,
                 {Ch('a'), {0x0001}, {KeyUp}, {KeyDown}, Ch('b'), {KeyEnter}}, "ab", false},
        EditCase{"8-bit bytes are typed", "", 9, true, true, {Ch('\xE9'), Ch('z'), {KeyEnter}}, "\xE9Z", false},
        EditCase{"173 is taken and ends the input", "", 9, true, false, Typed("ab", {{0x00AD}}), "ab\xAD", false},
        EditCase{"the text is edited in place without clearFirst", "HELLO", 9, false, false,
                 Typed("!", {{KeyEnter}}), "HELLO!", false},
        EditCase{"a start text longer than max is cut", "ABCDEFG", 4, false, false, {{KeyEnter}}, "ABCD", false},
        EditCase{"escape gives back the start text", "OLD", 9, false, false, Typed("new", {{KeyEsc}}), "OLD",
                 true}));

TEST_F(KitFixture, TheFieldIsDrawnWithFillAndBlankedAtTheEnd) {
    keys->Key('a');
    keys->Key(KeyEnter);
    GotoXY(3, 2);
    std::string text;
    InputLine(text, 5, true, true, '.');
    EXPECT_EQ(Row(2), "  A");
    // GotoXY counts from 1 but the video cursor from 0, so Y 2 is the third row, one below the
    // field.
    EXPECT_EQ(machine->Get<pc::Video>().CursorY(), 2) << "the cursor is at the start of the next line";
    EXPECT_EQ(machine->Get<pc::Video>().CursorX(), 0);
}

// Left puts the cursor on b and the backspace takes a away, so the field is redrawn before Esc;
// neither b nor a dot may stay behind.
TEST_F(KitFixture, FillCharactersShowWhileEditing) {
    keys->Key('a');
    keys->Key('b');
    keys->Key(KeyLeft);
    keys->Key(KeyBackspace);
    keys->Key(KeyEsc);
    std::string text;
    GotoXY(1, 1);
    InputLine(text, 4, true, false, '.');
    EXPECT_EQ(Row(1), "") << "escape blanks the field";
}

// The caller types the codes the door asks for ("@X0E"), and macros too;
// when the editor draws its text again they must show as typed, never be
// carried out.
struct RedrawCase {
    const char* name;
    const char* typed;
    std::vector<Press> then;  // Enter follows
    const char* row;          // the field's row once the input is done
};

void PrintTo(const RedrawCase& c, std::ostream* os) { *os << c.name; }

class EditorRedraw : public KitFixture, public ::testing::WithParamInterface<RedrawCase> {};

// Home, End, Backspace and Del make the editor draw its text again, and that drawing must not go
// through the expansion that WriteText applies.
TEST_P(EditorRedraw, ShowsTheTextAsTypedWithItsCodesAndMacrosUndone) {
    const RedrawCase& c = GetParam();
    // With ANSI off the colour codes would merely be dropped; with it on, a code carried out would
    // also change the attribute checked below.
    Session.ansiOn = true;
    WriteText("\x1b[5;1Hkept");  // a clear screen would wipe this row
    keys->Text(c.typed);
    for (const Press& p : c.then) keys->Key(p.keystroke);
    keys->Key(KeyEnter);
    std::string text;
    const int code = Run([&] {
        GotoXY(1, 1);
        InputLine(text, 30, true, false, '.');
    });
    EXPECT_EQ(code, 0) << c.name;
    EXPECT_EQ(Row(1), c.row) << c.name;
    EXPECT_EQ(Row(5), "kept") << c.name;
    // 0x07 is light grey on black; |14 carried out would have left yellow, 0x0E.
    EXPECT_EQ(AttrAt(1, 1), 0x07) << c.name << ": no colour taken from the text";
}

// The edits can themselves complete a code: taking E out of @X0EAB leaves @X0AB, which starts with
// the valid @X0A, and taking x off x@CLS@ leaves a macro that would clear the screen and row 5
// with it.
INSTANTIATE_TEST_SUITE_P(
    Table, EditorRedraw,
    ::testing::Values(RedrawCase{"end after home", "|14AB", {{KeyHome}, {KeyEnd}}, "|14AB"},
                      RedrawCase{"backspace in the middle", "@X0EAB", {{KeyLeft}, {KeyLeft}, {KeyBackspace}}, "@X0AB"},
                      RedrawCase{"del at the start", "x@CLS@", {{KeyHome}, {KeyDel}}, "@CLS@"},
                      RedrawCase{"del in the middle", "@X0@USERNAME@", {{KeyHome}, {KeyRight}, {KeyDel}},
                                 "@0@USERNAME@"},
                      RedrawCase{"a macro whose host file is missing", "@TOTALSCALLS@", {{KeyHome}, {KeyEnd}},
                                 "@TOTALSCALLS@"}));

// An ESC may open a cursor sequence, so GetKey has to wait for more bytes before it reports the
// key. The bounds demand a real wait, yet one short enough not to be felt as a hang.
TEST_F(KitFixture, ALoneEscapeComesBackAfterAShortWait) {
    keys->Key(KeyEsc);
    const int64_t before = clock->LocalMs();
    EXPECT_EQ(GetKey(), KeyEscape);
    const int64_t waited = clock->LocalMs() - before;
    EXPECT_GE(waited, 20);
    EXPECT_LE(waited, 200);
}

TEST_F(KitFixture, CursorSequencesTypedLocallyBecomeKeyCodes) {
    const std::pair<const char*, uint8_t> cases[] = {{"\x1b[A", KeyUp},   {"\x1b[B", KeyDown}, {"\x1b[C", KeyRight},
                                                     {"\x1b[D", KeyLeft}, {"\x1b[H", KeyHome}, {"\x1b[K", KeyEnd},
                                                     {"\x1b[z.", '.'},    {"\x1bx", 'x'},      {"\x7f", KeyBackspace}};
    // The cases share one keyboard queue, so a sequence that is not read to its end would spoil
    // the next case too.
    for (const auto& [seq, code] : cases) {
        keys->Text(seq);
        // Skips the first byte so that the message holds no raw ESC; for DEL, which is one byte
        // long, it prints nothing.
        EXPECT_EQ(GetKey(), code) << seq + 1;
    }
}

}  // namespace
}  // namespace session
