// A remote session on the emulated UART with an in-memory caller: opening
// the line from the host's records, every way the open fails, carrier lost
// while waiting and while writing, the hang-up, and the line left up for
// the host after a normal end.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "comm/memory.h"
#include "comm/open_caller_line.h"
#include "comm/port.h"
#include "pc/com_ports.h"
#include "pc/fossil.h"
#include "pc/memory_line.h"
#include "pc/runtime.h"
#include "session/caller_line.h"
#include "session/host_records.h"
#include "session/input.h"
#include "session/output.h"
#include "session/session.h"
#include "session/session_fixture.h"
#include "session/startup.h"
#include "session/watchdog.h"

namespace session {
namespace {

namespace di = doorinfo;
using sessiontest::AttachMemoryLine;
namespace hc = hostconfig;

// What the caller's line saw of DTR: each time it went low, for how long.
struct DtrWatcher final : pc::Device {
    // The machine is given a plain pointer to this object, so the destructor must take it out
    // again. Declared inside a test body, the watcher is gone before the fixture's machine is.
    DtrWatcher(pc::Machine& machine, pc::MemoryLine& l) : m(machine), line(l) { m.AddDevice(this); }
    ~DtrWatcher() override { m.RemoveDevice(this); }
    void Pump() override {
        // The first pump that finds DTR low notes the time, and the first that finds it high again
        // stores the difference. Times are therefore as fine as the pumping, and a drop that has
        // not ended yet is not in the list.
        if (!line.dtr() && lowSinceMs < 0) lowSinceMs = m.NowMs();
        if (line.dtr() && lowSinceMs >= 0) {
            drops.push_back(m.NowMs() - lowSinceMs);
            lowSinceMs = -1;
        }
    }
    pc::Machine& m;
    pc::MemoryLine& line;
    // -1 means DTR was up at the last pump; a plain 0 would not do, since it could be a real clock
    // value.
    int64_t lowSinceMs = -1;
    std::vector<int64_t> drops;
};

// The caller hangs up at a given moment of the test clock.
struct HangsUpAt final : pc::Device {
    // The moment is an absolute time of the machine's clock, so callers add their delay to
    // NowMs().
    HangsUpAt(pc::Machine& machine, pc::MemoryLine& l, int64_t ms) : m(machine), line(l), atMs(ms) {
        m.AddDevice(this);
    }
    ~HangsUpAt() override { m.RemoveDevice(this); }
    void Pump() override {
        // The condition stays true once the moment has passed, so DCD is cleared again at each
        // later pump and a test cannot raise it while this object lives.
        if (m.NowMs() >= atMs) line.signals.dcd = false;
    }
    pc::Machine& m;
    pc::MemoryLine& line;
    int64_t atMs;
};

class RemoteSession : public sessiontest::SessionFixture {
protected:
    RemoteSession() {
        // The handle is ignored: standard output and standard error end up in the same string, in
        // the order they were written.
        machine->consoleWrite = [this](int, std::string_view bytes) { console.append(bytes); };
        Session.carrierCheck = true;  // as the kit's start-up leaves it
    }
    // A second run of the door on the same PC.
    void Restart() {
        // The carrier check is set again as in the constructor, and the console is emptied so that
        // the checks after a second run see that run's output alone. Lines attached to the machine
        // are not touched here.
        KitStartUp();
        Session.carrierCheck = true;
        console.clear();
    }

    // The host's records of a remote call; `tweak` changes them first.
    void MakeHostFiles(const std::function<void(DoorInfoRecord&, HostConfigRecord&)>& tweak = {}) {
        // Both records start from their defaults and are filled in for a remote caller on COM1
        // with 30 minutes. The tweak runs last, just before the files are written, so it can
        // override any of these values.
        DoorInfoRecord d;
        HostConfigRecord h;
        d.SetNum(di::localLogin, 0);
        d.SetNum(di::comPort, 1);
        d.SetNum(di::commType, 0);
        d.SetNum(di::ansi, 1);
        d.SetNum(di::minutesRemaining, 30);
        d.SetStr(di::userName, "Remote Caller");
        if (tweak) tweak(d, h);
        WriteHostRecords(d, h);
    }

