/*
 * Checks the core of the emulated PC: clock and BIOS tick count, services, port bus, interrupt
 * controller, program exit and idling. Tests that need a machine build a fresh one on a clock they
 * control, so elapsed time is exact and never waited for. Work goes in through ports, BIOS memory
 * or software interrupts, and results are read back the same way or from handlers that record what
 * they saw. Several tests keep a raw pointer to a clock before moving its ownership into the
 * machine, so that pointer is good only while the machine lives.
 */
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/runtime.h"

namespace pc {
namespace {

// The date is fixed, so only the time of day varies between tests.
std::unique_ptr<TestClock> ClockAt(int h, int m, int s) {
    DateTime t;
    t.year = 2026, t.month = 12, t.day = 21, t.hour = static_cast<uint8_t>(h), t.minute = static_cast<uint8_t>(m),
    t.second = static_cast<uint8_t>(s);
    auto c = std::make_unique<TestClock>();
    c->Set(t);
    return c;
}

TEST(Clock, BreaksDownDatesWithTheDosDayOfWeek) {
    // The fourth value, the day of the week, goes in as 0 and must come out as 4: it is worked out
    // from the date, with Sunday as 0.
    const DateTime t = BreakDown(MakeLocalMs({2026, 3, 5, 0, 13, 4, 5, 0}));
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.dayOfWeek, 4);  // Thursday
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.second, 5);
    EXPECT_EQ(BreakDown(MakeLocalMs({2026, 12, 21, 0, 0, 0, 0, 0})).dayOfWeek, 1);  // Monday
}

TEST(Clock, BiosTicksRunAt1573040ADayAndSetTheMidnightFlag) {
    auto clock = ClockAt(23, 59, 59);
    TestClock* c = clock.get();
    Machine m(std::move(clock));
    EXPECT_EQ(m.BiosTicks(), TicksSinceMidnight(c->LocalMs()));
    // At about 18.2 ticks a second, one second before midnight lies 18 or 19 ticks short of the
    // full day.
    EXPECT_GT(m.BiosTicks(), TicksPerDay - 20);
    EXPECT_EQ(m.Peek(BiosDataSeg, MidnightFlagOfs), 0);
    // Two seconds on it is 00:00:01, so the count restarts near 18 and the midnight flag goes up.
    c->Advance(2000);
    EXPECT_LT(m.BiosTicks(), 20u);
    EXPECT_EQ(m.Peek(BiosDataSeg, MidnightFlagOfs), 1);
    EXPECT_EQ(TicksSinceMidnight(12 * 3600 * 1000), TicksPerDay / 2);
    // INT 1Ah reports and clears the flag.
    Registers r;
    m.Intr(0x1A, r);
    EXPECT_EQ(r.al(), 1);
    EXPECT_EQ(m.Peek(BiosDataSeg, MidnightFlagOfs), 0);
}

TEST(Clock, ATickCountReadComesFromOneLookAtTheClock) {
    // A clock that moves on by about a tick each time it is read: a count
    // put together byte by byte from several looks would mix two counts.
    struct Moving : Clock {
        // One hour into the day is tick 65543, or 10007h. The 600 reads below move about 600 ticks
        // on, so the low byte rolls over during the test and a mixed count would show.
        mutable int64_t now = int64_t{20000} * MsPerDay + 3600 * 1000;
        // The new time is both stored and returned, so after a read c->now is the very time that
        // read used.
        int64_t LocalMs() const override { return now += 55; }
    };
    auto clock = std::make_unique<Moving>();
    Moving* c = clock.get();
    Machine m(std::move(clock));
    for (int i = 0; i < 300; ++i) {
        const uint32_t ticks = i % 2 ? m.BiosTicks() : m.PeekL(BiosDataSeg, TickCountOfs);
        ASSERT_EQ(ticks, TicksSinceMidnight(c->now)) << i;
        // A word at offset 1 takes bytes 1 and 2 of the count, hence the shift by 8: 00010007h
        // gives 0100h.
        const uint16_t middle = m.PeekW(BiosDataSeg, TickCountOfs + 1);
        ASSERT_EQ(middle, (TicksSinceMidnight(c->now) >> 8) & 0xFFFF) << i;
    }
}

