/*
 * Opens a line on first demand and replays the settings made before that. The setters store their
 * values and also pass them on once a line exists, so Open hands over the latest ones.
 */
#include "pc/deferred_line.h"

namespace pc {

bool DeferredLine::Open(std::string& error) {
    if (state_ != State::Waiting) return state_ == State::Open;
    // Set before open_ runs, so a nested call returns false instead of starting a second opening.
    state_ = State::Opening;
    // An end of the program while it waits (a signal) leaves the line shut.
    struct Unwind {
        State& state;
        ~Unwind() {
            if (state == State::Opening) state = State::Failed;
        }
    } unwind{state_};
    line_ = open_(error);
    open_ = nullptr;
    if (!line_) {
        state_ = State::Failed;
        return false;
    }
    if (haveParams_) line_->SetParams(params_);
    if (haveControl_) line_->SetControl(dtr_, rts_);
    if (break_) line_->SetBreak(true);
    state_ = State::Open;
    return true;
}

void DeferredLine::SetControl(bool dtr, bool rts) {
    dtr_ = dtr;
    rts_ = rts;
    haveControl_ = true;
    if (line_) line_->SetControl(dtr, rts);
}

void DeferredLine::SetBreak(bool on) {
    break_ = on;
    if (line_) line_->SetBreak(on);
}

void DeferredLine::SetParams(const LineParams& p) {
    params_ = p;
    haveParams_ = true;
    if (line_) line_->SetParams(p);
}

}  // namespace pc
