// The keys of a caller on today's terminals, as they come over the line:
// DEL for Backspace, the VT220 and application-mode cursor and editing
// sequences, and control sequences that are no key at all.
#include <gtest/gtest.h>

#include "session/hotkeys_fixture.h"
#include "session/input.h"
#include "session/output.h"
#include "support/case_name.h"

namespace session {
namespace {

using namespace sysoptest;

struct CallerKeysCase {
    const char* name;
    std::string sent;            // the caller's bytes; a "." after them ends the reading
    std::vector<uint8_t> keys;   // what GetKey gives before the "."
};

// gtest finds this by argument-dependent lookup and prints the case's name; without it a failure
// would dump the struct's raw bytes.
void PrintTo(const CallerKeysCase& c, std::ostream* os) { *os << c.name; }

class CallerKeys : public RemoteSysopFixture, public ::testing::WithParamInterface<CallerKeysCase> {};

TEST_P(CallerKeys, BecomeTheDoorsKeyCodes) {
    const CallerKeysCase& c = GetParam();
    std::vector<uint8_t> got;
    EXPECT_EQ(RunCall([&] {
                  line->Type(c.sent + ".");
                  // The dot is the sentinel that ends the loop, so no case may hold one in its own
                  // bytes. It also proves that the last sequence was closed: a parser still inside
                  // it would take the dot as part of it.
                  for (uint8_t k; (k = GetKey()) != '.';) got.push_back(k);
              }),
              0);
    EXPECT_EQ(got, c.keys);
}

std::string Repeat(std::string_view s, int times) {
    std::string r;
    for (int i = 0; i < times; ++i) r += s;
    return r;
}

// A literal is split where a hex digit follows an escape, as in "\x1b" "1", because \x1b1 would be
// read as one escape. In the control byte case the carriage return breaks off ESC [ 1 and still
// arrives as Enter, and DEL does the same to ESC O. The last case sends 40000 parameter bytes
// before the closing A; the whole run must vanish, A included, and only z come through.
INSTANTIATE_TEST_SUITE_P(
    Table, CallerKeys,
    ::testing::Values(
        CallerKeysCase{"DEL is backspace", "a\x7f", {'a', KeyBackspace}},
        CallerKeysCase{"the ANSI cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[K",
                       {KeyUp, KeyDown, KeyRight, KeyLeft, KeyHome, KeyEnd}},
        CallerKeysCase{"the ANSI cursor keys in lower case", "\x1b[a\x1b[k", {KeyUp, KeyEnd}},
        CallerKeysCase{"VT220 home and end", "\x1b[1~\x1b[7~\x1b[4~\x1b[8~\x1b[F",
                       {KeyHome, KeyHome, KeyEnd, KeyEnd, KeyEnd}},
        CallerKeysCase{"VT220 delete", "\x1b[3~", {KeyDel}},
        CallerKeysCase{"insert, page up and page down do nothing", "\x1b[2~\x1b[5~\x1b[6~x", {'x'}},
        CallerKeysCase{"application mode cursor keys", "\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF",
                       {KeyUp, KeyDown, KeyRight, KeyLeft, KeyHome, KeyEnd}},
        CallerKeysCase{"other sequences are read whole and dropped",
                       "\x1b[?25h\x1b[38;5;196m\x1b[1;5D\x1b[ q\x1b[200~\x1b[z\x1b[15~\x1bOP\x1bOq", {}},
        CallerKeysCase{"escape and an ordinary key give the key", "\x1bx\x1b" "1", {'x', '1'}},
        CallerKeysCase{"escape twice before a sequence", "\x1b\x1b[A", {KeyUp}},
        CallerKeysCase{"a control byte ends a sequence and counts", "\x1b[1\r\x1bO\x7f", {KeyEnter, KeyBackspace}},
        CallerKeysCase{"endless parameters are dropped", "\x1b[" + Repeat("1;", 20000) + "Az", {'z'}}),
    kittest::ByCaseName());

// Nothing follows the ESC, so GetKey can't tell from a next byte whether a sequence was meant and
// must settle for the key itself.
TEST_F(RemoteSysopFixture, ALoneEscapeAtTheEndOfTheStreamIsTheEscapeKey) {
    uint8_t got = 0;
    EXPECT_EQ(RunCall([&] {
                  line->Type("\x1b");
                  got = GetKey();
              }),
              0);
    EXPECT_EQ(got, KeyEscape);
}

// The sequence starts at second 1 and is never finished; a comes two seconds later. Since a letter
// closes a sequence, and ESC [ a even counts as Up, GetKey must have given up on the first bytes
// by then, or a would be swallowed as their end.
TEST_F(RemoteSysopFixture, ASequenceCutShortDoesNotTakeTheNextKey) {
    typing->At(AtSecs(1), "\x1b[1");
    typing->At(AtSecs(3), "a");
    uint8_t got = 0;
    EXPECT_EQ(RunCall([&] { got = GetKey(); }), 0);
    EXPECT_EQ(got, 'a');
}

// A string typed at the door's prompt with the keys of today's terminals.
struct TypedCase {
    const char* name;
    std::string sent;  // Enter follows
    const char* saved;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class StringPrompt : public RemoteSysopFixture, public ::testing::WithParamInterface<TypedCase> {};

// Checks the string handed back and the screen row separately, since the editor could store the
// right text and still leave a wrong one displayed.
TEST_P(StringPrompt, SavesWhatTheKeysMadeAndShowsIt) {
    const TypedCase& c = GetParam();
    std::string text;
    EXPECT_EQ(RunCall([&] {
                  line->Type(c.sent + "\r");
                  GotoXY(2, 4);
                  WriteText("Enter your string: ");
                  // The field holds up to 55 characters, starts cleared, turns letters to upper
                  // case and is filled with blanks.
                  InputLine(text, 55, true, true, ' ');
              }),
              0);
    EXPECT_EQ(text, c.saved);
    EXPECT_EQ(Row(4), std::string(" Enter your string: ") + c.saved);
}

// The first case, step by step: abx and DEL leave ab, c makes abc, delete at the end does nothing,
// d makes abcd. Cursor left stands on d and e overwrites it, giving abce; home and z give zbce;
// end and f give zbcef, saved in upper case as ZBCEF.
INSTANTIATE_TEST_SUITE_P(
    Table, StringPrompt,
    ::testing::Values(
        TypedCase{"DEL and the sequences of VT220 and application mode",
                  "abx\x7f" "c\x1b[3~d\x1bODe\x1b[1~z\x1b[F" "f", "ZBCEF"},
        TypedCase{"DEL at column 0 does nothing", "\x7f\x7f" "ab", "AB"},
        TypedCase{"insert and the page keys type nothing", "a\x1b[2~\x1b[5~\x1b[6~b", "AB"},
        TypedCase{"endless parameters type nothing", "a\x1b[" + Repeat("1;", 20000) + "Ab", "AB"},
        TypedCase{"a query answer types nothing", "a\x1b[?1;2cb", "AB"}),
    kittest::ByCaseName());

// The inactivity warning while the cursor stands past column 42 of a field:
// it goes on the row above, ending before the last column, and the field's
// row and the cursor stay.
TEST_F(RemoteSysopFixture, AWarningInAFieldPastColumn42LeavesItAsItWas) {
    typing->At(AtSecs(1), std::string(30, 'a'));
    // 129 seconds of silence pass before b, so the warning comes up while the field is still open.
    typing->At(AtSecs(130), "b\r");
    std::string text;
    EXPECT_EQ(RunCall([&] {
                  GotoXY(2, 4);
                  WriteText("Enter your string: ");
                  InputLine(text, 55, true, true, ' ');
              }),
              0);
    EXPECT_EQ(text, std::string(30, 'A') + "B");
    EXPECT_EQ(Row(3), std::string(41, ' ') + "Warning: Inactivity timeout in 60 sec.");
    EXPECT_EQ(Row(4), " Enter your string: " + std::string(30, 'A') + "B");
    // The prompt's 19 characters start at column 2, so the field starts at 21 and the cursor
    // stands at 51 after 30 letters. One row up and 9 left is column 42; the 38 characters of the
    // warning end at 79 and leave the cursor at 80. One row down and 29 left is column 51 again,
    // where b must land.
    EXPECT_NE(sent.find("\x1b[1A\a\a\x1b[9DWarning: Inactivity timeout in 60 sec.\x1b[1B\x1b[29D"),
              std::string::npos)
        << "the caller is sent the same moves";
}

}  // namespace
}  // namespace session