TEST(Machine, ServicesGoNewestFirst) {
    std::string log;
    struct A : Service {
        explicit A(Machine&) {}
        ~A() override { (*log) += "-A"; }
        // Set after construction, because Get passes a service nothing but the machine.
        std::string* log = nullptr;
    };
    struct B : Service {
        // B uses A, so A must outlive it.
        explicit B(Machine& m) : a(m.Get<A>()) {}
        ~B() override { (*a.log) += "-B"; }
        A& a;
    };
    {
        // The inner scope destroys the machine before the log is checked, while the log itself
        // outlives both destructors.
        Machine m(std::make_unique<TestClock>());
        m.Get<A>().log = &log;
        m.Get<B>();
        EXPECT_EQ(&m.Get<B>().a, &m.Get<A>());
    }
    EXPECT_EQ(log, "-B-A");
}

TEST(Bus, UnmappedPortsFloatHigh) {
    Machine m(std::make_unique<TestClock>());
    EXPECT_EQ(m.In(0x3F8), 0xFF);
    uint8_t seen = 0;
    // The read handler answers with the low three bits of the port, so 3FDh gives 5.
    m.bus().Map(0x3F8, 8, [](uint16_t p) { return static_cast<uint8_t>(p & 7); }, [&](uint16_t, uint8_t v) { seen = v; });
    EXPECT_EQ(m.In(0x3FD), 5);
    m.Out(0x3F9, 0x42);
    EXPECT_EQ(seen, 0x42);
    m.bus().Unmap(0x3F8, 8);
    EXPECT_EQ(m.In(0x3FD), 0xFF);
}

TEST(Bus, StringOutputIsOneOutPerByteUnlessTheDeviceTakesRuns) {
    Machine m(std::make_unique<TestClock>());
    std::string seen;
    m.bus().Map(0x2F8, 8, nullptr, [&](uint16_t p, uint8_t v) { seen += std::to_string(p & 7) + char(v); });
    const uint8_t run[] = {'a', 'b', 'c'};
    // The port number stays the same for the whole run, as with the processor's own string output.
    m.OutString(0x2F9, run, 3);
    EXPECT_EQ(seen, "1a1b1c");
    struct Sink {
        std::string runs;
    } sink;
    // The byte handler discards its input, so text in runs can only have come through the run
    // handler.
    m.bus().Map(
        0x3F8, 8, &sink, nullptr, [](void*, uint16_t, uint8_t) {},
        [](void* c, uint16_t, const uint8_t* d, size_t n) {
            static_cast<Sink*>(c)->runs += "[" + std::string(reinterpret_cast<const char*>(d), n) + "]";
        });
    m.OutString(0x3F8, run, 3);
    m.OutString(0x3F8, run, 2);
    EXPECT_EQ(sink.runs, "[abc][ab]");
}

struct PicFixture : ::testing::Test {
    Machine m{std::make_unique<TestClock>()};
    std::vector<int> delivered;
    // Each handler records its tag, the IRQ number. With eoi false the request stays in service,
    // which blocks its own level.
    void Hook(uint8_t vec, int tag, bool eoi = true) {
        m.SetIntVec(vec, [this, tag, eoi](Registers&) {
            EXPECT_FALSE(m.InterruptsEnabled());
            delivered.push_back(tag);
            if (eoi) {
                // IRQ 8 to 15 pass through both controllers, so the slave needs its end of
                // interrupt as well as the master.
                if (tag >= 8) m.Out(0xA0, 0x20);
                m.Out(0x20, 0x20);
            }
        });
    }
};

