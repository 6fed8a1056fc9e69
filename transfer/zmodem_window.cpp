/*
 * Measures how fast the line takes data and switches between free streaming and a bounded window
 * accordingly. Streamed samples what leaves the port and turns the window on for a slow line; from
 * then on Acknowledged samples the receiver's answers instead and may turn it off. Both share one
 * sample mark, which StartStream sets afresh for a run.
 */
#include "transfer/zmodem_window.h"

#include <algorithm>

namespace transfer::zmodem {

void SendWindow::StartFile(uint32_t roundTripMs) {
    roundTripMs_ = std::min(roundTripMs, RoundTripAtMostMs);
    // LimitFor reads roundTripMs_, so that is set first.
    active_ = !givenUp_ && answeredRate_ != 0 && LimitFor(answeredRate_) < MaxWindow;
}

void SendWindow::StartStream(uint32_t pos, int64_t nowMs) {
    acked_ = askedUpTo_ = pos;
    lastAnswerMs_ = nowMs;
    sampleMs_ = nowMs;
    samplePos_ = pos;
    warm_ = false;
}

void SendWindow::Streamed(uint32_t pos, int64_t nowMs) {
    if (!Measuring() || pos < samplePos_) return;
    if (nowMs - sampleMs_ < SampleMs && pos - samplePos_ < SampleBytes) return;
    const uint32_t rate = Sample(pos, nowMs);
    if (!warm_) {
        warm_ = true;
        return;
    }
    streamedRate_ = rate;
    if (LimitFor(streamedRate_) >= MaxWindow) return;
    // A slow line: from here on the subpackets ask for answers, and what
    // has left the port counts as answered until the first one comes.
    active_ = true;
    // Equal marks mean no question is open, so Allows holds nothing back until Asked moves
    // askedUpTo_.
    askedUpTo_ = pos;
    acked_ = pos;
    lastAnswerMs_ = nowMs;
}

void SendWindow::Acknowledged(uint32_t pos, int64_t nowMs) {
    if (!active_ || pos <= acked_) return;  // an answer overtaken by a later one
    acked_ = pos;
    lastAnswerMs_ = nowMs;
    if (nowMs - sampleMs_ < SampleMs && acked_ - samplePos_ < SampleBytes) return;
    // Keeping the best rate stops a slow spell from shrinking the window.
    answeredRate_ = std::max(answeredRate_, Sample(acked_, nowMs));
    if (LimitFor(answeredRate_) >= MaxWindow) active_ = false;
}

uint32_t SendWindow::Sample(uint32_t pos, int64_t nowMs) {
    const uint64_t ms = static_cast<uint64_t>(std::max<int64_t>(nowMs - sampleMs_, 1));
    const uint64_t rate = uint64_t{pos - samplePos_} * 1000 / ms;
    sampleMs_ = nowMs;
    samplePos_ = pos;
    return static_cast<uint32_t>(std::min<uint64_t>(rate, UINT32_MAX));
}

uint32_t SendWindow::LimitFor(uint32_t rate) const {
    // With 1024-byte blocks, 10000 bytes a second and a 100 ms round trip: 250 ms, 2500 bytes,
    // limit 3524.
    const uint64_t answerMs = AnswerMarginMs + 2 * uint64_t{roundTripMs_};
    const uint64_t inAnswer = uint64_t{rate} * answerMs / 1000;
    return static_cast<uint32_t>(
        std::min<uint64_t>(blockLength_ + std::max<uint64_t>(blockLength_, inAnswer), MaxWindow));
}

void SendWindow::Waiting(int64_t nowMs) {
    if (!active_) return;
    const int64_t limit = std::clamp<int64_t>(int64_t{4} * Limit() * 1000 / std::max<uint32_t>(rate(), 1), StallMs,
                                              StallAtMostMs);
    if (nowMs - lastAnswerMs_ <= limit) return;
    active_ = false;
    // StartFile and Measuring both check this, so later files stream too.
    givenUp_ = true;
}

}  // namespace transfer::zmodem
