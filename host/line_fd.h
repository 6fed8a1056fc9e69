// A line over one connected descriptor: a TCP caller's socket, an inherited
// socket, pty or tty, or a serial tty opened by path. The descriptor is
// non-blocking and owned here.
//
// Pumping stays cheap because the emulation pumps at every port access:
// output is batched and written when enough has gathered, when the program
// stops writing for a few safe points or when the machine is about to
// sleep; input is read only when the UART has room, and then only every few
// safe points or after the idle wait, so a program polling the UART does
// not turn each port read into a system call.
//
// Carrier is the connection: end of file, a reset or a hang-up on the
// descriptor drops DCD for good, and from then on output is dropped so
// nothing waits for a caller who is gone. A tty with modem-control lines
// takes DCD and CTS from them and DTR and RTS to them; on any other
// descriptor DTR held low for DtrHangUpMs hangs the caller up.
//
// What the caller has not taken yet also waits in the kernel (a TCP
// socket's send queue, a tty's output buffer), which on a fast link holds
// megabytes. Here and there together it is kept to what the caller takes
// in a fraction of a second, the rate measured as the kernel's queue
// drains: CTS drops above that. So the port's own counts stand for nearly
// all that is not delivered yet, and a purge of the port's output (a
// cancelled or repositioned transfer) takes effect at once, as on a UART.
#pragma once

#include <termios.h>

#include <array>
#include <chrono>
#include <vector>

#include "pc/clock.h"
#include "pc/line.h"

namespace host {

class FdLine final : public pc::Line {
public:
    FdLine(int fd, const pc::Clock& clock);
    ~FdLine() override;
    FdLine(const FdLine&) = delete;
    FdLine& operator=(const FdLine&) = delete;

    size_t Receive(uint8_t* out, size_t room) override;
    size_t Send(const uint8_t* data, size_t n) override;
    pc::ModemSignals Signals() const override;
    void SetControl(bool dtr, bool rts) override;
    void SetBreak(bool on) override;
    bool OutputPending() const override { return Pending() != 0; }
    void SetParams(const pc::LineParams& p) override;
    bool Pump(size_t canReceive) override;
    void AddPollFds(std::vector<pollfd>& fds, size_t canReceive) override;
    int64_t NextDeadlineMs() const override;

    bool connected() const { return fd_ >= 0; }
    // Write out everything batched now (tests, and before closing).
    void Flush();

    static constexpr size_t InputSize = 4096;
    static constexpr size_t OutputSize = 64 * 1024;
    // CTS drops while this much output waits for the descriptor.
    static constexpr size_t OutputHighWater = OutputSize - 8 * 1024;
    static constexpr size_t FlushBytes = 16 * 1024;
    static constexpr unsigned QuietPumps = 4;  // safe points without new output before a flush
    // Safe points between reads while nothing is known to wait: it starts
    // at ReadEvery and doubles with each read that finds nothing, up to
    // ReadAtMost, so a program that only writes makes few system calls.
    static constexpr unsigned ReadEvery = 16;
    static constexpr unsigned ReadAtMost = 1024;
    // The bound on what waits for the caller here and unsent in the
    // kernel: the caller's rate times InFlightMs, within these. (What the
    // kernel has sent and the peer not yet acknowledged is the network's,
    // and a peer may hold its acknowledgement back.)
    static constexpr int64_t InFlightMs = 100;
    static constexpr size_t MinInFlight = 1024;
    // However fast the caller, no more than a receiver that asks for a
    // resend wades through quickly before the resend comes (a fast rz: a
    // few ms), and enough to keep a loopback caller busy between looks.
    static constexpr size_t MaxInFlight = 32 * 1024;
    static constexpr int64_t RateSampleMs = 200;

