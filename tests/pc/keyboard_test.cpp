#include "pc/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/registers.h"

namespace pc {
namespace {

struct CountingFrontend final : Frontend {
    int bells = 0;
    void Present(const Machine&) override {}
    void Bell() override { ++bells; }
};

// A device that types one key when the clock reaches a given time, as a
// keyboard interrupt would; the idle wait must sleep until then.
struct TimedTypist final : Device {
    TimedTypist(Machine& machine, int64_t atMs, uint16_t keystroke) : m(machine), at(atMs), key(keystroke) {}
    void Pump() override {
        ++pumps;
        if (!typed && m.NowMs() >= at) typed = m.Get<Keyboard>().Push(key);
    }
    int64_t NextDeadlineMs() const override { return typed ? -1 : at; }
    Machine& m;
    int64_t at;
    uint16_t key;
    bool typed = false;
    int pumps = 0;
};

struct KeyboardTest : ::testing::Test {
    KeyboardTest() {
        auto f = std::make_unique<CountingFrontend>();
        frontend = f.get();
        m.SetFrontend(std::move(f));
    }
    Registers Int16(uint16_t ax, uint16_t cx = 0) {
        Registers r;
        r.ax = ax;
        r.cx = cx;
        m.Intr(0x16, r);
        return r;
    }
    Keyboard& kb() { return m.Get<Keyboard>(); }
    uint8_t Flags() { return m.Peek(BiosDataSeg, ShiftFlagsOfs); }

