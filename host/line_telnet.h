// The telnet layer over a line: the caller's telnet client sees a server
// that echoes, suppresses go-ahead and agrees to binary both ways, and the
// UART sees plain data.
//
// TelnetParser only recognises what arrives (data, commands, option
// negotiation, subnegotiation) and hands each to a TelnetActions; it keeps
// its state between pushes, so a sequence split across reads is still one
// sequence. TelnetLine performs: it answers negotiation (agreeing to what we
// do, refusing the rest, never answering a confirmation, so the two sides
// cannot loop), turns a telnet BRK into a break on the line and a break on
// the line into one, and doubles FFh on output.
//
// It takes a byte for the caller only when the line under it takes its
// encoding, so a paced line under it paces what goes on the wire (CR NUL
// and doubled FFh included). Its own queue (answers, and the rest of an
// encoding the line took in part) is bounded: while it is full, requests
// are let go unanswered, so a caller who sends requests and never reads the
// answers costs no memory, and reading goes on (the caller's keys and the
// caller leaving are still seen).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pc/line.h"

namespace host {

namespace telnet {
enum Command : uint8_t {
    SE = 240,   // end of subnegotiation
    NOP = 241,
    DM = 242,   // data mark
    BRK = 243,  // break
    IP = 244,   // interrupt process
    AO = 245,   // abort output
    AYT = 246,  // are you there
    EC = 247,   // erase character
    EL = 248,   // erase line
    GA = 249,   // go ahead
    SB = 250,   // subnegotiation
    WILL = 251,
    WONT = 252,
    DO = 253,
    DONT = 254,
    IAC = 255,
};
enum Option : uint8_t {
    Binary = 0,
    Echo = 1,
    SuppressGoAhead = 3,
};
}  // namespace telnet

class TelnetActions {
public:
    virtual ~TelnetActions() = default;
    // One byte of the caller's data.
    virtual void OnData(uint8_t b) = 0;
    // A two-byte command other than negotiation: NOP, BRK, IP, AYT, ...
    virtual void OnCommand(uint8_t command) = 0;
    // WILL, WONT, DO or DONT for an option.
    virtual void OnNegotiation(uint8_t verb, uint8_t option) = 0;
    // IAC SB option ... IAC SE, the data undoubled (cut at MaxSubnegotiation).
    virtual void OnSubnegotiation(uint8_t option, std::string_view data) = 0;
};

class TelnetParser {
public:
    static constexpr size_t MaxSubnegotiation = 256;

    void Push(const uint8_t* data, size_t n, TelnetActions& actions);
    // While the caller sends binary, CR is data like any other; otherwise
    // the NUL of CR NUL is dropped (a lone CR is kept as it comes).
    void SetBinary(bool on) { binary_ = on; }

private:
    enum class State : uint8_t { Data, AfterCr, Iac, Verb, SubOption, SubData, SubIac };
    State state_ = State::Data;
    uint8_t verb_ = 0;
    uint8_t subOption_ = 0;
    bool binary_ = false;
    std::string sub_;
};

class TelnetLine final : public pc::Line, private TelnetActions {
public:
    explicit TelnetLine(std::unique_ptr<pc::Line> inner);

    size_t Receive(uint8_t* out, size_t room) override;
    size_t Send(const uint8_t* data, size_t n) override;
    pc::ModemSignals Signals() const override;
    void SetControl(bool dtr, bool rts) override { inner_->SetControl(dtr, rts); }
    void SetBreak(bool on) override;
    unsigned TakeBreaks() override;
    void SetParams(const pc::LineParams& p) override { inner_->SetParams(p); }
    bool OutputPending() const override { return !pending_.empty() || inner_->OutputPending(); }
    bool Pump(size_t canReceive) override;
    void AddPollFds(std::vector<pollfd>& fds, size_t canReceive) override;
    int64_t NextDeadlineMs() const override { return inner_->NextDeadlineMs(); }

    // Whether an option is in force on our side (WILL) or the caller's (DO).
    bool OursEnabled(uint8_t option) const { return us_[option] == Q::Yes; }
    bool TheirsEnabled(uint8_t option) const { return him_[option] == Q::Yes; }

    // Answers waiting for the inner line: at this many, requests go unanswered.
    static constexpr size_t MaxPending = 512;
    size_t queued() const { return pending_.size(); }

private:
    // Each side of each option: off, on, or asked for and not yet answered.
    enum class Q : uint8_t { No, Yes, WantYes };

    void OnData(uint8_t b) override;
    void OnCommand(uint8_t command) override;
    void OnNegotiation(uint8_t verb, uint8_t option) override;
    void OnSubnegotiation(uint8_t, std::string_view) override {}

    void Ask(uint8_t verb, uint8_t option);
    void Reply(uint8_t verb, uint8_t option);
    void FlushPending();

    std::unique_ptr<pc::Line> inner_;
    TelnetParser parser_;
    std::array<Q, 256> us_{}, him_{};
    std::string pending_;  // encoded bytes for the inner line
    bool heldAtPump_ = false;  // pending_ held CTS down at the last Pump
    uint8_t* out_ = nullptr;
    size_t produced_ = 0;
    unsigned breaks_ = 0;
};

}  // namespace host
