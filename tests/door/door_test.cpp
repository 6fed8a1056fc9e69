#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <utility>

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
    // The main menu with the keys typed; `look` sees the screen as the menu
    // leaves it.
    int RunMainMenu(std::string_view typed, const std::function<void()>& look) {
        keys->Text(typed);
        return Run([&] {
            session::KitStartUp();
            session::KitStart();
            currentSentBy = session::DoorInfo.Str(di::sentBy);
            LoadSentByRecord();
            MainMenu();
            look();
        });
    }
    std::vector<SentByRecord> Records() {
        const std::string f = ReadFile("KRV_SENT.DAT");
        std::vector<SentByRecord> v;
        for (size_t at = 0; at + SentByRecordSize <= f.size(); at += SentByRecordSize)
            v.push_back(SentByRecord::Decode(reinterpret_cast<const uint8_t*>(f.data() + at)));
        return v;
    }
    std::string SentByBack() {
        const std::string f = ReadFile("MRVDOOR.DA0");
        DoorInfoRecord d;
        std::copy_n(f.begin(), DoorInfoRecord::Size, d.bytes.begin());
        return d.Str(di::sentBy);
    }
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

TEST_F(Door, TheMainScreenShowsBothStringsAtColumn22) {
    HostFiles("John Doe", "IN FORCE");
    Seed(Rec("John Doe", {"FIRST", "SECOND", "", "", ""}));
    bool seen = false;
    // Slot 2 chosen, back at the menu, then Q.
    EXPECT_EQ(RunMainMenu("32q", [&] { seen = Row(10).substr(21) == "IN FORCE" && Row(11).substr(21) == "SECOND"; }),
              0);
    EXPECT_TRUE(seen) << Row(10) << "|" << Row(11);
}

TEST_F(Door, ASentByWhoseLengthByteClaimsMoreThanItsWidthShowsItsWidth) {
    DoorInfoRecord d;
    d.bytes.fill('#');
    d.SetStr(di::userName, "John Doe");
    d.SetNum(di::localLogin, 1);
    d.bytes[di::sentBy.offset] = 200;  // the bytes after it are other fields
    WriteHostRecords(d);
    std::string inForce, chosen, below;
    EXPECT_EQ(RunMainMenu("q",
                          [&] {
                              inForce = Row(10).substr(21);
                              chosen = Row(11).substr(21);
                              below = Row(12);
                          }),
              0);
    EXPECT_EQ(inForce, std::string(45, '#'));
    EXPECT_EQ(chosen, std::string(45, '#'));
    EXPECT_EQ(below.find('#'), std::string::npos) << "nothing drawn over the rows below: " << below;
}

TEST_F(Door, ChoosingWithoutSavingChangesNothing) {
    HostFiles();
    Seed(Rec("John Doe", {"A", "B", "C", "D", "E"}));
    const std::string before = ReadFile("KRV_SENT.DAT");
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
    EXPECT_EQ(RunDoor("1" "1\r" "hi\r" "32sq"), 0);
    const std::string after = ReadFile("KRV_SENT.DAT");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, SentByRecordSize), before.substr(0, SentByRecordSize));
    EXPECT_EQ(after.substr(2 * SentByRecordSize), before.substr(2 * SentByRecordSize));
    EXPECT_EQ(Records()[1].slot[2], "HI");
    EXPECT_EQ(SentByBack(), "J2");
}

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
    EXPECT_EQ(RunDoor("11\rnew\r" "x" "sq"), 0);
    EXPECT_EQ(Records()[0].slot[0], DefaultSlotText) << "the answer is dropped";
}

TEST_F(Door, ThreeStringsIntoTwoFreeSlotsStoresTwo) {
    HostFiles();
    Seed(Rec("John Doe", {"A", "", "C", "", "E"}));
    bool told = false;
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
    EXPECT_EQ(RunDoor("42\rx\r3\r" "sq"), 0);
    const auto r = Records()[0];
    EXPECT_EQ(r.slot, (std::array<std::string, 5>{"A", "B", "", "D", "E"}));
}

TEST_F(Door, EscapeAtChooseEndsTheDoorWithoutSaving) {
    HostFiles();
    Seed(Rec("John Doe", {"A", "B", "C", "D", "E"}));
    const std::string before = ReadFile("KRV_SENT.DAT");
    keys->Text("3");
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
    for (int r = 1; r <= 25; ++r) reported |= Row(r) == "  I/O ERROR: Disk read error, read past eof on Typed File";
    EXPECT_TRUE(reported);
}

