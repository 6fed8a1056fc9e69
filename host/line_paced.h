// Pacing: bytes leave for the caller and arrive from the caller no faster
// than the bit rate programmed into the UART (start, data, parity and stop
// bits each), as over a real serial line, so THR empties and RBR fills at
// the speed a DOS program expects. Time is the machine's clock; when a
// byte is held back the line names the moment it is due, so the idle wait
// sleeps until then.
#pragma once

#include <memory>

#include "pc/clock.h"
#include "pc/line.h"

namespace host {

class PacedLine final : public pc::Line {
public:
    PacedLine(std::unique_ptr<pc::Line> inner, const pc::Clock& clock);

    size_t Receive(uint8_t* out, size_t room) override;
    size_t Send(const uint8_t* data, size_t n) override;
    pc::ModemSignals Signals() const override { return inner_->Signals(); }
    void SetControl(bool dtr, bool rts) override { inner_->SetControl(dtr, rts); }
    void SetBreak(bool on) override { inner_->SetBreak(on); }
    unsigned TakeBreaks() override { return inner_->TakeBreaks(); }
    void SetParams(const pc::LineParams& p) override;
    bool Pump(size_t canReceive) override;
    void AddPollFds(std::vector<pollfd>& fds, size_t canReceive) override;
    int64_t NextDeadlineMs() const override;

private:
    // One direction's schedule: when, in ns of the clock, the next byte may
    // start. A direction with bytes waiting keeps its schedule however late
    // the machine comes back to it; one that ran dry starts afresh, with no
    // credit for the time it stood idle.
    struct Schedule {
        int64_t nextNs = 0;
        bool refused = false;  // a byte was held back since the last safe point: wake when due
        bool busy = false;     // bytes were held back at the last safe point too
    };
    size_t Allowance(Schedule& s, size_t want) const;
    void Charge(Schedule& s, size_t bytes) const;

    std::unique_ptr<pc::Line> inner_;
    const pc::Clock& clock_;
    int64_t charNs_;
    int64_t nowNs_ = 0;  // the clock, read once per safe point
    Schedule tx_, rx_;
};

}  // namespace host
