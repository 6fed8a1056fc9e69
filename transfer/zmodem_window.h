// How far a sender's data may run ahead of what the receiver has
// acknowledged. After a bad subpacket everything already on its way is
// lost: on a slow line that is all the buffers between the door and the
// receiver hold (the kernel's, a relay's, a gateway's), which the door
// cannot see. So on a slow line the subpackets ask for an acknowledgement
// (ZCRCQ, answered with ZACK and the receiver's position) and no more goes
// out unacknowledged than keeps the line busy until the next answer comes:
// a block more than the line carries in the time an answer takes.
//
// A file starts streaming (ZCRCG), and the rate at which the line takes its
// data once the buffers between are full decides: a fast line streams on,
// as does a receiver that never answers a ZCRCQ. Once answers come, the rate is what the receiver
// acknowledges per second, at best, which buffers filling up do not swell.
// The time an answer takes is a margin and twice the round trip of the
// file's header: a line slow to answer (a modem) gets a larger window, and
// a window too small for the line grows quickly, as the rate it lets
// through is measured.
#pragma once

#include <cstdint>

namespace transfer::zmodem {

class SendWindow {
public:
    // Beyond this the window gains nothing: the line is fast, and streams.
    static constexpr uint32_t MaxWindow = 32 * 1024;
    // Time allowed for an answer beyond the header's round trip.
    static constexpr uint32_t AnswerMarginMs = 50;
    // A rate is sampled over at least this long, or this many bytes.
    static constexpr int64_t SampleMs = 200;
    static constexpr uint32_t SampleBytes = 64 * 1024;
    // A full window left unanswered this long (at least; or four times
    // what the window holds at the line's rate): the receiver does not
    // acknowledge ZCRCQ, and the file streams from then on.
    static constexpr int64_t StallMs = 3000;
    // ...but never longer than this, on however slow a line.
    static constexpr int64_t StallAtMostMs = 30000;
    // A header's round trip counts up to this: beyond it the receiver was
    // busy (creating the file, a page asking its user), not the line slow.
    static constexpr uint32_t RoundTripAtMostMs = 1000;

    // A file's data is about to start; roundTripMs is how long the
    // receiver took to answer its header. What was measured on earlier
    // files of the same send is kept: it is the same line.
    void StartFile(uint32_t roundTripMs);
    // A run of subpackets starts at pos (a ZDATA header) at nowMs.
    void StartStream(uint32_t pos, int64_t nowMs);
    // While streaming: data up to pos has left the port's buffer. Only
    // while Measuring: after that the line's rate is known.
    void Streamed(uint32_t pos, int64_t nowMs);
    bool Measuring() const { return !active_ && !answeredRate_ && !givenUp_; }
    // A subpacket asking for an answer went out, ending at end.
    void Asked(uint32_t end) { askedUpTo_ = end; }
    // The receiver has everything before pos.
    void Acknowledged(uint32_t pos, int64_t nowMs);
    // The block length in use, which the window holds twice at least.
    void SetBlockLength(uint16_t n) { blockLength_ = n; }

    // Subpackets ask for acknowledgement.
    bool active() const { return active_; }
    // Whether data up to end (a file position) may go out now: always
    // when no question is open, for only a question brings an answer.
    // While it may not, Waiting watches for a receiver that never answers.
    bool Allows(uint32_t end) const { return !active_ || askedUpTo_ <= acked_ || end - acked_ <= Limit(); }
    void Waiting(int64_t nowMs);

    uint32_t Limit() const { return LimitFor(rate()); }
    // Bytes a second the line takes, at best; 0 before the first sample.
    uint32_t rate() const { return answeredRate_ ? answeredRate_ : streamedRate_; }

private:
    uint32_t LimitFor(uint32_t rate) const;
    // The rate over the sample that ends at pos, nowMs; a new one starts.
    uint32_t Sample(uint32_t pos, int64_t nowMs);

    bool active_ = false;
    bool givenUp_ = false;  // the receiver did not answer: streams on
    uint16_t blockLength_ = 1024;
    uint32_t roundTripMs_ = 0;
    uint32_t acked_ = 0;
    uint32_t askedUpTo_ = 0;
    int64_t lastAnswerMs_ = 0;
    uint32_t streamedRate_ = 0;  // as the port's buffer drained, lately
    // The first sample of a stream is taken while the buffers between fill
    // up, which swells it: it only starts the next.
    bool warm_ = false;
    uint32_t answeredRate_ = 0;  // as the receiver acknowledged
    int64_t sampleMs_ = 0;
    uint32_t samplePos_ = 0;
};

}  // namespace transfer::zmodem
