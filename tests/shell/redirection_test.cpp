/*
 * Checks ParseRedirections, which takes the redirections off the end of a command's arguments. It
 * cuts the text at the first < or > and fills a list in the order written: handle 0 for <, 1 for >
 * and 2 for >&, with append set by >> and >&>. On failure it returns false and leaves the text
 * whole.
 */
#include "shell/redirection.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

struct RedirectionCase {
    const char* text;
    bool ok;
    const char* remaining;  // the arguments after the cut (unchanged on failure)
    std::vector<Redirection> redirections;
};

// Makes lists comparable and readable in a failure message: handle 2 with append and the file ERR
// becomes 2+[ERR]. The brackets would show a stray blank in a name.
std::string Show(const std::vector<Redirection>& rs) {
    std::string s;
    for (const Redirection& r : rs) s += std::to_string(r.handle) + (r.append ? "+" : "") + "[" + r.file + "] ";
    return s;
}

class RedirectionTable : public ::testing::TestWithParam<RedirectionCase> {};

TEST_P(RedirectionTable, CutsTheArgumentsAndReadsEachRedirection) {
    const RedirectionCase& c = GetParam();
    std::string args = c.text;
    std::vector<Redirection> got;
    EXPECT_EQ(ParseRedirections(args, got), c.ok) << "text: " << c.text;
    // The cut is made right at the sign, so a blank before it stays: "/C sort < in.txt" leaves "/C
    // sort " with its last blank.
    EXPECT_EQ(args, c.remaining) << "text: " << c.text;
    // The list has to be empty after a failure even if a redirection before it was well formed, as
    // in "x >a >b".
    EXPECT_EQ(Show(got), Show(c.redirections)) << "text: " << c.text;
}

// Blanks and tabs between a sign and its name are skipped, but another sign ends the name, so ">
// >a" has an empty one. Appending does not make a handle distinct: ">a >>b" names handle 1 twice.
INSTANTIATE_TEST_SUITE_P(
    CommandTexts, RedirectionTable,
    ::testing::Values(
        RedirectionCase{"/C dir /w", true, "/C dir /w", {}},
        RedirectionCase{"", true, "", {}},
        RedirectionCase{"/C sort < in.txt > out.txt", true, "/C sort ", {{0, "in.txt", false}, {1, "out.txt", false}}},
        RedirectionCase{"/C sort<in.txt>out.txt", true, "/C sort", {{0, "in.txt", false}, {1, "out.txt", false}}},
        RedirectionCase{"/C dir >> LOG.TXT", true, "/C dir ", {{1, "LOG.TXT", true}}},
        RedirectionCase{"/C cc >& ERR", true, "/C cc ", {{2, "ERR", false}}},
        RedirectionCase{"/C cc >&> ERR", true, "/C cc ", {{2, "ERR", true}}},
        RedirectionCase{"x\t>\tOUT\t<\tIN", true, "x\t", {{1, "OUT", false}, {0, "IN", false}}},
        RedirectionCase{"x >out >&err <in", true, "x ", {{1, "out", false}, {2, "err", false}, {0, "in", false}}},
        // A name ends at the listed characters; what follows the last
        // redirection is dropped.
        RedirectionCase{"x >out.txt and more", true, "x ", {{1, "out.txt", false}}},
        RedirectionCase{"x >a;b", true, "x ", {{1, "a", false}}},
        RedirectionCase{"x >a|more", true, "x ", {{1, "a", false}}},
        RedirectionCase{"x >C:\\TMP\\OUT.TXT", true, "x ", {{1, "C:\\TMP\\OUT.TXT", false}}},
        RedirectionCase{"x > /tmp/out", true, "x ", {{1, "/tmp/out", false}}},
        // Failures: an empty name, or one handle twice.
        RedirectionCase{"x >", false, "x >", {}},
        RedirectionCase{"x <   ", false, "x <   ", {}},
        RedirectionCase{"x >|a", false, "x >|a", {}},
        RedirectionCase{"x > >a", false, "x > >a", {}},
        RedirectionCase{"x >a >b", false, "x >a >b", {}},
        RedirectionCase{"x >a >>b", false, "x >a >>b", {}},
        RedirectionCase{"x <a <b", false, "x <a <b", {}},
        RedirectionCase{"x >&a >&>b", false, "x >&a >&>b", {}},
        RedirectionCase{"x >>>a", false, "x >>>a", {}}));

}  // namespace
}  // namespace shell