    // What the kernel still holds for the caller, as last seen.
    size_t kernelQueued() const { return KernelQueued(); }
    size_t inFlightLimit() const { return inFlightLimit_; }

private:
    void Exchange(size_t canReceive);
    void Read();
    void HangUp();
    void GiveBack();
    void PollModemLines();
    size_t Pending() const { return outEnd_ - outHead_; }
    void CompactOutput();
    // Held from the bound until half of it is free again, so CTS does not
    // flutter with every few bytes the caller takes.
    bool OverLimit() const { return held_; }
    void UpdateHeld();
    // The bound, within MinInFlight and MaxInFlight (a local socket's send
    // buffer follows it), and what the measured rate asks for.
    void SetInFlightLimit(size_t limit);
    size_t LimitForRate() const;
    // What the kernel still holds, as last seen: written and not yet seen gone.
    size_t KernelQueued() const { return static_cast<size_t>(written_ - delivered_); }
    void WatchKernelQueue();
    // writing: a write is waiting for room under the bound.
    void LookAtKernelQueue(int64_t now, bool writing = false);
    void SampleRate(int64_t now);

    int fd_;
    // How the host handed the descriptor over: its status flags and, for a
    // tty, its settings, given back when the door lets go of the line.
    int hostFlags_ = -1;
    bool haveHostTermios_ = false;
    // A TCP socket's wake-up mark before the door set its own (the
    // kernel's default reads as -1: no mark).
    bool haveHostNotSentLowat_ = false;
    int hostNotSentLowat_ = 0;
    bool haveHostSendBuffer_ = false;  // a local socket's, as the kernel reports it
    int hostSendBuffer_ = 0;
    termios hostTermios_{};
    const pc::Clock& clock_;
    bool socket_ = false;
    bool modemControl_ = false;  // a tty whose modem lines answer TIOCMGET
    bool isTty_ = false;

    std::array<uint8_t, InputSize> in_{};
    size_t inHead_ = 0, inEnd_ = 0;
    bool readHint_ = true;  // something may be waiting: read at the next chance
    unsigned pumpsSinceRead_ = 0;
    unsigned readInterval_ = ReadEvery;

    std::array<uint8_t, OutputSize> out_{};
    size_t outHead_ = 0, outEnd_ = 0;
    bool outGrew_ = false;
    bool writeBlocked_ = false;
    unsigned quietPumps_ = 0;
    unsigned blockedPumps_ = 0;

    std::chrono::steady_clock::time_point breakSince_{};
    std::chrono::nanoseconds characterTime_{87'000};  // 115200 bit/s 8N1
    bool dtr_ = true, rts_ = true;
    int64_t dtrLowSinceMs_ = -1;
    // The tty's modem lines as last read.
    bool dcd_ = true, cts_ = true, dsr_ = true, ri_ = false;
    pc::ModemSignals reported_{};  // what the last Pump told the UART about
    unsigned pumpsSinceModem_ = 0;

    // The bound on undelivered output (a TCP or local socket, or a tty:
    // descriptors whose kernel queue can be asked for).
    bool watchQueue_ = false;
    size_t inFlightLimit_ = MinInFlight;
    unsigned long queueRequest_ = 0;  // the ioctl that asks for it
    bool localSocket_ = false;        // a gateway's hand-over
    // Whether the socket's writability tells when held output may resume:
    // a bounded socket is a TCP or a local one.
    bool KernelWakes() const { return socket_ && watchQueue_; }
    uint64_t written_ = 0;          // bytes handed to the kernel, ever
    uint64_t delivered_ = 0;        // of them, seen gone from its queue
    int64_t queueLookMs_ = -1;      // when the kernel's queue was last asked
    unsigned pumpsSinceLook_ = 0;
    unsigned pumpsSinceClock_ = 0;
    bool drainedAtLook_ = false;    // the queue had emptied since the look before
    bool held_ = false;
    int64_t sampleStartMs_ = -1;    // the current rate sample
    uint64_t sampleStartDelivered_ = 0;
    size_t sampleStartQueued_ = 0;
    bool emptiedInSample_ = false;  // a look found the queue empty
    bool rateMeasured_ = false;     // a sample has ended
    uint64_t bytesPerSecond_ = 0;   // the caller's rate as measured
    bool haveBusyRate_ = false;     // measured while the caller was kept busy
};

}  // namespace host
