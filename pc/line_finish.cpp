/*
 * Drains a serial line at the end of a program: pumping the line alternates with pushing what the
 * device still holds, until both are empty or a time limit passes.
 */
#include <poll.h>

#include <algorithm>

#include "pc/line.h"
#include "pc/machine.h"

namespace pc {
namespace {

// How long the end may wait without a byte moving, and at most in all.
constexpr int64_t StalledMs = 2000;
constexpr int64_t LongestMs = 10000;
constexpr int64_t PollMs = 50;

}  // namespace

void FinishSending(Machine& m, Line& line, const std::function<size_t()>& push) {
    Clock& clock = m.clock();
    const int64_t start = clock.LocalMs();
    int64_t lastMoved = start;
    size_t left = push();
    while (left || line.OutputPending()) {
        const int64_t now = clock.LocalMs();
        if (now - lastMoved >= StalledMs || now - start >= LongestMs) break;
        int64_t wait = PollMs;
        // A deadline 20 ms ahead waits 20 ms, an overdue one 0, and a distant one is cut to 50.
        if (const int64_t due = line.NextDeadlineMs(); due >= 0) wait = std::clamp<int64_t>(due - now, 0, PollMs);
        std::vector<pollfd> fds;
        line.AddPollFds(fds, 0);
        // At least 1 ms, because a wait of 0 would leave the test clock standing still and bring
        // neither time limit closer.
        if (clock.IsTestClock()) clock.Advance(std::max<int64_t>(wait, 1));
        else if (wait > 0) ::poll(fds.data(), fds.size(), static_cast<int>(wait));
        line.Pump(0);
        const size_t before = left;
        left = push();
        if (left < before || (!left && !line.OutputPending())) lastMoved = clock.LocalMs();
    }
}

}  // namespace pc
