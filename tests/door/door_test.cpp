/*
 * Runs the door on scripted keys and judges it by the files it leaves and the rows on the screen.
 * A typical test writes the host records, seeds KRV_SENT.DAT with encoded caller records, queues
 * the keys and runs DoorMain, then decodes both files again. A few tests call a single screen
 * instead, and then do the start-up steps themselves. The last test skips the screens and has
 * forked processes save to one file at the same time.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "door/menus.h"
#include "door/sent_by_file.h"
#include "pc/dos.h"
#include "pc/runtime.h"
#include "session/host_records.h"
#include "session/session.h"
#include "session/session_fixture.h"
#include "session/startup.h"
#include "support/case_name.h"

namespace door {
namespace {

using namespace kittest;
using session::DoorInfoRecord;
namespace di = session::doorinfo;

class Door : public sessiontest::SessionFixture {
protected:
    // A local call by `name` whose sent-by string in force is `sentBy`.
    void HostFiles(const std::string& name = "John Doe", const std::string& sentBy = "OLD ONE") {
        DoorInfoRecord d;
        d.SetStr(di::userName, name);
        d.SetStr(di::sentBy, sentBy);
        d.SetNum(di::localLogin, 1);
        d.SetNum(di::minutesRemaining, 60);
        WriteHostRecords(d);
    }
    int RunDoor(std::string_view typed) {
        keys->Text(typed);
        return Run(DoorMain);
    }
    // Decodes whole records only and ignores a shorter tail, so tests that care about stray bytes
    // check the file size as well.
    std::vector<SentByRecord> Records() {
        const std::string f = ReadFile("KRV_SENT.DAT");
        std::vector<SentByRecord> v;
        for (size_t at = 0; at + SentByRecordSize <= f.size(); at += SentByRecordSize)
            v.push_back(SentByRecord::Decode(reinterpret_cast<const uint8_t*>(f.data() + at)));
        return v;
    }
    // Reads the string in force from the host's file after the run. The file must hold at least
    // DoorInfoRecord::Size bytes, as that many are copied unconditionally.
    std::string SentByBack() {
        const std::string f = ReadFile("MRVDOOR.DA0");
        DoorInfoRecord d;
        std::copy_n(f.begin(), DoorInfoRecord::Size, d.bytes.begin());
        return d.Str(di::sentBy);
    }
    // Appends by rewriting the file with one more record at its end, so the order of calls is the
    // order of records: the second one seeded is Records()[1].
    void Seed(const SentByRecord& r) {
        const auto b = r.Encode();
        WriteFile("KRV_SENT.DAT", ReadFile("KRV_SENT.DAT") + std::string(b.begin(), b.end()));
    }
    static SentByRecord Rec(const std::string& name, std::array<std::string, 5> slots) { return {name, slots}; }
};

TEST_F(Door, ANewCallerGetsDefaultsAndSaveCreatesOneRecord) {
    HostFiles();
    EXPECT_EQ(RunDoor("sq"), 0);
    ASSERT_EQ(ReadFile("KRV_SENT.DAT").size(), SentByRecordSize);
    const auto recs = Records();
    EXPECT_EQ(recs[0].name, "John Doe");
    for (const auto& s : recs[0].slot) EXPECT_EQ(s, DefaultSlotText);
    EXPECT_EQ(SentByBack(), "OLD ONE") << "S right away keeps the string in force";
}

// Column 22 counted from one is offset 21 in the row's text. Row 10 holds the string in force and
// row 11 the chosen one, which differ until a save.
TEST_F(Door, TheMainScreenShowsBothStringsAtColumn22) {
    HostFiles("John Doe", "IN FORCE");
    Seed(Rec("John Doe", {"FIRST", "SECOND", "", "", ""}));
    keys->Text("32");  // choose slot 2, back at the menu
    keys->Text("q");
    bool seen = false;
    // DoorMain is bypassed here, so the string in force and the caller's record must be loaded by
    // hand before the menu draws them.
    EXPECT_EQ(Run([&] {
                  session::KitStartUp();
                  session::KitStart();
                  currentSentBy = session::DoorInfo.Str(di::sentBy);
                  LoadSentByRecord();
                  MainMenu();
                  seen = Row(10).substr(21) == "IN FORCE" && Row(11).substr(21) == "SECOND";
              }),
              0);
    EXPECT_TRUE(seen) << Row(10) << "|" << Row(11);
}

TEST_F(Door, ChoosingWithoutSavingChangesNothing) {
    HostFiles();
    Seed(Rec("John Doe", {"A", "B", "C", "D", "E"}));
    const std::string before = ReadFile("KRV_SENT.DAT");
    // 3 opens the choice, 2 picks the slot and q leaves. Without an s in between, neither file may
    // change.
    EXPECT_EQ(RunDoor("32q"), 0);
    EXPECT_EQ(ReadFile("KRV_SENT.DAT"), before);
    EXPECT_EQ(SentByBack(), "OLD ONE");
}

TEST_F(Door, ChooseAndSaveRewritesInPlaceAndHandsTheStringBack) {
    HostFiles("Jane", "OLD ONE");
    Seed(Rec("Alice", {"a", "", "", "", ""}));
    Seed(Rec("Jane", {"J1", "J2", "", "", ""}));
    Seed(Rec("Zed", {"z", "", "", "", ""}));
    const std::string before = ReadFile("KRV_SENT.DAT");
    // The keys in order: 1 to enter strings, a count of 1, the text, 3 and 2 to choose slot 2,
    // then save and quit. The new text lands in the third slot, index 2, because J1 and J2 fill
    // the first two.
    EXPECT_EQ(RunDoor("1" "1\r" "hi\r" "32sq"), 0);
    const std::string after = ReadFile("KRV_SENT.DAT");
    ASSERT_EQ(after.size(), before.size());
    // Alice's record before Jane's and Zed's after it must match byte for byte, so only the middle
    // record may have been rewritten.
    EXPECT_EQ(after.substr(0, SentByRecordSize), before.substr(0, SentByRecordSize));
    EXPECT_EQ(after.substr(2 * SentByRecordSize), before.substr(2 * SentByRecordSize));
    EXPECT_EQ(Records()[1].slot[2], "HI");
    EXPECT_EQ(SentByBack(), "J2");
}

// The lookup is by exact name, so the save appends a second record with default slots instead of
// reusing the upper-case one.
TEST_F(Door, NamesDifferingInCaseAreTwoCallers) {
    HostFiles("John Doe");
    Seed(Rec("JOHN DOE", {"upper", "", "", "", ""}));
    EXPECT_EQ(RunDoor("sq"), 0);
    const auto recs = Records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].name, "John Doe");
    EXPECT_EQ(recs[1].slot[0], DefaultSlotText);
}

TEST_F(Door, EnteringIntoAFullRecordSaysSo) {
    HostFiles();
    // A new caller's five slots all hold the default text, so none is free. The x answers the wait
    // after the message; without it the s would be used up there.
    EXPECT_EQ(RunDoor("11\rnew\r" "x" "sq"), 0);
    EXPECT_EQ(Records()[0].slot[0], DefaultSlotText) << "the answer is dropped";
}

TEST_F(Door, ThreeStringsIntoTwoFreeSlotsStoresTwo) {
    HostFiles();
    Seed(Rec("John Doe", {"A", "", "C", "", "E"}));
    bool told = false;
    // EnterStrings is called directly, so the keys begin with the count and not with the menu's 1.
    // The free slots are indexes 1 and 3: ONE and TWO fill them in order and the third string
    // finds no room.
    keys->Text("3\rone\rtwo\rthree\rx");
    EXPECT_EQ(Run([&] {
                  session::KitStartUp();
                  session::KitStart();
                  LoadSentByRecord();
                  EnterStrings();
                  told = Row(6).find("NOT ENOUGH SPACE FREE! DELETE AN OLD STRING!") != std::string::npos;
              }),
              0);
    EXPECT_EQ(callerRecord.slot[1], "ONE");
    EXPECT_EQ(callerRecord.slot[3], "TWO");
    EXPECT_TRUE(told);
}

// Fifty typed characters are stored as 45, and the file stays one record long.
TEST_F(Door, ALongStringIsCutTo45UpperCase) {
    HostFiles();
    Seed(Rec("John Doe", {"", "", "", "", ""}));
    const std::string typed(50, 'k');
    EXPECT_EQ(RunDoor("11\r" + typed + "\r" "sq"), 0);
    EXPECT_EQ(Records()[0].slot[0], std::string(45, 'K'));
    EXPECT_EQ(ReadFile("KRV_SENT.DAT").size(), SentByRecordSize);
}

TEST_F(Door, DeletingCountsEveryPass) {
    HostFiles();
    Seed(Rec("John Doe", {"A", "B", "C", "D", "E"}));
    // The 2 after the menu's 4 is the number of passes. The x names no slot yet uses up the first
    // pass, and the second deletes slot 3, index 2.
    EXPECT_EQ(RunDoor("42\rx\r3\r" "sq"), 0);
    const auto r = Records()[0];
    EXPECT_EQ(r.slot, (std::array<std::string, 5>{"A", "B", "", "D", "E"}));
}

TEST_F(Door, EscapeAtChooseEndsTheDoorWithoutSaving) {
    HostFiles();
    Seed(Rec("John Doe", {"A", "B", "C", "D", "E"}));
    const std::string before = ReadFile("KRV_SENT.DAT");
    keys->Text("3");
    // No q follows, because escape at this prompt ends the whole door, not just the screen.
    keys->Key(KeyEsc);
    EXPECT_EQ(Run(DoorMain), 0);
    EXPECT_EQ(ReadFile("KRV_SENT.DAT"), before);
}

TEST_F(Door, ADamagedFileEndsThroughTheErrorReportAndStaysAsItWas) {
    HostFiles();
    WriteFile("KRV_SENT.DAT", std::string(300, 'x'));
    EXPECT_EQ(RunDoor("q"), 0);
    EXPECT_EQ(ReadFile("KRV_SENT.DAT"), std::string(300, 'x'));
    bool reported = false;
    // All 25 rows are searched, since the report's row is not fixed. The run still returns 0
    // although it ended through an error.
    for (int r = 1; r <= 25; ++r) reported |= Row(r) == "  I/O ERROR: Disk read error, read past eof on Typed File";
    EXPECT_TRUE(reported);
}

TEST_F(Door, AFileHeldTooLongEndsThroughTheErrorReportAndStaysAsItWas) {
    HostFiles();
    Seed(Rec("John Doe", {"A", "B", "C", "D", "E"}));
    const std::string before = ReadFile("KRV_SENT.DAT");
    // The hold must come after seeding and last through the run, so it is a local that lives to
    // the end of the test.
    kittest::HeldByAnotherNode other("KRV_SENT.DAT", pc::dos::AccessReadWrite | pc::dos::ShareDenyAll);
    ASSERT_TRUE(other.holding());
    EXPECT_EQ(RunDoor("q"), 0);
    EXPECT_EQ(ReadFile("KRV_SENT.DAT"), before);
    bool reported = false;
    for (int r = 1; r <= 25; ++r) reported |= Row(r) == "  DOS ERROR: File access denied";
    EXPECT_TRUE(reported);
}

// A caller's stored string is the caller's text: its colour codes are
// carried out, its macros shown as typed, so none can reach a host file
// that ends the door when it is missing.
struct StoredCase {
    const char* name;
    std::string slot;
    const char* shown;  // row 10 from column 22 once it is in force
    // Zero means the attribute is not checked.
    uint8_t attr = 0;   // of its first cell, when it matters
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredStrings : public Door, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredStrings, AreListedChosenDeletedAndSavedWithoutEndingTheDoor) {
    const StoredCase& c = GetParam();
    // The record is built here rather than by HostFiles because the cases also need ANSI on and a
    // conference number.
    DoorInfoRecord d;
    d.SetStr(di::userName, "John Doe");
    d.SetStr(di::sentBy, "OLD ONE");
    d.SetNum(di::localLogin, 1);
    d.SetNum(di::ansi, 1);
    d.SetNum(di::conference, 3);
    d.SetNum(di::minutesRemaining, 60);
    WriteHostRecords(d);
    WriteFile("CONFER.CFG", "");  // no record for conference 3; no BBS.DAT
    Seed(Rec("John Doe", {c.slot, "B", "C", "D", "E"}));
    // List, choose slot 1, delete none, save, quit.
    EXPECT_EQ(RunDoor("2x" "31" "40\r" "s" "q"), 0);
    // The host gets the slot back with its codes intact, while the screen shows it without them:
    // "|12RED" is returned whole but displayed as RED.
    EXPECT_EQ(SentByBack(), c.slot) << "every key after the screens was taken";
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r).find("run-time error"), std::string::npos) << Row(r);
    // Once slot 1 is chosen and saved, the string in force and the chosen one are the same, so
    // both rows must match.
    EXPECT_EQ(Row(10).substr(21), c.shown);
    EXPECT_EQ(Row(11).substr(21), c.shown);
    if (c.attr) {
        // The colour comes from the code in the slot: |12 is decimal and gives 0x0C, while @X0E is
        // already hexadecimal.
        EXPECT_EQ(AttrAt(22, 10), c.attr);
    }
}

// The last case repeats a five-character macro nine times, which fills the 45 characters a slot
// can take.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredStrings,
    ::testing::Values(StoredCase{"calls today without BBS.DAT", "@TODAYCALLS@", "@TODAYCALLS@"},
                      StoredCase{"the conference name without its record", "@CONFNAME@", "@CONFNAME@"},
                      StoredCase{"the callers name", "BY @USERNAME@", "BY @USERNAME@"},
                      StoredCase{"a colour code before a macro", "@X0EYELLOW @TOTALSCALLS@", "YELLOW @TOTALSCALLS@",
                                 0x0E},
                      StoredCase{"a pipe code", "|12RED", "RED", 0x0C},
                      StoredCase{"a slot made only of macros", "@CLS@@CLS@@CLS@@CLS@@CLS@@CLS@@CLS@@CLS@@CLS@",
                                 "@CLS@@CLS@@CLS@@CLS@@CLS@@CLS@@CLS@@CLS@@CLS@"}),
    kittest::ByCaseName());

TEST_F(Door, TwentyNodesSavingAtOnceLoseNoCaller) {
    constexpr int Nodes = 20;
    std::vector<pid_t> children;
    for (int i = 0; i < Nodes; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Real processes contending for one file wait for each other in
            // real time, as nodes do.
            pc::Machine m(pc::MakeRealClock());
            session::KitStartUp();
            const int code = pc::RunProgram([&] { SaveSentByRecord(Rec("caller " + std::to_string(i), {"x"})); });
            // _exit ends the child at once, so it neither returns into the test loop nor runs the
            // parent's exit handlers and buffered output a second time.
            _exit(code);
        }
        children.push_back(pid);
    }
    // Every child is waited for before the file is read, so no save is still under way.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The size shows that twenty records were appended, and the set of names that no two belong to
    // the same caller. Together they rule out one node overwriting another's record.
    EXPECT_EQ(ReadFile("KRV_SENT.DAT").size(), Nodes * SentByRecordSize);
    std::set<std::string> names;
    for (const auto& r : Records()) names.insert(r.name);
    EXPECT_EQ(names.size(), static_cast<size_t>(Nodes));
}

}  // namespace
}  // namespace door
