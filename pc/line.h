// The far side of a serial port: a byte stream with modem signals, as a
// modem or a null-modem cable presents it to the UART. The UART model is the
// only user; backends (a TCP caller, an inherited descriptor, a serial tty,
// the in-memory line of the tests) and layers over them (telnet, pacing)
// implement it.
//
// Receiving is pulled: the UART asks for at most as many bytes as it has
// room for (its can-receive), and a backend reads its socket only when the
// UART has room, so a caller who floods a door that reads nothing is held
// in the kernel's socket buffer, not in our memory.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

// The modem's outputs, which the UART sees in its modem status register.
struct ModemSignals {
    bool dcd = false;  // carrier: a caller is connected
    bool cts = false;  // clear to send: the line can take more bytes now
    bool dsr = false;  // data set ready: the line is there
    bool ri = false;   // ring indicator
    bool operator==(const ModemSignals&) const = default;
};

// The frame the UART is programmed for, which a paced line or a real serial
// tty follows.
struct LineParams {
    uint32_t bitsPerSecond = 115200;
    uint8_t dataBits = 8;
    uint8_t stopBits = 1;     // 1 or 2
    char parity = 'N';        // N, O, E, M or S
    // Start, data, parity and stop bits, in halves because 5 data bits with
    // "two" stop bits send one and a half.
    uint8_t halfBitsPerChar() const {
        const unsigned half = 2 * (1 + dataBits + (parity != 'N')) + (stopBits == 1 ? 2 : dataBits == 5 ? 3 : 4);
        return static_cast<uint8_t>(half);
    }
    bool operator==(const LineParams&) const = default;
};

// How long DTR must stay low before a line with no modem of its own (a
// socket, a pty) hangs up: long enough to ride out the brief drops of a
// driver reprogramming its modem control register, shorter than the
// kit's own hang-up pulse.
inline constexpr int64_t DtrHangUpMs = 100;

class Line {
public:
    virtual ~Line() = default;

    // Up to `room` bytes that have arrived from the caller, taken from the
    // line; returns how many. Nothing comes while RTS is low.
    virtual size_t Receive(uint8_t* out, size_t room) = 0;
    // Bytes for the caller; returns how many the line took (fewer when it
    // cannot take more now). A line whose caller is gone takes and drops
    // everything, so nothing waits for a peer that vanished.
    virtual size_t Send(const uint8_t* data, size_t n) = 0;

    virtual ModemSignals Signals() const = 0;
    // The UART's DTR and RTS outputs.
    virtual void SetControl(bool dtr, bool rts) = 0;
    // The UART's break output (LCR bit 6).
    virtual void SetBreak(bool /*on*/) {}
    // Break conditions received since the last call; each arrives in the
    // receiver as a NUL with the break bit.
    virtual unsigned TakeBreaks() { return 0; }
    virtual void SetParams(const LineParams& /*p*/) {}
    // Bytes the line took for the caller that have not left for the
    // outside world yet (batched, waiting for a paced moment or for room).
    virtual bool OutputPending() const { return false; }

    // Move bytes between the line's buffers and the outside world without
    // blocking. `canReceive` is how many bytes the UART could take now, so
    // a backend reads from the outside only when someone will take them.
    // True when the UART should look at the line: bytes are waiting, a
    // signal or a break may be new. False lets the machine's safe point
    // skip the UART altogether, which is most of them.
    virtual bool Pump(size_t /*canReceive*/) { return true; }
    // Descriptors the machine's idle wait should wake for; the machine is
    // about to sleep, so a backend flushes what it has batched here.
    virtual void AddPollFds(std::vector<pollfd>& /*fds*/, size_t /*canReceive*/) {}
    // Local ms at which the line next needs pumping (a paced byte is due,
    // DTR has been low long enough), or -1.
    virtual int64_t NextDeadlineMs() const { return -1; }
};

class Machine;

// At the end of the program: gives the line what the device still holds
// (push moves what it can and says how much is left) and lets the line
// send it, as a chip finishes shifting and a resident driver keeps
// sending after the program. Bounded: a caller who stopped reading holds
// the end for at most a couple of seconds.
void FinishSending(Machine& m, Line& line, const std::function<size_t()>& push);

}  // namespace pc
