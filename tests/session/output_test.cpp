/*
 * Checks how colour codes in text become ANSI sequences, and how text written through the output
 * calls lands on the screen. The table runs the two expanders by hand, pipe codes first and @X
 * codes second, on one string that both change in place. The last tests go through WriteText,
 * WriteLine and GotoXY and read characters and attributes back from the screen.
 */
#include "session/output.h"

#include <gtest/gtest.h>

#include "session/host_records.h"
#include "session/session.h"
#include "support/case_name.h"
#include "support/kit_fixture.h"

namespace session {
namespace {

using kittest::KitFixture;

// Writes ESC as "\e" so a failing case reads.
std::string Show(std::string s) {
    std::string out;
    for (char c : s) out += c == '\x1b' ? std::string("\\e") : std::string(1, c);
    return out;
}

struct ExpandCase {
    const char* in;
    bool ansi;
    const char* out;  // \e for ESC
};

void PrintTo(const ExpandCase& c, std::ostream* os) { *os << c.in << (c.ansi ? " with ANSI" : " without ANSI"); }

// The reverse of Show: turns each written \e into a real ESC byte, so that expected texts can be
// typed readably. A backslash before another character is kept.
std::string Esc(const char* s) {
    std::string r;
    for (const char* p = s; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'e') {
            r += '\x1b';
            ++p;
        } else
            r += *p;
    }
    return r;
}

class ColourCodes : public KitFixture, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(ColourCodes, ExpandAsTheOutputWouldSendThem) {
    const ExpandCase& c = GetParam();
    Session.ansiOn = c.ansi;
    std::string s = c.in;
    ExpandPipeCodes(s);
    ExpandXCodes(s);
    // Both sides pass through Show, so a mismatch prints \e and not raw escapes that would act on
    // the terminal.
    EXPECT_EQ(Show(s), Show(Esc(c.out))) << "input: " << c.in;
}

// With ANSI off valid codes vanish and the text stays; malformed ones such as |7x or @X0G are left
// as typed in either mode. PC colours and ANSI colours number red and blue the other way round, so
// |41 gives background 44 and |44 gives 41. In @X47 the first digit is the background, red, and
// the second the foreground, light grey. In ||14x the first bar opens no code and is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, ColourCodes,
    ::testing::Values(ExpandCase{"|14Hello@X1F!", false, "Hello!"},
                      ExpandCase{"|14Hello@X1F!", true, "\\e[0;1;33mHello\\e[0;1;44m!"},
                      ExpandCase{"|7x and |60", true, "|7x and |60"}, ExpandCase{"a|19b", true, "ab"},
                      ExpandCase{"|20", true, "\\e[5;30m"}, ExpandCase{"|35", true, "\\e[5;1;37m"},
                      ExpandCase{"|41", true, "\\e[44m"}, ExpandCase{"|44", true, "\\e[41m"},
                      ExpandCase{"||14x", true, "|\\e[0;1;33mx"}, ExpandCase{"|1", true, "|1"},
                      ExpandCase{"@X95@X0a.", true, "."}, ExpandCase{"@Y12 @X1", true, "@Y12 @X1"},
                      ExpandCase{"@X0E", true, "\\e[0m\\e[1;33m"}, ExpandCase{"@X47", true, "\\e[0;37;41m"},
                      ExpandCase{"@X8C", true, "\\e[0;31m\\e[5m"}, ExpandCase{"@X89", true, "\\e[0;34m\\e[5m"},
                      ExpandCase{"@X81", true, "\\e[0;34m\\e[5m"}, ExpandCase{"@X88", true, "\\e[1;30m\\e[5m"},
                      ExpandCase{"@x0e", true, ""}, ExpandCase{"@X90", true, "\\e[00m"},
                      ExpandCase{"@X0G", true, "@X0G"}, ExpandCase{"mail me @ home", true, "mail me @ home"}),
    // The input as the name, with the case's place (two may differ only in
    // ANSI or in characters a name cannot hold).
    [](const ::testing::TestParamInfo<ExpandCase>& p) {
        return std::to_string(p.index) + "_" + kittest::CaseName(p.param.in) + (p.param.ansi ? "_ansi" : "_plain");
    });

// The pieces come without the closing m so that they can be joined: AnsiForeground(7) and
// AnsiBackground(4, true) make \e[0;37;41, which needs only the m. The flag says whether a
// sequence is already open; false starts a new one. 129 is 128 for blinking plus colour 1.
TEST_F(KitFixture, AnsiForegroundAndBackgroundFollowTheColourMap) {
    EXPECT_EQ(Show(AnsiForeground(7)), "\\e[0;37");
    EXPECT_EQ(Show(AnsiForeground(14)), "\\e[0;1;33");
    EXPECT_EQ(Show(AnsiForeground(129)), "\\e[5;34");
    EXPECT_EQ(Show(AnsiBackground(4, true)), ";41");
    EXPECT_EQ(Show(AnsiBackground(1, false)), "\\e[44");
}

TEST_F(KitFixture, PipeCodesFiftyOneToFiftyFourUseTheHostColours) {
    Session.ansiOn = true;
    HostConfig.SetStr(hostconfig::colour1, "\x1b[0;37m");
    HostConfig.SetStr(hostconfig::colour4, "\x1b[0;34m");
    // |51 and @X91 share the host's first colour, |54 and @X94 its fourth.
    std::string s = "|51a|54b@X91c@X94";
    ExpandPipeCodes(s);
    ExpandXCodes(s);
    EXPECT_EQ(Show(s), "\\e[0;37ma\\e[0;34mb\\e[0;37mc\\e[0;34m");
}

TEST_F(KitFixture, ExpansionsAreCutAt255Characters) {
    Session.ansiOn = true;
    std::string s(100, 'x');
    // Each |14 grows from 3 characters to 9, so the full result would be 100 + 30 * 9 = 370.
    for (int i = 0; i < 30; ++i) s += "|14";
    ExpandPipeCodes(s);
    EXPECT_EQ(s.size(), 255u);
}

TEST_F(KitFixture, WriteLineShowsLocallyWithColoursAndLineEnd) {
    Session.ansiOn = true;
    WriteText("|14Hi");
    WriteLine("@X1F!");
    WriteText("next");
    EXPECT_EQ(Row(1), "Hi!");
    EXPECT_EQ(AttrAt(1, 1), 0x0E);
    EXPECT_EQ(AttrAt(3, 1), 0x1F);
    // WriteLine has to end the row for this to land in row 2; WriteText before it must not, as Hi
    // and ! share row 1.
    EXPECT_EQ(Row(2), "next");
}

TEST_F(KitFixture, GotoXYSendsRowThenColumn) {
    // The column comes first in the call, the row first in the ANSI sequence; swapped, the x would
    // not stand behind 49 blanks in row 2.
    GotoXY(50, 2);
    WriteText("x");
    EXPECT_EQ(Row(2), std::string(49, ' ') + "x");
}

}  // namespace
}  // namespace session
