/*
 * Fills the door and host records, expands strings holding @NAME@ macros and compares the text
 * that comes out. ExpandMacros works in place, and some macros act as well: @CLS@ clears the
 * screen and @CONFNAME@ also sets the message base directory. The records are global, so a test
 * that sets a field again changes what its later expansions see.
 */
#include "session/macros.h"

#include <gtest/gtest.h>

#include "session/host_records.h"
#include "session/output.h"
#include "session/session.h"
#include "support/kit_fixture.h"

namespace session {
namespace {

using kittest::KitFixture;
namespace di = doorinfo;

class Macros : public KitFixture {
protected:
    void SetUp() override {
        DoorInfo.SetStr(di::userName, "John Doe");
        DoorInfo.SetNum(di::minutesRemaining, 42);
        DoorInfo.SetNum(di::securityLevel, 65535);
        // A negative count, to tell the signed fields from the unsigned ones such as the security
        // level of 65535.
        DoorInfo.SetNum(di::uploadBytes, -5);
        HostConfig.SetStr(hostconfig::boardName, "The Board");
        HostConfig.SetStr(hostconfig::ComputerType(2), "Amiga");
    }
    // Takes its argument by value, so ExpandMacros can change the copy and literals can be passed.
    std::string Expand(std::string s) {
        ExpandMacros(s);
        return s;
    }
};

TEST_F(Macros, ReplaceNamesWithoutRegardToCase) {
    EXPECT_EQ(Expand("Hi @username@, you have @TIMELEFT@ min"), "Hi John Doe, you have 42 min");
    EXPECT_EQ(Expand("@BOARDNAME@/@KitVersion@"), "The Board/2.66");
    EXPECT_EQ(Expand("@SECLEVELS@ @UPK@"), "65535 -5") << "words unsigned, longints signed";
}

// The host's minutes are unsigned, as the time limit and the record going
// back take them: a day and more, or 65535 for no limit, is shown as given.
TEST_F(Macros, TimeLeftShowsTheHostsMinutesUnsigned) {
    // 32767 and 32768 stand on either side of the sign bit: read as a signed word, 32768 would
    // show as -32768 and 65535 as -1.
    for (const uint16_t minutes : {0, 999, 32767, 32768, 40000, 65535}) {
        DoorInfo.SetNum(di::minutesRemaining, minutes);
        EXPECT_EQ(Expand("@TIMELEFT@"), std::to_string(minutes));
    }
}

// Expansion runs from the left and stops for good at the first @ that opens no known macro. What
// was replaced before that point stays, so @USERNAME@ is expanded ahead of @X0F but not behind it.
TEST_F(Macros, AnAtThatIsNoMacroEndsTheExpansion) {
    EXPECT_EQ(Expand("mail me @ home @USERNAME@"), "mail me @ home @USERNAME@");
    EXPECT_EQ(Expand("@X0F@USERNAME@"), "@X0F@USERNAME@");
    EXPECT_EQ(Expand("@USERNAME@ @X0F"), "John Doe @X0F");
    EXPECT_EQ(Expand("@USERNAME"), "@USERNAME");
}

TEST_F(Macros, ValuesAndTheirLimits) {
    DoorInfo.SetNum(di::ratioType, 1);
    EXPECT_EQ(Expand("@RATIOTYPE@"), "files only");
    DoorInfo.SetNum(di::ratioType, 9);
    // A ratio type without a text loses its opening @ and ends the expansion, so the user name
    // after it stays a macro.
    EXPECT_EQ(Expand("@RATIOTYPE@ @USERNAME@"), "RATIOTYPE@ @USERNAME@") << "the name as collected stops it";
    DoorInfo.SetNum(di::computerType, 2);
    EXPECT_EQ(Expand("[@COMPUTERTYPE@]"), "[Amiga]");
    DoorInfo.SetNum(di::computerType, 65535);
    EXPECT_EQ(Expand("[@COMPUTERTYPE@]"), "[]") << "an entry outside the record is not read";
    EXPECT_EQ(Expand("a@MOREON@b@MOREOFF@c"), "abc");
    EXPECT_EQ(Expand("@BAUD@"), "Local");
    EXPECT_EQ(Expand("@DATE@ @TIME@"), "Mon 2026-12-21 10:00:00");
}

TEST_F(Macros, AComputerTypeBeyondTheRecordShowsNothingWhateverTheBytesThere) {
    // Bytes that a wrapped or clamped entry offset would land on: the start
    // of the record and the entry just before the table.
    HostConfig.bytes[0] = 5;
    // Strings in the record carry their length in the byte before the text, so the 5 and WRONG
    // form a readable value that would show up between the brackets.
    std::copy_n("WRONG", 5, HostConfig.bytes.begin() + 1);
    HostConfig.bytes[1216] = 5;
    std::copy_n("WRONG", 5, HostConfig.bytes.begin() + 1217);
    for (int k : {873, 4019, 4095, 4096, 65535}) {
        DoorInfo.SetNum(di::computerType, k);
        EXPECT_EQ(Expand("[@COMPUTERTYPE@]"), "[]") << "computerType " << k;
    }
}

// With a value equal to its macro the text never changes, so only a bound on the work ends the
// loop. With the doubled value each replacement makes the text longer, and the limit of 255
// characters has to hold.
TEST_F(Macros, AValueHoldingItsOwnMacroDoesNotExpandWithoutEnd) {
    DoorInfo.SetStr(di::userName, "@USERNAME@");
    EXPECT_EQ(Expand("x @USERNAME@ y"), "x @USERNAME@ y");
    DoorInfo.SetStr(di::userName, "@USERNAME@@USERNAME@");
    EXPECT_LE(Expand("@USERNAME@").size(), 255u);
}

TEST_F(Macros, ClsClearsTheScreenAtOnce) {
    WriteText("old text");
    std::string s = "@CLS@Welcome";
    // Called directly, because the effect on the screen matters here as much as the string: the
    // macro leaves no text of its own and the old row is gone.
    ExpandMacros(s);
    EXPECT_EQ(s, "Welcome");
    EXPECT_EQ(Row(1), "");
}

TEST_F(Macros, ConferenceNamesComeFromConferCfg) {
    ConferenceRecord a, b;
    a.SetStr(conferencecfg::name, "Main");
    a.SetStr(conferencecfg::messageBasePath, "C:\\MSG\\");
    a.SetNum(conferencecfg::messageBaseInUse, 1);
    b.SetStr(conferencecfg::name, "Second");
    b.SetStr(conferencecfg::messageBasePath, "C:\\TWO\\");
    // The records lie back to back with no separator. Building each string from iterators keeps
    // the zero bytes, where a C string would stop at the first.
    WriteFile("CONFER.CFG", std::string(a.bytes.begin(), a.bytes.end()) + std::string(b.bytes.begin(), b.bytes.end()));
    // Conferences 0 and 1 both take the first record and 2 takes the second, so the place in the
    // file is the number less one, with 0 treated as 1.
    for (int c : {0, 1}) {
        DoorInfo.SetNum(di::conference, c);
        EXPECT_EQ(Expand("@CONFNAME@"), "Main") << c;
        EXPECT_EQ(Session.msgBaseDir, "C:\\MSG\\MSGBASE\\");
    }
    DoorInfo.SetNum(di::conference, 2);
    EXPECT_EQ(Expand("@CONFNAME@"), "Second");
    EXPECT_EQ(Session.msgBaseDir, "NODIR") << "the in-use flag is clear";
    // A number out of range must not touch the record that the lookup before it loaded.
    ConferenceLookup(201);
    EXPECT_EQ(conferenceRecord.Str(conferencecfg::name), "Second") << "201 leaves it as it was";
}

TEST_F(Macros, CallCountersAreReadAnew) {
    BbsDatRecord r;
    r.SetNum(bbsdat::totalCalls, 1234);
    r.SetNum(bbsdat::callsToday, 17);
    // BBS.DAT is first written here, after the fixture is set up, so the counters must come from a
    // read made at expansion time.
    WriteFile("BBS.DAT", std::string(r.bytes.begin(), r.bytes.end()));
    EXPECT_EQ(Expand("@TOTALSCALLS@/@TODAYCALLS@"), "1234/17");
}

}  // namespace
}  // namespace session
