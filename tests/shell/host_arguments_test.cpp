/*
 * Checks the two ways a command tail becomes an argument list. TailWords cuts at blanks and tabs
 * and treats quotes as plain characters. HostShellWords does the same up to a word /C or /c, which
 * becomes -c, and passes the rest on as one word, trimmed at both ends.
 */
#include "shell/host_arguments.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

using Words = std::vector<std::string>;

struct WordsCase {
    const char* tail;
    Words dos;    // TailWords
    // The switch has to be the whole word: /Cx stays as it is. A /C with nothing after it gives -c
    // alone, without an empty word.
    Words shell;  // HostShellWords
};

class TailToWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(TailToWords, SplitsAsTheProgramExpects) {
    const WordsCase& c = GetParam();
    EXPECT_EQ(TailWords(c.tail), c.dos) << "tail: " << c.tail;
    EXPECT_EQ(HostShellWords(c.tail), c.shell) << "tail: " << c.tail;
}

INSTANTIATE_TEST_SUITE_P(
    Tails, TailToWords,
    ::testing::Values(WordsCase{"", {}, {}}, WordsCase{"  \t ", {}, {}},
                      WordsCase{"/C dir /w", {"/C", "dir", "/w"}, {"-c", "dir /w"}},
                      WordsCase{"/c  ls -l |  wc  ", {"/c", "ls", "-l", "|", "wc"}, {"-c", "ls -l |  wc"}},
                      WordsCase{"--login /C echo \"a  b\"", {"--login", "/C", "echo", "\"a", "b\""},
                                {"--login", "-c", "echo \"a  b\""}},
                      WordsCase{"/E:1024 ", {"/E:1024"}, {"/E:1024"}},
                      WordsCase{"/C", {"/C"}, {"-c"}},
                      WordsCase{"script.bat one /Cx two", {"script.bat", "one", "/Cx", "two"},
                                {"script.bat", "one", "/Cx", "two"}}));

}  // namespace
}  // namespace shell
