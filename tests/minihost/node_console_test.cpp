// What crosses from the board to a node's console: the door's command as
// one message, and the names the consoles go by.
#include "minihost/node_console.h"

#include <gtest/gtest.h>

#include <string>

#include "minihost/door_process.h"

namespace minihost {
namespace {

// The fields are checked against literals, not against the sent command, so the test covers what
// MakeDoorCommand builds as well as the encoding. The 3 in the braces gives -N3, which goes before
// the door's own arguments; "with blank" must come back as one argument, not split at its space.
TEST(DoorCommandMessage, ComesBackAsItWent) {
    Options o;
    o.door = "/usr/bin/krvsent";
    o.doorArgs = {"-T", "with blank"};
    o.hostDir = "/srv/bbs";
    o.nodeDir = "/srv/node";
    const DoorCommand sent = MakeDoorCommand(o, {3, false, true});
    DoorCommand got;
    ASSERT_TRUE(DecodeDoorCommand(EncodeDoorCommand(sent), got));
    EXPECT_EQ(got.dir, "/srv/node");
    EXPECT_EQ(got.argv, (std::vector<std::string>{"/usr/bin/krvsent", "-N3", "-T", "with blank"}));
    EXPECT_EQ(got.env, (std::vector<std::string>{"MEROVIA=/srv/bbs", "DOOR_COM1=fd:3,fossil"}));
}

struct BadMessage {
    const char* name;
    // A std::string, because the messages hold NUL bytes that a plain C string would end at.
    std::string bytes;
};

class DoorCommandRefused : public ::testing::TestWithParam<BadMessage> {};

TEST_P(DoorCommandRefused, WhenTheMessageIsNoCommand) {
    DoorCommand c;
    EXPECT_FALSE(DecodeDoorCommand(GetParam().bytes, c));
}

// Each part ends with a NUL: directory, argument count, arguments, environment. The lengths are
// given by hand to keep those NULs: "/srv", "2" and "door" with their ends make 5 + 2 + 5 = 12.
// UnendedPart stops at 11, before the literal's own terminator. The literals are split after \0
// since a digit right behind it would join the octal escape.
INSTANTIATE_TEST_SUITE_P(
    Console, DoorCommandRefused,
    ::testing::Values(BadMessage{"Empty", ""}, BadMessage{"NoCount", std::string("/srv\0", 5)},
                      BadMessage{"NoArguments", std::string("/srv\0" "0\0", 7)},
                      BadMessage{"MoreArgumentsThanSent", std::string("/srv\0" "2\0door\0", 12)},
                      BadMessage{"CountNotANumber", std::string("/srv\0" "x\0door\0", 12)},
                      BadMessage{"UnendedPart", std::string("/srv\0" "1\0door", 11)},
                      BadMessage{"EnvironmentWithoutName", std::string("/srv\0" "1\0door\0=x\0", 15)}),
    [](const auto& p) { return std::string(p.param.name); });

struct NameCase {
    const char* boardName;
    const char* consoleName;
};

class ConsoleNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ConsoleNames, AreTheBoardsNameAsTmuxTakesIt) {
    EXPECT_EQ(ConsoleName(GetParam().boardName), GetParam().consoleName);
}

// Letters become lower case, a run of other characters such as ": " becomes one hyphen, and none
// stays at either end. A name with nothing left falls back to "board".
INSTANTIATE_TEST_SUITE_P(Console, ConsoleNames,
                         ::testing::Values(NameCase{"The Sample Board", "the-sample-board"},
                                           NameCase{"  Dark.Side: BBS!  ", "dark-side-bbs"},
                                           NameCase{"Caf\xe9 2000", "caf-2000"}, NameCase{"", "board"},
                                           NameCase{"...", "board"}),
                         [](const auto& p) {
                             // GoogleTest takes only letters, digits and underscores here and
                             // wants unique names. The index keeps apart the two cases that both
                             // yield "board": board_3 and board_4.
                             std::string n = ConsoleName(p.param.boardName);
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n + "_" + std::to_string(p.index);
                         });

}  // namespace
}  // namespace minihost