    DoorInfoRecord DoorInfoBack() const {
        DoorInfoRecord d;
        const std::string back = ReadFile("MRVDOOR.DA0");
        // The copy is bounded by both the file and the record, so a short or empty file leaves the
        // remaining bytes at their defaults instead of reading past the string.
        std::copy_n(back.begin(), std::min(back.size(), d.bytes.size()), d.bytes.begin());
        return d;
    }

    std::string console;  // what went to the sysop's console through DOS
};

// What holds for both drivers is tested once on the UART and once through
// the resident FOSSIL.
enum class Driver { Uart, Fossil };

class EitherDriver : public RemoteSession, public ::testing::WithParamInterface<Driver> {
protected:
    bool fossil() const { return GetParam() == Driver::Fossil; }
    // The host's records naming the driver, and the caller on COM1.
    pc::MemoryLine* CallerOnCom1() {
        // Communication type 3 selects the FOSSIL and 0 the UART; the record has to agree with the
        // driver that is given the line below.
        MakeHostFiles([&](DoorInfoRecord& d, HostConfigRecord&) { d.SetNum(di::commType, fossil() ? 3 : 0); });
        if (!fossil()) return AttachMemoryLine(*machine);
        auto owned = std::make_unique<pc::MemoryLine>();
        // The pointer is taken before the move, because the FOSSIL becomes the owner. Port 0 there
        // is COM1.
        pc::MemoryLine* l = owned.get();
        machine->Get<pc::Fossil>().AddPort(0, std::move(owned));
        return l;
    }
};

INSTANTIATE_TEST_SUITE_P(Drivers, EitherDriver, ::testing::Values(Driver::Uart, Driver::Fossil),
                         [](const ::testing::TestParamInfo<Driver>& param) {
                             return param.param == Driver::Fossil ? std::string("Fossil") : std::string("Uart");
                         });

TEST_P(EitherDriver, TheLineIsTakenOverWithDtrRtsAndFlowControlAndLeftUpForTheHost) {
    pc::MemoryLine* line = CallerOnCom1();
    // An ASSERT inside the lambda leaves the lambda only, and the program would still end with 0.
    // The flag, set behind the first ASSERT, shows that the session really had a port.
    bool opened = false;
    EXPECT_EQ(Start({}, [&] {
                  ASSERT_NE(callerPort, nullptr);
                  opened = true;
                  // This is the condition for the DTR check after the exit: with DropOnClose set,
                  // the close would lower DTR and the host would lose its caller.
                  EXPECT_FALSE(comm::PortOptionsSet(callerPort, comm::DropOnClose));
                  if (fossil()) {
                      EXPECT_TRUE(comm::PortOptionsSet(callerPort, comm::FossilPortOptions));
                      EXPECT_EQ(callerPort->hwControlMask, 1) << "the FOSSIL's CTS/RTS flow on";
                  } else {
                      EXPECT_EQ(callerPort->hwControlMask & comm::LineRts, comm::LineRts) << "RTS paces the caller";
                      EXPECT_EQ(callerPort->baud, 115200u) << "the speed the host left, not the record's";
                  }
                  ASSERT_NE(comm::CallerModem(), nullptr);
                  EXPECT_EQ(comm::CallerModem()->port, callerPort);
                  WriteText("hello");
              }),
              0);
    EXPECT_TRUE(opened);
    EXPECT_EQ(line->TakeOutput(), "hello");
    EXPECT_TRUE(line->dtr()) << "closing at exit must not hang the caller up";
    EXPECT_TRUE(line->rts());
    EXPECT_EQ(comm::CallerModem(), nullptr) << "released by the exit handler";
    EXPECT_EQ(console, "");
}

// One way for the open to fail. The exit code is the status of the open, so each row ends the
// program with the number it names.
struct FailedOpen {
    const char* name;
    int comPort;
    int commType;
    int allocations;  // allowed before memory runs out; -1 no limit
    int exitCode;
    const char* message;
};

class FailedOpens : public RemoteSession, public ::testing::WithParamInterface<FailedOpen> {};

TEST_P(FailedOpens, EndWithTheStatusAsExitCodeAndAMessageOnTheConsoleOnly) {
    const FailedOpen& c = GetParam();
    MakeHostFiles([&](DoorInfoRecord& d, HostConfigRecord&) {
        d.SetNum(di::comPort, c.comPort);
        d.SetNum(di::commType, c.commType);
    });
    // The line is attached to COM1 as a UART in every row. The row for COM2 therefore finds
    // nothing at its address, and the row for the FOSSIL finds a UART but no driver.
    pc::MemoryLine* line = AttachMemoryLine(*machine);
    // With 0 the first allocation, the port record, already fails; with 1 the record is granted
    // and the rings fail. The limit is set after the fixture's own objects are made, and -1 leaves
    // it unset.
    if (c.allocations >= 0) comm::FailAllocationsAfter(c.allocations);
    bool opened = false;
    EXPECT_EQ(Start({}, [&] { opened = true; }), c.exitCode) << c.name;
    EXPECT_FALSE(opened);
    EXPECT_NE(console.find(std::string("\r\n") + c.message + "\a\r\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Error code: " + std::to_string(c.exitCode) + "\r\n"), std::string::npos) << console;
    EXPECT_EQ(line->TakeOutput(), "") << "the caller is told nothing";
    EXPECT_EQ(DoorInfoBack().Num(di::minutesRemaining), 30) << "the record still goes back";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedOpens,
    ::testing::Values(FailedOpen{"no UART at COM2's address", 2, 0, -1, 202, "Failed to open port..."},
                      FailedOpen{"no FOSSIL loaded", 1, 3, -1, 134, "Failed to open port..."},
                      FailedOpen{"no memory for the port record", 1, 0, 0, 8, "Failed to open port..."},
                      FailedOpen{"no memory for the rings", 1, 0, 1, 8, "Failed to open port..."}),
    [](const ::testing::TestParamInfo<FailedOpen>& param) {
        // Test names may hold letters, digits and underscores only, so "no UART at COM2's address"
        // becomes no_UART_at_COM2_s_address.
        std::string s = param.param.name;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST_F(RemoteSession, AComPortOutsideOneToEightOpensCom1) {
    AttachMemoryLine(*machine);
    // The values lie just outside either end of the range. Both runs use the same machine and
    // line, hence the Restart for each.
    for (int com : {0, 9}) {
        Restart();
        MakeHostFiles([&](DoorInfoRecord& d, HostConfigRecord&) { d.SetNum(di::comPort, com); });
        uint16_t base = 0;
        // A base of 0 stands for a session without a port, so a silent fall back to local mode
        // would fail the check below.
        EXPECT_EQ(Start({}, [&] { base = callerPort ? callerPort->base : 0; }), 0) << com << console;
        EXPECT_EQ(base, 0x3F8) << "comPort " << com;
    }
}

struct Resources {
    int portIrq;
    int portBase;
    uint16_t base;
    uint8_t irq, vector;
};

class PortResources : public RemoteSession, public ::testing::WithParamInterface<Resources> {};

// The base is 2E8h in all three rows, so the IRQ and its vector tell them apart. Vectors follow as
// 8 plus the IRQ: 5 gives 0Dh, 3 gives 0Bh. An IRQ of 5 without a base must be ignored, leaving
// COM4's IRQ 3.
TEST_P(PortResources, BothFromTheHostConfigurationOrNeither) {
    const Resources& c = GetParam();
    MakeHostFiles([&](DoorInfoRecord& d, HostConfigRecord& h) {
        d.SetNum(di::comPort, 4);
        h.SetNum(hc::portIrq, c.portIrq);
        h.SetNum(hc::portBase, c.portBase);
    });
    // The emulated UART is wired to the IRQ that the session is expected to choose, not to the one
    // in the configuration.
    AttachMemoryLine(*machine, 4, 0x2E8, c.irq);
    comm::ComPort seen;
    EXPECT_EQ(Start({}, [&] {
                  ASSERT_NE(callerPort, nullptr);
                  // The port record is copied while the session holds it, since the checks below
                  // run after the program has ended.
                  seen = *callerPort;
                  WriteText("x");
              }),
              0)
        << console;
    EXPECT_EQ(seen.base, c.base);
    EXPECT_EQ(seen.irq, c.irq);
    EXPECT_EQ(seen.vector, c.vector);
}

INSTANTIATE_TEST_SUITE_P(Table, PortResources,
                         ::testing::Values(Resources{5, 0x2E8, 0x2E8, 5, 0x0D},  // both set: IRQ 5 on vector 0Dh
                                           Resources{5, 0, 0x2E8, 3, 0x0B},      // one alone: COM4's defaults
                                           Resources{0, 0x2E8, 0x2E8, 3, 0x0B}));

TEST_P(EitherDriver, NoCarrierAtOpenEndsWith99UnlessCarrierCheckingIsOff) {
    pc::MemoryLine* line = CallerOnCom1();
    // DCD is lowered before the start, so the open itself meets a line without carrier.
    line->signals.dcd = false;
    bool opened = false;
    EXPECT_EQ(Start({}, [&] { opened = true; }), 99);
    EXPECT_FALSE(opened);
    EXPECT_NE(console.find("\r\nNo carrier...\a\r\nError code: 99\r\n"), std::string::npos) << console;
    EXPECT_EQ(line->TakeOutput(), "");

    // The same line is used again with DCD still low; -C alone makes the difference between the
    // two runs.
    Restart();
    EXPECT_EQ(Start({"-C"}, [&] {
                  opened = callerPort != nullptr;
                  line->signals.dcd = true;  // a caller the host connects later is served
                  WriteText("still here");
              }),
              0);
    EXPECT_TRUE(opened);
    EXPECT_EQ(line->TakeOutput(), "still here");
    EXPECT_EQ(console, "");
}

TEST_P(EitherDriver, CarrierLostWhileWaitingForAKeyEndsWith99OnTheConsoleOnly) {
    pc::MemoryLine* line = CallerOnCom1();
    // Nothing is typed in this test, so the loss of carrier after 5 seconds is what can end the
    // wait in GetKey. The program ends inside that call, which is why `returned` has to stay
    // false.
    HangsUpAt hangUp(*machine, *line, machine->NowMs() + 5000);
    bool returned = false;
    EXPECT_EQ(Start({}, [&] {
                  WriteText("menu");
                  GetKey();
                  returned = true;
              }),
              99);
    EXPECT_FALSE(returned);
    EXPECT_EQ(console, "No carrier..., Exiting with error level 99.\r\n");
    EXPECT_EQ(line->TakeOutput(), "menu") << "nothing of the message reaches the line";
    EXPECT_EQ(DoorInfoBack().Num(di::minutesRemaining), 30);
}

TEST_P(EitherDriver, CarrierLostBeforeAWriteEndsWith99AndTheTextIsNotSent) {
    pc::MemoryLine* line = CallerOnCom1();
    EXPECT_EQ(Start({}, [&] {
                  WriteLine("first");
                  line->signals.dcd = false;
                  for (int i = 0; i < 8; ++i) machine->SafePoint();  // the UART sees DCD go
                  WriteLine("second");
              }),
              99);
    EXPECT_EQ(line->TakeOutput(), "first\r\n");
    EXPECT_EQ(console, "No carrier..., Exiting with error level 99.\r\n");
}

TEST_P(EitherDriver, ACallerTypingDuringTheInputLineReachesTheEditor) {
    pc::MemoryLine* line = CallerOnCom1();
    std::string text;
    EXPECT_EQ(Start({}, [&] {
                  // Two cursor-left sequences move from behind f back onto e, then x and y
                  // overwrite e and f. The editor returns the text in capitals: ABCDXY.
                  line->Type("abcdef\x1b[D\x1b[Dxy\r");
                  InputLine(text, 10, true, true, ' ');
              }),
              0);
    EXPECT_EQ(text, "ABCDXY");
}

// A NUL from the caller counts as no key, yet more of the caller's input
// may already wait in the port: the wait must not sleep on it.
TEST_P(EitherDriver, NulBytesFromTheCallerAreDroppedWithoutStallingTheWait) {
    pc::MemoryLine* line = CallerOnCom1();
    uint8_t key = 0;
    int64_t waitedMs = 0;
    EXPECT_EQ(Start({}, [&] {
                  // The NULs come from the counted constructor, as a literal would end at its
                  // first one. At one sleep of a 55 ms tick for each NUL, the wait would reach
                  // 5500 ms, far above the limit checked below.
                  line->Type(std::string(100, '\0') + "a");
                  const int64_t start = machine->NowMs();
                  key = GetKey();
                  waitedMs = machine->NowMs() - start;
              }),
              0);
    EXPECT_EQ(key, 'a');
    EXPECT_LT(waitedMs, 500) << "100 NULs waited for";
}

TEST_P(EitherDriver, HangUpDropsDtrForEightTicksAndLeavesThePortUsable) {
    pc::MemoryLine* line = CallerOnCom1();
    DtrWatcher watcher(*machine, *line);
    EXPECT_EQ(Start({}, [&] {
                  HangUpCaller();
                  EXPECT_TRUE(line->dtr());
                  EXPECT_EQ(comm::GetCommStatus(), 0);
                  WriteText("after");
              }),
              0);
    ASSERT_EQ(watcher.drops.size(), 1u);
    // The timer runs at 18.2 ticks a second, so 8 ticks are 80000 / 182 = 439 ms in whole numbers.
    // The upper bound of 550 ms leaves room for two more ticks.
    EXPECT_GE(watcher.drops[0], 8 * 1000 * 10 / 182) << "8 ticks of about 55 ms";
    EXPECT_LE(watcher.drops[0], 10 * 55);
    EXPECT_EQ(line->TakeOutput(), "after");
    EXPECT_TRUE(line->rts()) << "RTS is left alone";
}

TEST_P(EitherDriver, HangUpAndExitHangsUpOnceAndEndsWithZeroAndTheRecordWrittenBack) {
    pc::MemoryLine* line = CallerOnCom1();
    DtrWatcher watcher(*machine, *line);
    bool returned = false;
    EXPECT_EQ(Start({}, [&] {
                  // Three minutes pass before the hang-up, so 30 goes back as 27; the half second
                  // of the hang-up itself does not cost another minute.
                  clock->Advance(3 * 60 * 1000);
                  HangUpAndExit();
                  returned = true;
              }),
              0);
    EXPECT_FALSE(returned);
    // Exactly one drop: the exit that follows the hang-up must not lower DTR a second time.
    ASSERT_EQ(watcher.drops.size(), 1u);
    EXPECT_GE(watcher.drops[0], 8 * 54);
    EXPECT_EQ(DoorInfoBack().Num(di::minutesRemaining), 27);
    EXPECT_EQ(console, "");
}

TEST_P(EitherDriver, WithoutAModemRecordTheSessionOpensAndTheHangUpStillReachesThePort) {
    pc::MemoryLine* line = CallerOnCom1();
    DtrWatcher watcher(*machine, *line);
    // The next allocation is the modem record: the second with the FOSSIL, the fourth with the
    // UART. It fails without ending the session, and the hang-up has to work through callerPort
    // alone.
    comm::FailAllocationsAfter(fossil() ? 1 : 3);  // the port record (and the UART's two rings), then nothing
    EXPECT_EQ(Start({}, [&] {
                  ASSERT_NE(callerPort, nullptr);
                  EXPECT_EQ(comm::CallerModem(), nullptr);
                  HangUpAndExit();
              }),
              0)
        << console;
    ASSERT_EQ(watcher.drops.size(), 1u);
    EXPECT_GE(watcher.drops[0], 8 * 54);
}

TEST_F(RemoteSession, ALocalSessionNeverTouchesThePort) {
    MakeHostFiles([](DoorInfoRecord& d, HostConfigRecord&) { d.SetNum(di::localLogin, 1); });
    pc::MemoryLine* line = AttachMemoryLine(*machine);
    // Without carrier a remote session would end with 99, so an exit code of 0 also shows that the
    // local one never asks for it.
    line->signals.dcd = false;
    // Counted after the attachment and compared at the end, so changes made before the start do
    // not matter. HangUpAndExit is part of the run because it, too, must leave the port alone in a
    // local session.
    const int controlChanges = line->controlChanges();  // the host's own setting of the lines
    EXPECT_EQ(Start({}, [&] {
                  EXPECT_EQ(callerPort, nullptr);
                  WriteText("local");
                  HangUpAndExit();
              }),
              0);
    EXPECT_EQ(line->TakeOutput(), "");
    EXPECT_EQ(line->controlChanges(), controlChanges);
}

}  // namespace
}  // namespace session