    Machine m{std::make_unique<TestClock>()};
    CountingFrontend* frontend = nullptr;
};

TEST_F(KeyboardTest, KeysComeOutInTheOrderTyped) {
    kb().Push(0x1E61);  // 'a'
    kb().Push(0x3B00);  // F1
    kb().Push(0x2E00);  // Alt-C
    EXPECT_EQ(Int16(0x0000).ax, 0x1E61);
    EXPECT_EQ(Int16(0x1000).ax, 0x3B00);
    EXPECT_EQ(Int16(0x0000).ax, 0x2E00);
    EXPECT_TRUE(Int16(0x0100).zero());
}

TEST_F(KeyboardTest, TheBufferHoldsFifteenKeysAndWrapsInTheDataArea) {
    for (int round = 0; round < 3; ++round) {
        for (uint16_t i = 0; i < 15; ++i) EXPECT_TRUE(kb().Push(static_cast<uint16_t>(0x1000 + i))) << i;
        EXPECT_FALSE(kb().Push(0x1FFF));  // full: beeped and dropped
        EXPECT_EQ(frontend->bells, round + 1);
        for (uint16_t i = 0; i < 15; ++i) ASSERT_EQ(kb().Pop(), 0x1000 + i);
        EXPECT_FALSE(kb().HasKey());
        const uint16_t head = m.PeekW(BiosDataSeg, KeyHeadOfs);
        EXPECT_GE(head, KeyBufferStart);
        EXPECT_LT(head, KeyBufferEnd);
    }
    // Typing in the data area's own words is what the BIOS sees.
    kb().Push(0x1C0D);
    EXPECT_EQ(m.PeekW(BiosDataSeg, m.PeekW(BiosDataSeg, KeyHeadOfs)), 0x1C0D);
}

TEST_F(KeyboardTest, ShiftFlagsFollowTheKeyBeingRead) {
    kb().Push(0x4800, LeftShift);  // Shift-Up
    kb().Push(0x4800);             // Up
    kb().Push(0x1E61);             // 'a'
    EXPECT_EQ(Flags(), LeftShift);  // the key at the head
    EXPECT_EQ(Int16(0x0200).al(), LeftShift);
    EXPECT_EQ(Int16(0x0000).ax, 0x4800);
    EXPECT_EQ(Flags(), LeftShift);  // still the key just read, though Up is next
    EXPECT_EQ(Int16(0x0000).ax, 0x4800);
    EXPECT_EQ(Flags(), 0);
    kb().Push(0x2E00, AltKey);  // typed while 'a' waits: does not show yet
    EXPECT_EQ(Flags(), 0);
    Int16(0x0000);
    EXPECT_EQ(Int16(0x0000).ax, 0x2E00);
    EXPECT_EQ(Flags(), AltKey);
    kb().Push(0x1F73, CtrlKey | AltKey);  // into an empty buffer: shows at once
    EXPECT_EQ(Flags(), CtrlKey | AltKey);
    const Registers r = Int16(0x1200);
    EXPECT_EQ(r.al(), CtrlKey | AltKey);
    EXPECT_EQ(r.ah(), 0x03);
}

TEST_F(KeyboardTest, CheckingForAKeyLeavesItAndServicesTheDevices) {
    TimedTypist typist(m, 0, 0x1071);  // 'q', due now
    m.AddDevice(&typist);
    Registers r = Int16(0x0100);
    EXPECT_FALSE(r.zero());
    EXPECT_EQ(r.ax, 0x1071);
    r = Int16(0x1100);
    EXPECT_FALSE(r.zero());
    EXPECT_EQ(Int16(0x0000).ax, 0x1071);
    EXPECT_TRUE(Int16(0x0100).zero());
    m.RemoveDevice(&typist);
}

TEST_F(KeyboardTest, WaitingForAKeySleepsUntilItIsTyped) {
    auto* clock = &m.clock();
    const int64_t start = clock->LocalMs();
    TimedTypist typist(m, start + 5000, 0x011B);  // Esc, five seconds on
    m.AddDevice(&typist);
    EXPECT_EQ(Int16(0x0000).ax, 0x011B);
    EXPECT_EQ(clock->LocalMs(), start + 5000);
    // Each idle wait sleeps up to its limit, not one pass per millisecond.
    EXPECT_LT(typist.pumps, 200);
    m.RemoveDevice(&typist);
}

TEST_F(KeyboardTest, OriginalFunctionsReportGreyKeysWithCharacterZero) {
    kb().Push(0x48E0);  // the grey Up key of an enhanced keyboard
    EXPECT_EQ(Int16(0x0100).ax, 0x4800);
    EXPECT_EQ(Int16(0x1100).ax, 0x48E0);
    EXPECT_EQ(Int16(0x0000).ax, 0x4800);
    kb().Push(0x48E0);
    EXPECT_EQ(Int16(0x1000).ax, 0x48E0);
    kb().Push(0x00E0);  // Alt-224 typed on the keypad stays itself
    EXPECT_EQ(Int16(0x0000).ax, 0x00E0);
}

TEST_F(KeyboardTest, StoreKeystrokeQueuesWithoutTheBeep) {
    EXPECT_EQ(Int16(0x0500, 0x2C7A).al(), 0);
    for (int i = 0; i < 14; ++i) Int16(0x0500, 0x2C7A);
    EXPECT_EQ(Int16(0x0500, 0x2C7A).al(), 1);
    EXPECT_EQ(frontend->bells, 0);
    EXPECT_EQ(Int16(0x0000).ax, 0x2C7A);
}

TEST_F(KeyboardTest, AProgramThatEmptiesTheBufferByHandIsObeyed) {
    kb().Push(0x1E61);
    kb().Push(0x1E61);
    m.PokeW(BiosDataSeg, KeyHeadOfs, m.PeekW(BiosDataSeg, KeyTailOfs));
    EXPECT_FALSE(kb().HasKey());
    m.PokeW(BiosDataSeg, KeyHeadOfs, 0x0101);  // nonsense: treated as empty, then reset
    EXPECT_FALSE(kb().HasKey());
    EXPECT_TRUE(kb().Push(0x3062));
    EXPECT_EQ(kb().Pop(), 0x3062);
}

}  // namespace
}  // namespace pc
