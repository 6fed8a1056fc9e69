// The caller's answer to the name prompt, read a byte at a time off a
// telnet connection. The host takes bytes from the socket one by one and
// stops at the end of the line, so whatever the caller types after it is
// still in the socket for the door.
//
// Telnet is handled simply: the host offers to echo and to suppress
// go-ahead (the client then sends each key as it is typed), accepts the
// client's go-ahead suppression and refuses every other option, binary
// mode included: the door negotiates that itself when it takes the line.
// Subnegotiations are skipped. A raw caller (one a gateway hands over)
// has no telnet layer: its bytes are only characters.
#pragma once

#include <cstdint>
#include <string>

namespace minihost {

inline constexpr size_t NameLength = 30;  // DoorInfo `userName`

namespace telnet {
inline constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
inline constexpr uint8_t Echo = 1, SuppressGoAhead = 3;
}  // namespace telnet

// What the host sends first: we echo, nobody sends go-ahead.
inline std::string TelnetGreeting() {
    using namespace telnet;
    return {static_cast<char>(IAC), static_cast<char>(WILL), static_cast<char>(Echo),
            static_cast<char>(IAC), static_cast<char>(WILL), static_cast<char>(SuppressGoAhead),
            static_cast<char>(IAC), static_cast<char>(DO),   static_cast<char>(SuppressGoAhead)};
}

class NameReader {
public:
    enum class Status { More, Done };

    explicit NameReader(bool telnet = true) : telnet_(telnet) {}

    // Takes one byte off the line; what must go back to the caller (echo,
    // telnet answers) is appended to `reply`.
    Status Feed(uint8_t b, std::string& reply) {
        using namespace telnet;
        switch (state_) {
            case State::Iac:
                state_ = State::Data;
                if (b >= WILL && b <= DONT) {
                    verb_ = b;
                    state_ = State::Verb;
                } else if (b == SB) {
                    state_ = State::Sub;
                }
                // IAC IAC is a data byte 255, which no name holds; other
                // commands mean nothing here.
                return Status::More;
            case State::Verb:
                state_ = State::Data;
                Answer(verb_, b, reply);
                return Status::More;
            case State::Sub:
                if (b == IAC) state_ = State::SubIac;
                return Status::More;
            case State::SubIac:
                state_ = b == SE ? State::Data : State::Sub;
                return Status::More;
            case State::Data:
                break;
        }
        if (b == IAC && telnet_) {
            state_ = State::Iac;
        } else if (b == '\r' || b == '\n') {
            return Status::Done;
        } else if (b == 8 || b == 127) {
            if (!name_.empty()) {
                name_.pop_back();
                reply += "\b \b";
            }
        } else if (b >= 32 && b < 127 && name_.size() < NameLength && !(b == ' ' && name_.empty())) {
            name_ += static_cast<char>(b);
            reply += static_cast<char>(b);
        }
        return Status::More;
    }

    // The name typed so far, without trailing blanks.
    std::string Name() const {
        const size_t end = name_.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : name_.substr(0, end + 1);
    }

    // Starts a new answer after an empty one.
    void Clear() { name_.clear(); }

    // What follows a carriage return on a telnet line and belongs to it.
    static bool EndsLine(uint8_t b) { return b == '\n' || b == 0; }

private:
    enum class State { Data, Iac, Verb, Sub, SubIac };

    // Answers only what asks for a change from the state offered in the
    // greeting, so no negotiation loops.
    void Answer(uint8_t verb, uint8_t option, std::string& reply) {
        using namespace telnet;
        const bool ours = option == Echo || option == SuppressGoAhead;
        uint8_t answer = 0;
        if (verb == DO && !ours) answer = WONT;
        if (verb == WILL && option != SuppressGoAhead) answer = DONT;
        if (!answer) return;
        reply += static_cast<char>(IAC);
        reply += static_cast<char>(answer);
        reply += static_cast<char>(option);
    }

    bool telnet_;
    State state_ = State::Data;
    uint8_t verb_ = 0;
    std::string name_;
};

}  // namespace minihost
