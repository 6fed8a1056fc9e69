// A line opened only when the program first reaches its port: a COM port
// the environment names does not wait for a TCP caller, nor take one, in a
// session that never uses it (a local session, the help screen). Until
// then it keeps what the chip tells it (DTR, RTS, break, the frame) and
// gives the line all of it once open; a line that cannot be opened stays
// shut, with no carrier.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "pc/line.h"

namespace pc {

class DeferredLine final : public Line {
public:
    // Makes the line, or nullptr with a message.
    using Opener = std::function<std::unique_ptr<Line>(std::string& error)>;

    explicit DeferredLine(Opener open) : open_(std::move(open)) {}
    explicit DeferredLine(std::unique_ptr<Line> line) : line_(std::move(line)), state_(State::Open) {}

    // Opens the line the first time; true while it is open. A failure's
    // message is in error, that once.
    bool Open(std::string& error);
    bool opened() const { return state_ == State::Open; }
    bool failed() const { return state_ == State::Failed; }
    Line* line() { return line_.get(); }

    size_t Receive(uint8_t* out, size_t room) override { return line_ ? line_->Receive(out, room) : 0; }
    size_t Send(const uint8_t* data, size_t n) override { return line_ ? line_->Send(data, n) : n; }
    ModemSignals Signals() const override { return line_ ? line_->Signals() : ModemSignals{}; }
    void SetControl(bool dtr, bool rts) override;
    void SetBreak(bool on) override;
    unsigned TakeBreaks() override { return line_ ? line_->TakeBreaks() : 0; }
    void SetParams(const LineParams& p) override;
    bool OutputPending() const override { return line_ && line_->OutputPending(); }
    bool Pump(size_t canReceive) override { return line_ && line_->Pump(canReceive); }
    void AddPollFds(std::vector<pollfd>& fds, size_t canReceive) override {
        if (line_) line_->AddPollFds(fds, canReceive);
    }
    int64_t NextDeadlineMs() const override { return line_ ? line_->NextDeadlineMs() : -1; }

private:
    enum class State : uint8_t { Waiting, Opening, Open, Failed };

    Opener open_;
    std::unique_ptr<Line> line_;
    State state_ = State::Waiting;
    // What the chip said before the line was there.
    bool dtr_ = false, rts_ = false, break_ = false, haveControl_ = false, haveParams_ = false;
    LineParams params_{};
};

}  // namespace pc