TEST_F(Door, AFileHeldTooLongEndsThroughTheErrorReportAndStaysAsItWas) {
    HostFiles();
    Seed(Rec("John Doe", {"A", "B", "C", "D", "E"}));
    const std::string before = ReadFile("KRV_SENT.DAT");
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
    uint8_t attr = 0;   // of its first cell, when it matters
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredStrings : public Door, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredStrings, AreListedChosenDeletedAndSavedWithoutEndingTheDoor) {
    const StoredCase& c = GetParam();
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
    EXPECT_EQ(SentByBack(), c.slot) << "every key after the screens was taken";
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r).find("run-time error"), std::string::npos) << Row(r);
    EXPECT_EQ(Row(10).substr(21), c.shown);
    EXPECT_EQ(Row(11).substr(21), c.shown);
    if (c.attr) {
        EXPECT_EQ(AttrAt(22, 10), c.attr);
    }
}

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

// KRV_SENT.DAT unusable for good: S ends through the run-time error report
// (never a wait without end), and the host's records still go back.
struct UnusableSentByCase {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
};

class UnusableSentByFile : public Door, public ::testing::WithParamInterface<UnusableSentByCase> {};

TEST_P(UnusableSentByFile, EndsTheSaveThroughTheErrorReportWithTheRecordsWrittenBack) {
    HostFiles();
    GetParam().make(dir / "KRV_SENT.DAT");
    const struct timeval old[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    ASSERT_EQ(::utimes((dir / "MRVDOOR.DA0").c_str(), old), 0);
    EXPECT_EQ(RunDoor("sq"), 0);
    bool reported = false;
    for (int r = 1; r <= 25; ++r) reported |= Row(r) == "  DOS ERROR: File access denied";
    EXPECT_TRUE(reported);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "MRVDOOR.DA0").c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, old[0].tv_sec) << "the door information was written back";
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableSentByFile,
    ::testing::Values(
        UnusableSentByCase{"DanglingLink", [](const auto& p) { std::filesystem::create_symlink("gone/KRV.DAT", p); }},
        UnusableSentByCase{"LinkLoop", [](const auto& p) { std::filesystem::create_symlink(p.filename(), p); }},
        UnusableSentByCase{"Directory", [](const auto& p) { std::filesystem::create_directory(p); }}),
    [](const ::testing::TestParamInfo<UnusableSentByCase>& p) { return std::string(p.param.what); });

// Ends the run at a moment of the test clock: the host's signal, or the
// caller hanging up.
class At final : public pc::Device {
public:
    At(pc::Machine& m, int64_t ms, std::function<void()> what) : m_(m), ms_(ms), what_(std::move(what)) {
        m_.AddDevice(this);
    }
    ~At() override { m_.RemoveDevice(this); }
    void Pump() override {
        if (what_ && m_.NowMs() >= ms_) std::exchange(what_, nullptr)();
    }
    int64_t NextDeadlineMs() const override { return what_ ? ms_ : -1; }

private:
    pc::Machine& m_;
    int64_t ms_;
    std::function<void()> what_;
};

TEST_F(Door, ASaveWaitingForAHeldFileEndsOnTheHostsSignalWithTheRecordsWrittenBack) {
    HostFiles();
    Seed(Rec("John Doe", {"A", "", "", "", ""}));
    kittest::HeldByAnotherNode other("KRV_SENT.DAT", pc::dos::AccessReadWrite | pc::dos::ShareDenyAll);
    ASSERT_TRUE(other.holding());
    At signal(*machine, machine->NowMs() + 1000, [&] { machine->RequestTermination(255); });
    const struct timeval old[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(::utimes((dir / "MRVDOOR.DA0").c_str(), old), 0);
    EXPECT_EQ(RunDoor("sq"), 255);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "MRVDOOR.DA0").c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, old[0].tv_sec) << "the door information was written back";
}

TEST_F(Door, ASaveWaitingForAHeldFileEndsWhenTheCallerHangsUp) {
    DoorInfoRecord d;
    d.SetStr(di::userName, "Re Mote");
    d.SetNum(di::comPort, 1);
    d.SetNum(di::minutesRemaining, 60);
    WriteHostRecords(d);  // a remote call
    pc::MemoryLine* line = sessiontest::AttachMemoryLine(*machine);
    line->Type("s");
    Seed(Rec("Re Mote", {"A", "", "", "", ""}));
    kittest::HeldByAnotherNode other("KRV_SENT.DAT", pc::dos::AccessReadWrite | pc::dos::ShareDenyAll);
    ASSERT_TRUE(other.holding());
    At hangUp(*machine, machine->NowMs() + 1000, [&] { line->signals.dcd = false; });
    EXPECT_EQ(Run(DoorMain), 99);
}

