// A line whose caller is a test: the test types bytes, reads what the UART
// sent, raises and drops carrier, CTS, DSR and RI, and sends breaks; it sees
// DTR, RTS, the break output and the frame the UART is programmed for.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>

#include "pc/line.h"

namespace pc {

class MemoryLine final : public Line {
public:
    // --- the caller's side --------------------------------------------------
    void Type(std::string_view bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
    // Everything the UART has sent since the last call.
    std::string TakeOutput();
    size_t pendingInput() const { return input_.size(); }
    void SendBreak() { ++breaks_; }
    // With a limit the line takes no more than that many unread bytes,
    // like a full socket; 0 is no limit.
    void SetOutputLimit(size_t bytes) { outputLimit_ = bytes; }

    ModemSignals signals;  // what the caller's modem shows; connected by default
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    bool breakOn() const { return break_; }
    int breaksSent() const { return breaksSent_; }
    const LineParams& params() const { return params_; }
    int controlChanges() const { return controlChanges_; }

    // --- Line -----------------------------------------------------------------
    size_t Receive(uint8_t* out, size_t room) override;
    size_t Send(const uint8_t* data, size_t n) override;
    ModemSignals Signals() const override { return signals; }
    void SetControl(bool dtr, bool rts) override;
    void SetBreak(bool on) override {
        breaksSent_ += on && !break_;
        break_ = on;
    }
    unsigned TakeBreaks() override;
    void SetParams(const LineParams& p) override { params_ = p; }

    MemoryLine() { signals.dcd = signals.cts = signals.dsr = true; }

private:
    std::deque<uint8_t> input_;
    std::string output_;
    size_t outputLimit_ = 0;
    unsigned breaks_ = 0;
    bool dtr_ = false, rts_ = false, break_ = false;
    int controlChanges_ = 0;
    int breaksSent_ = 0;
    LineParams params_{};
};

}  // namespace pc