TEST_F(PicFixture, DeliversUnmaskedRequestsAtSafePointsOnly) {
    Hook(0x0C, 4);
    m.pic().SetLine(4, true);
    m.SafePoint();
    EXPECT_TRUE(delivered.empty()) << "IRQ 4 is masked as DOS leaves it";
    // Clearing mask bit 4 delivers the waiting request during the port write itself, with no
    // further safe point.
    m.Out(0x21, m.In(0x21) & ~0x10);
    EXPECT_EQ(delivered, std::vector<int>{4});
    // Edge-triggered: a line that stays high asks once.
    m.SafePoint();
    EXPECT_EQ(delivered.size(), 1u);
    // Dropping the line first gives the controller a new rising edge to latch.
    m.pic().SetLine(4, false);
    const bool was = m.DisableInterrupts();
    m.pic().SetLine(4, true);
    m.SafePoint();
    EXPECT_EQ(delivered.size(), 1u) << "nothing while the flag is off";
    m.RestoreInterrupts(was);
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(PicFixture, InServiceBlocksUntilEoiAndSlaveCascadesOnIrq2) {
    Hook(0x0B, 3, /*eoi=*/false);
    // The slave's vectors start at 70h for IRQ 8, so IRQ 11 is 73h.
    Hook(0x73, 11);
    m.Out(0x21, 0x00);
    m.Out(0xA1, 0x00);
    m.pic().SetLine(3, true);
    m.SafePoint();
    EXPECT_EQ(delivered, std::vector<int>{3});
    m.pic().SetLine(11, true);  // IRQ 11 comes through IRQ 2, a higher level
    m.SafePoint();
    EXPECT_EQ(delivered, (std::vector<int>{3, 11}));
    // This second edge is latched while IRQ 3 is in service, and is delivered once the end of
    // interrupt arrives.
    m.pic().SetLine(3, false);
    m.pic().SetLine(3, true);
    m.SafePoint();
    EXPECT_EQ(delivered.size(), 2u) << "IRQ 3 still in service";
    m.Out(0x20, 0x63);  // specific EOI for IRQ 3
    EXPECT_EQ(delivered, (std::vector<int>{3, 11, 3}));
}

TEST(Runtime, ExitChainRunsNewestFirstAndSurvivesAHaltInsideIt) {
    std::vector<std::string> log;
    const int code = RunProgram([&] {
        Program().exitProc = [&] { log.push_back("older"); };
        auto older = Program().exitProc;
        Program().exitProc = [&, older] {
            // Puts the older handler back before halting, so the exit chain goes on to it. The
            // second Halt replaces code 5 with 99 and does not return.
            Program().exitProc = older;
            log.push_back("newer");
            Halt(99);
            log.push_back("never");
        };
        Halt(5);
    });
    EXPECT_EQ(code, 99);
    EXPECT_EQ(log, (std::vector<std::string>{"newer", "older"}));
}

TEST(Runtime, RunErrorsSetTheErrorAddress) {
    EXPECT_EQ(RunProgram([] { (void)Div(1, 0); }), 200);
    EXPECT_TRUE(Program().errorAddrSet);
    // Running out of memory ends the program with run error 203 instead of letting the exception
    // escape.
    EXPECT_EQ(RunProgram([] { throw std::bad_alloc(); }), 203);
    // A clean run also clears the error address left by the run before.
    EXPECT_EQ(RunProgram([] {}), 0);
    EXPECT_FALSE(Program().errorAddrSet);
}

TEST(Idle, TestClockAdvancesInsteadOfSleeping) {
    auto clock = ClockAt(10, 0, 0);
    TestClock* c = clock.get();
    Machine m(std::move(clock));
    const int64_t before = c->LocalMs();
    Registers r;
    // INT 15h with AX=1000h gives up the time slice, which here moves the clock on by exactly 50
    // ms.
    r.ax = 0x1000;
    m.Intr(0x15, r);
    EXPECT_EQ(c->LocalMs() - before, 50);
}

}  // namespace
}  // namespace pc