// A node of its own saving caller i, as the door does in a local session:
// a real process, waiting for the others in real time as nodes do.
int SaveAsANode(int i) {
    pc::Machine m(pc::MakeRealClock());
    session::KitStartUp();
    session::Session.carrierCheck = false;
    return pc::RunProgram([&] { SaveSentByRecord(SentByRecord{"caller " + std::to_string(i), {"x"}}); });
}

pid_t StartNode(int i) {
    const pid_t pid = fork();
    if (pid == 0) _exit(SaveAsANode(i));
    return pid;
}

int Finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST_F(Door, TwentyNodesSavingAtOnceLoseNoCaller) {
    constexpr int Nodes = 20;
    std::vector<pid_t> children;
    for (int i = 0; i < Nodes; ++i) children.push_back(StartNode(i));
    for (pid_t pid : children) EXPECT_EQ(Finish(pid), 0);
    EXPECT_EQ(ReadFile("KRV_SENT.DAT").size(), Nodes * SentByRecordSize);
    std::set<std::string> names;
    for (const auto& r : Records()) names.insert(r.name);
    EXPECT_EQ(names.size(), static_cast<size_t>(Nodes));
}

// A node stopped by the tracer right after its exclusive create of a file
// succeeded: the file is there, empty and not yet held, as when the
// scheduler stops a node at that moment.
class HeldAfterItsCreate {
public:
    explicit HeldAfterItsCreate(int i) {
        pid_ = fork();
        if (pid_ == 0) {
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            raise(SIGSTOP);
            _exit(SaveAsANode(i));
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        if (!WIFSTOPPED(status)) return;
        ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        bool exclusiveOpen = false;
        int deliver = 0;
        for (;;) {
            if (ptrace(PTRACE_SYSCALL, pid_, nullptr, deliver) != 0) return;
            deliver = 0;
            if (waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) return;
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                deliver = WSTOPSIG(status);  // a signal for the node: passed on
                continue;
            }
            __ptrace_syscall_info info{};
            ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info);
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                exclusiveOpen = info.entry.nr == SYS_openat && (info.entry.args[2] & O_EXCL);
            } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && exclusiveOpen && info.exit.rval >= 0) {
                held_ = true;
                return;
            }
        }
    }
    ~HeldAfterItsCreate() {
        if (pid_ > 0 && !released_) Release();
    }
    HeldAfterItsCreate(const HeldAfterItsCreate&) = delete;
    HeldAfterItsCreate& operator=(const HeldAfterItsCreate&) = delete;

    bool held() const { return held_; }
    pid_t Release() {
        released_ = true;
        ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
        return pid_;
    }

private:
    pid_t pid_ = -1;
    bool held_ = false, released_ = false;
};

TEST_F(Door, TwentyNodesCreatingTheFileAtOnceLoseNoCallerWhileTheCreatorIsHeld) {
    constexpr int Nodes = 20;
    HeldAfterItsCreate creator(0);
    if (!creator.held()) GTEST_SKIP() << "no tracing here: the creating node cannot be held";
    ASSERT_TRUE(std::filesystem::exists(dir / "KRV_SENT.DAT"));
    // The others find the file the creator made and save into it.
    std::vector<pid_t> others;
    for (int i = 1; i < Nodes; ++i) others.push_back(StartNode(i));
    for (pid_t pid : others) EXPECT_EQ(Finish(pid), 0);
    // The creator goes on while yet another node holds the file: a conflict
    // its create meets is waited out like any other.
    pid_t pid = 0;
    {
        kittest::HeldByAnotherNode holder("KRV_SENT.DAT", pc::dos::AccessReadWrite | pc::dos::ShareDenyAll);
        ASSERT_TRUE(holder.holding());
        pid = creator.Release();
        usleep(300000);
    }
    EXPECT_EQ(Finish(pid), 0);
    EXPECT_EQ(ReadFile("KRV_SENT.DAT").size(), Nodes * SentByRecordSize) << "a record was lost";
    std::set<std::string> names;
    for (const auto& r : Records()) names.insert(r.name);
    EXPECT_EQ(names.size(), static_cast<size_t>(Nodes));
}

}  // namespace
}  // namespace door
