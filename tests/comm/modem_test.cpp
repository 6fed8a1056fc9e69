/*
 * Checks that hanging up drops DTR long enough for the other end to notice, raises it again and
 * keeps the rest of the port running meanwhile. Each test attaches a port over the emulated UART,
 * makes a Modem on it and measures HangUp by the BIOS tick count. A watcher device times the low
 * phase from the line's side. The last test covers a Modem that could not be allocated.
 */
#include "comm/modem.h"

#include <gtest/gtest.h>

#include "uart_fixture.h"

namespace comm {
namespace {

// DTR as the caller's line saw it, tick by tick.
struct DtrWatcher final : pc::Device {
    DtrWatcher(pc::Machine& machine, pc::MemoryLine& l) : m(machine), line(l) { m.AddDevice(this); }
    ~DtrWatcher() override { m.RemoveDevice(this); }
    void Pump() override {
        // A lowSinceMs of -1 means that DTR was last seen high. The first low sample stores the
        // time, and the next high one turns it into lowForMs and resets the mark.
        if (!line.dtr() && lowSinceMs < 0) lowSinceMs = m.NowMs();
        if (line.dtr() && lowSinceMs >= 0) {
            lowForMs = m.NowMs() - lowSinceMs;
            lowSinceMs = -1;
        }
    }
    pc::Machine& m;
    pc::MemoryLine& line;
    int64_t lowSinceMs = -1, lowForMs = -1;
};

struct ModemTest : UartFixture {
    ModemTest() { Attach(); }
};

TEST_F(ModemTest, HangUpDropsDtrForEightTicksAndRaisesItAgain) {
    DtrWatcher watcher(m, *line);
    Modem* modem = nullptr;
    CreateModem(modem, port);
    ASSERT_NE(modem, nullptr);
    EXPECT_EQ(modem->port, port);
    const uint32_t before = m.BiosTicks();
    HangUp(modem);
    EXPECT_EQ(GetCommStatus(), 0);
    // A timer expires when the count has passed its deadline: started at count 100, it ends at 108
    // and expires at 109, nine ticks on.
    EXPECT_EQ(m.BiosTicks() - before, 9u);  // past the deadline of 8
    EXPECT_TRUE(line->dtr());
    EXPECT_TRUE(line->rts());
    // A tick lasts about 54.9 ms, so the bounds are 432 ms for eight short ticks and 495 ms for
    // nine long ones.
    EXPECT_GE(watcher.lowForMs, 8 * 54);
    EXPECT_LE(watcher.lowForMs, 9 * 55);
    ReleaseModem(modem);
    EXPECT_EQ(modem, nullptr);
}

TEST_F(ModemTest, HangUpWithDtrAlreadyLowStillWaits) {
    SetDtr(port, false);
    Modem* modem = nullptr;
    CreateModem(modem, port);
    const uint32_t before = m.BiosTicks();
    HangUp(modem);
    EXPECT_GE(m.BiosTicks() - before, 8u);
    EXPECT_TRUE(line->dtr());
    ReleaseModem(modem);
}

TEST_F(ModemTest, TheLineKeepsWorkingDuringTheHangUp) {
    Modem* modem = nullptr;
    CreateModem(modem, port);
    line->Type("typed meanwhile");
    HangUp(modem);
    std::string got = ReadAll();
    EXPECT_FALSE(got.empty());  // the interrupt routine ran during the wait
    Settle();
    EXPECT_EQ(got + ReadAll(), "typed meanwhile");
    ReleaseModem(modem);
}

TEST_F(ModemTest, AFailedAllocationLeavesNoRecordAndStatus8) {
    // A lambda without captures can reach this variable because it is static. It is reset by hand
    // since it outlives the test.
    static int hooked;
    hooked = 0;
    port->errorHook = [](void*, uint16_t& code) { hooked = code; };
    FailAllocationsAfter(0);
    // Starting from a non-null value proves that CreateModem itself stores the null.
    Modem* modem = reinterpret_cast<Modem*>(1);
    CreateModem(modem, port);
    FailAllocationsAfter(-1);
    EXPECT_EQ(modem, nullptr);
    EXPECT_EQ(GetCommStatus(), OutOfMemory);
    EXPECT_EQ(hooked, OutOfMemory);
    HangUp(modem);  // nothing to hang up through
    HangUpPort(port);
    EXPECT_TRUE(line->dtr());
    ReleaseModem(modem);
}

}  // namespace
}  // namespace comm
