#include "host/line_paced.h"

#include <algorithm>

namespace host {
namespace {

// However late the machine comes back to a busy line (a stopped process),
// no more than this much time is made up at once.
constexpr int64_t CatchUpNs = 50'000'000;
constexpr int64_t ClockResolutionNs = 1'000'000;

int64_t CharacterNs(const pc::LineParams& p) {
    const uint32_t bps = p.bitsPerSecond ? p.bitsPerSecond : 1;
    // Never 0, which Allowance divides by: at least 14 half bits, below 2^32 bps.
    return static_cast<int64_t>(p.halfBitsPerChar()) * 500'000'000 / bps;
}

}  // namespace

PacedLine::PacedLine(std::unique_ptr<pc::Line> inner, const pc::Clock& clock)
    : inner_(std::move(inner)), clock_(clock), charNs_(CharacterNs(pc::LineParams{})) {
    nowNs_ = clock_.LocalMs() * 1'000'000;
}

void PacedLine::SetParams(const pc::LineParams& p) {
    charNs_ = CharacterNs(p);
    inner_->SetParams(p);
}

size_t PacedLine::Allowance(Schedule& s, size_t want) const {
    // The clock counts whole ms: a byte is due once its start time has been
    // reached, so within each ms the bytes of that ms go together and the
    // rate over any longer span is exact. A program refilling THR one byte
    // at a time sees the present only to the ms, so a line that ran dry
    // still gets that ms back.
    s.nextNs = std::max(s.nextNs, nowNs_ - (s.busy ? CatchUpNs : ClockResolutionNs));
    // The bytes whose start times nextNs, nextNs + charNs, ... have come.
    const size_t due = s.nextNs <= nowNs_ ? static_cast<size_t>((nowNs_ - s.nextNs) / charNs_) + 1 : 0;
    const size_t n = std::min(want, due);
    if (n < want) s.refused = s.busy = true;
    return n;
}

void PacedLine::Charge(Schedule& s, size_t bytes) const { s.nextNs += static_cast<int64_t>(bytes) * charNs_; }

size_t PacedLine::Receive(uint8_t* out, size_t room) {
    const size_t allowed = Allowance(rx_, room);
    if (!allowed) return 0;
    const size_t got = inner_->Receive(out, allowed);
    if (got < allowed) rx_.refused = rx_.busy = false;  // the caller had no more: nothing is due
    Charge(rx_, got);
    return got;
}

size_t PacedLine::Send(const uint8_t* data, size_t n) {
    const size_t allowed = Allowance(tx_, n);
    if (!allowed) return 0;
    const size_t sent = inner_->Send(data, allowed);
    Charge(tx_, sent);
    if (sent < allowed) tx_.refused = false;  // the line is full, not the clock
    return sent;
}

bool PacedLine::Pump(size_t canReceive) {
    nowNs_ = clock_.LocalMs() * 1'000'000;
    const bool waiting = rx_.refused;  // held-back input may be due now
    for (Schedule* s : {&tx_, &rx_}) {
        s->busy = s->refused;
        s->refused = false;
    }
    return inner_->Pump(canReceive) || waiting;
}

void PacedLine::AddPollFds(std::vector<pollfd>& fds, size_t canReceive) {
    // Input the clock is holding back is not worth waking for.
    inner_->AddPollFds(fds, rx_.refused ? 0 : canReceive);
}

int64_t PacedLine::NextDeadlineMs() const {
    int64_t due = inner_->NextDeadlineMs();
    for (const Schedule* s : {&tx_, &rx_}) {
        if (!s->refused) continue;
        const int64_t ms = (s->nextNs + 999'999) / 1'000'000;
        due = due < 0 ? ms : std::min(due, ms);
    }
    return due;
}

}  // namespace host
