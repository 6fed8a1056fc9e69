// A machine on the test clock that can be put at any BIOS tick count.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "pc/clock.h"
#include "pc/machine.h"

namespace comm {

inline constexpr int64_t SomeDayMs = int64_t{20000} * pc::MsPerDay;  // a midnight in 2024

struct ClockFixture : ::testing::Test {
    ClockFixture() : clockOwner(std::make_unique<pc::TestClock>(SomeDayMs)), clock(*clockOwner), m(std::move(clockOwner)) {}

    // The first millisecond at which the BIOS count reads tick (of the day
    // the clock is in, or the next day for ticks past TicksPerDay).
    static int64_t MsOfTick(int64_t tick) { return (tick * pc::MsPerDay + pc::TicksPerDay - 1) / pc::TicksPerDay; }
    void SetTick(int64_t tick) {
        const int64_t day = clock.LocalMs() / pc::MsPerDay * pc::MsPerDay;
        clock.Set(day + MsOfTick(tick));
        ASSERT_EQ(m.BiosTicks(), static_cast<uint32_t>(tick % pc::TicksPerDay));
    }
    int64_t Tick() { return m.BiosTicks(); }

    std::unique_ptr<pc::TestClock> clockOwner;
    pc::TestClock& clock;
    pc::Machine m;
};

}  // namespace comm
