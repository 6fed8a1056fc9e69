#include "host/line_telnet.h"

#include <algorithm>

namespace host {

using namespace telnet;

// --- recognising ------------------------------------------------------------

void TelnetParser::Push(const uint8_t* data, size_t n, TelnetActions& a) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        switch (state_) {
            case State::AfterCr:
                state_ = State::Data;
                if (b == 0) break;  // CR NUL is a carriage return alone
                [[fallthrough]];
            case State::Data:
                if (b == IAC) {
                    state_ = State::Iac;
                } else {
                    a.OnData(b);
                    if (b == '\r' && !binary_) state_ = State::AfterCr;
                }
                break;
            case State::Iac:
                if (b == IAC) {
                    a.OnData(0xFF);
                    state_ = State::Data;
                } else if (b >= WILL) {
                    verb_ = b;
                    state_ = State::Verb;
                } else if (b == SB) {
                    state_ = State::SubOption;
                } else {
                    a.OnCommand(b);
                    state_ = State::Data;
                }
                break;
            case State::Verb:
                a.OnNegotiation(verb_, b);
                state_ = State::Data;
                break;
            case State::SubOption:
                subOption_ = b;
                sub_.clear();
                state_ = State::SubData;
                break;
            case State::SubData:
                if (b == IAC) {
                    state_ = State::SubIac;
                } else if (sub_.size() < MaxSubnegotiation) {
                    sub_ += static_cast<char>(b);
                }
                break;
            case State::SubIac:
                if (b == IAC) {
                    if (sub_.size() < MaxSubnegotiation) sub_ += '\xFF';
                    state_ = State::SubData;
                } else {
                    // IAC SE ends it; any other command ends a malformed one.
                    a.OnSubnegotiation(subOption_, sub_);
                    sub_.clear();
                    state_ = State::Data;
                    if (b != SE) a.OnCommand(b);
                }
                break;
        }
    }
}

// --- performing -------------------------------------------------------------

namespace {

bool WeDo(uint8_t option) { return option == Binary || option == Echo || option == SuppressGoAhead; }
// We echo, so the caller must not.
bool TheyMay(uint8_t option) { return option == Binary || option == SuppressGoAhead; }

}  // namespace

TelnetLine::TelnetLine(std::unique_ptr<pc::Line> inner) : inner_(std::move(inner)) {
    // A server that echoes and needs no go-ahead puts the client in
    // character-at-a-time mode; binary keeps CR and NUL intact both ways.
    Ask(WILL, Echo);
    Ask(WILL, SuppressGoAhead);
    Ask(DO, SuppressGoAhead);
    Ask(WILL, Binary);
    Ask(DO, Binary);
    FlushPending();
}

void TelnetLine::Ask(uint8_t verb, uint8_t option) {
    (verb == WILL ? us_ : him_)[option] = Q::WantYes;
    Reply(verb, option);
}

void TelnetLine::Reply(uint8_t verb, uint8_t option) {
    pending_ += static_cast<char>(IAC);
    pending_ += static_cast<char>(verb);
    pending_ += static_cast<char>(option);
}

void TelnetLine::OnNegotiation(uint8_t verb, uint8_t option) {
    // WILL and WONT speak of the caller's side, DO and DONT of ours. A
    // request that matches the state we are in (or asked for) is a
    // confirmation and gets no answer; only a change is answered.
    // A caller who keeps asking and never reads the answers gets no more
    // once the queue is full: the request is let go as if never made, so
    // the state stays what the caller was last told. Reading goes on, so
    // the door still sees the caller's keys and the caller leaving.
    if (pending_.size() >= MaxPending) return;
    const bool theirs = verb == WILL || verb == WONT;
    Q& q = (theirs ? him_ : us_)[option];
    if (verb == WILL || verb == DO) {
        if (q == Q::WantYes) {
            q = Q::Yes;
        } else if (q == Q::No) {
            const bool agree = theirs ? TheyMay(option) : WeDo(option);
            if (agree) q = Q::Yes;
            Reply(theirs ? (agree ? DO : DONT) : (agree ? WILL : WONT), option);
        }
    } else {
        if (q == Q::Yes) Reply(theirs ? DONT : WONT, option);
        q = Q::No;
    }
    parser_.SetBinary(him_[Binary] == Q::Yes);
}

void TelnetLine::OnCommand(uint8_t command) {
    if (command == BRK) ++breaks_;
    // NOP, data mark, go-ahead, interrupt, are-you-there and the editing
    // commands mean nothing to a door.
}

void TelnetLine::OnData(uint8_t b) { out_[produced_++] = b; }

size_t TelnetLine::Receive(uint8_t* out, size_t room) {
    out_ = out;
    produced_ = 0;
    // Each data byte costs at least one byte on the wire, so asking the
    // inner line for what is still free can never overfill the receiver.
    // A chunk's answers are at most as long as the chunk.
    uint8_t raw[64];
    while (produced_ < room) {
        const size_t want = std::min(room - produced_, sizeof raw);
        const size_t got = inner_->Receive(raw, want);
        if (!got) break;
        parser_.Push(raw, got, *this);
    }
    out_ = nullptr;
    return produced_;
}

size_t TelnetLine::Send(const uint8_t* data, size_t n) {
    FlushPending();
    if (!pending_.empty()) return 0;
    const bool binary = us_[Binary] == Q::Yes;
    size_t taken = 0;
    while (taken < n) {
        // A run encoded, with where each byte's encoding ends.
        constexpr size_t Run = 128;
        uint8_t wire[2 * Run];
        size_t ends[Run];
        size_t len = 0, k = 0;
        for (; k < Run && taken + k < n; ++k) {
            const uint8_t b = data[taken + k];
            wire[len++] = b;
            if (b == IAC) wire[len++] = IAC;
            else if (b == '\r' && !binary) wire[len++] = '\0';
            ends[k] = len;
        }
        const size_t sent = inner_->Send(wire, len);
        const size_t whole = static_cast<size_t>(std::upper_bound(ends, ends + k, sent) - ends);
        taken += whole;
        if (whole < k && sent > (whole ? ends[whole - 1] : 0)) {
            // The line took part of a byte's encoding: the byte is ours now.
            pending_.append(reinterpret_cast<const char*>(wire) + sent, ends[whole] - sent);
            return taken + 1;
        }
        if (sent < len) break;
    }
    return taken;
}

void TelnetLine::SetBreak(bool on) {
    // The break's start is what a telnet peer hears of it.
    if (on) {
        pending_ += static_cast<char>(IAC);
        pending_ += static_cast<char>(BRK);
        FlushPending();
    }
}

pc::ModemSignals TelnetLine::Signals() const {
    pc::ModemSignals s = inner_->Signals();
    if (!pending_.empty()) s.cts = false;
    return s;
}

unsigned TelnetLine::TakeBreaks() {
    const unsigned n = breaks_ + inner_->TakeBreaks();
    breaks_ = 0;
    return n;
}

void TelnetLine::FlushPending() {
    if (pending_.empty()) return;
    const size_t sent = inner_->Send(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size());
    pending_.erase(0, sent);
}

bool TelnetLine::Pump(size_t canReceive) {
    FlushPending();
    // What waits here holds CTS down; the UART must see CTS rise again
    // once it has gone, wherever it went (here, in a send, before a wait),
    // or a program that heeds CTS waits for ever.
    const bool held = !pending_.empty();
    const bool ctsMayHaveChanged = held || heldAtPump_;
    heldAtPump_ = held;
    return inner_->Pump(canReceive) || ctsMayHaveChanged || breaks_;
}

void TelnetLine::AddPollFds(std::vector<pollfd>& fds, size_t canReceive) {
    FlushPending();
    inner_->AddPollFds(fds, canReceive);
}

}  // namespace host
