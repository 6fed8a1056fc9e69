#include "host/line_fd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "host/line_tty.h"

namespace host {
namespace {

// How often a tty's modem lines are read while the program keeps pumping.
constexpr unsigned ModemEvery = 64;
// While output waits, safe points between looks at the clock (for the
// rate) and, while the bound holds output back, at the kernel's queue.
constexpr unsigned ClockEvery = 16;
// The longest sleep while the bound holds output back, so the port learns
// soon that the caller has taken some.
constexpr int64_t HeldWaitAtMostMs = 5;
// How long closing the line may wait for the caller to take what is left.
constexpr int CloseDrainMs = 2000;

}  // namespace

FdLine::FdLine(int fd, const pc::Clock& clock) : fd_(fd), clock_(clock) {
    hostFlags_ = ::fcntl(fd_, F_GETFL);
    if (hostFlags_ >= 0) ::fcntl(fd_, F_SETFL, hostFlags_ | O_NONBLOCK);
    isTty_ = ::isatty(fd_) == 1;
    haveHostTermios_ = isTty_ && ::tcgetattr(fd_, &hostTermios_) == 0;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISSOCK(st.st_mode)) {
        socket_ = true;
        // Without it each small header-and-answer exchange waits for a
        // delayed acknowledgement; it fails harmlessly on a local socket.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int protocol = 0, domain = 0;
        socklen_t len = sizeof protocol, dlen = sizeof domain;
        if (::getsockopt(fd_, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) == 0 && protocol == IPPROTO_TCP) {
            watchQueue_ = true;
            queueRequest_ = SIOCOUTQNSD;
            socklen_t size = sizeof hostNotSentLowat_;
            haveHostNotSentLowat_ = ::getsockopt(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &hostNotSentLowat_, &size) == 0;
        } else if (::getsockopt(fd_, SOL_SOCKET, SO_DOMAIN, &domain, &dlen) == 0 && domain == AF_UNIX) {
            // A gateway's hand-over (an SSH or web caller): the kernel holds
            // what the gateway has not read yet, some 200 KB unbounded.
            watchQueue_ = true;
            queueRequest_ = SIOCOUTQ;
            localSocket_ = true;
            socklen_t size = sizeof hostSendBuffer_;
            haveHostSendBuffer_ = ::getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &hostSendBuffer_, &size) == 0;
        }
        // A new call starts at the least, and the bound doubles each time
        // the caller is found to have taken all of it, until its rate is
        // measured (within RateSampleMs): a slow caller is never handed
        // more than it takes in a moment, a fast one is soon sent large
        // writes.
        inFlightLimit_ = 0;  // so that the socket hears of this first bound too
        SetInFlightLimit(MinInFlight);
    }
    int lines = 0;
    if (isTty_ && ::ioctl(fd_, TIOCMGET, &lines) == 0) {
        modemControl_ = true;
        PollModemLines();
    }
    if (isTty_) {
        int queued = 0;
        watchQueue_ = ::ioctl(fd_, TIOCOUTQ, &queued) == 0;
        queueRequest_ = TIOCOUTQ;
    }
}

FdLine::~FdLine() {
    if (fd_ < 0) return;
    // Give the caller a moment to take the last screen before the line goes.
    for (int waited = 0; Pending() && fd_ >= 0 && waited < CloseDrainMs; waited += 50) {
        Flush();
        if (!Pending() || fd_ < 0) break;
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    // A door that ends with DTR down has hung its caller up, however long
    // DTR was down before the end.
    if (fd_ >= 0 && dtrLowSinceMs_ >= 0) HangUp();
    if (fd_ >= 0) {
        GiveBack();
        ::close(fd_);
    }
}

void FdLine::GiveBack() {
    // The open file description is the host's too: a host that reads its
    // caller with blocking reads after the door must find it as it was.
    if (hostFlags_ >= 0) ::fcntl(fd_, F_SETFL, hostFlags_);
    if (haveHostTermios_) ::tcsetattr(fd_, TCSANOW, &hostTermios_);
    // The socket too: the door's wake-up mark would cut what the host's
    // own writes may queue.
    if (haveHostNotSentLowat_)
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &hostNotSentLowat_, sizeof hostNotSentLowat_);
    if (haveHostSendBuffer_) {
        // The kernel doubles what it is asked for and reports the doubled size.
        const int asked = hostSendBuffer_ / 2;
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &asked, sizeof asked);
    }
}

size_t FdLine::Receive(uint8_t* out, size_t room) {
    if (!rts_) return 0;
    const size_t n = std::min(room, inEnd_ - inHead_);
    std::memcpy(out, in_.data() + inHead_, n);
    inHead_ += n;
    return n;
}

size_t FdLine::Send(const uint8_t* data, size_t n) {
    if (fd_ < 0) return n;  // the caller is gone: drop, never wait
    const size_t pending = Pending();
    size_t room = OutputSize - pending;
    if (watchQueue_) {
        // Beyond the bound the byte stays in the UART, as behind a modem
        // that holds CTS down, whether or not the program heeds CTS. The
        // kernel's count is looked at again before anything is refused.
        size_t used = pending + KernelQueued();
        if (used + n > inFlightLimit_ && KernelQueued()) {
            LookAtKernelQueue(clock_.LocalMs(), true);
            used = pending + KernelQueued();
        }
        room = std::min(room, used < inFlightLimit_ ? inFlightLimit_ - used : 0);
    }
    const size_t take = std::min(n, room);
    if (take) {
        // The unsent bytes move to the front only when the new ones would
        // not fit behind them.
        if (outEnd_ + take > OutputSize) CompactOutput();
        std::memcpy(out_.data() + outEnd_, data, take);
        outEnd_ += take;
        outGrew_ = true;
    }
    UpdateHeld();
    return take;
}

void FdLine::SetInFlightLimit(size_t limit) {
    limit = std::clamp(limit, MinInFlight, MaxInFlight);
    // The kernel wakes the door's wait where held output may resume, at
    // half the bound, sooner than a timer of whole milliseconds would for
    // a caller that reads quickly (a loopback one takes the bound in a
    // fraction of a millisecond).
    if (KernelWakes() && limit != inFlightLimit_) {
        if (localSocket_) {
            // A local socket says it is writable once a quarter of its send
            // buffer (which the kernel makes twice what is asked) is in use.
            const int size = static_cast<int>(limit);
            ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        } else {
            // A TCP socket says it is writable while less than this is
            // unsent (what is sent and not yet acknowledged is not counted).
            const int lowat = static_cast<int>(limit / 2);
            ::setsockopt(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowat, sizeof lowat);
        }
    }
    inFlightLimit_ = limit;
}

size_t FdLine::LimitForRate() const {
    return static_cast<size_t>(std::min<uint64_t>(bytesPerSecond_ * static_cast<uint64_t>(InFlightMs) / 1000, SIZE_MAX));
}

void FdLine::UpdateHeld() {
    if (!watchQueue_) return;
    const size_t used = Pending() + KernelQueued();
    if (used >= inFlightLimit_) held_ = true;
    else if (used <= inFlightLimit_ / 2) held_ = false;
}

pc::ModemSignals FdLine::Signals() const {
    pc::ModemSignals s;
    if (fd_ < 0) {
        s.cts = true;  // nothing to wait for: output is dropped
        return s;
    }
    const bool room = Pending() < OutputHighWater && !OverLimit();
    if (modemControl_) {
        s.dcd = dcd_;
        s.cts = cts_ && room;
        s.dsr = dsr_;
        s.ri = ri_;
    } else {
        s.dcd = s.dsr = true;
        s.cts = room;
    }
    return s;
}

void FdLine::SetControl(bool dtr, bool rts) {
    if (modemControl_ && fd_ >= 0) {
        if (dtr != dtr_) {
            int bit = TIOCM_DTR;
            ::ioctl(fd_, dtr ? TIOCMBIS : TIOCMBIC, &bit);
        }
        if (rts != rts_) {
            int bit = TIOCM_RTS;
            ::ioctl(fd_, rts ? TIOCMBIS : TIOCMBIC, &bit);
        }
    } else if (dtr != dtr_) {
        dtrLowSinceMs_ = dtr ? -1 : clock_.LocalMs();
    }
    dtr_ = dtr;
    if (rts && !rts_) readHint_ = true;
    rts_ = rts;
}

void FdLine::SetBreak(bool on) {
    // A break on a tty lasts as long as the UART holds it, and at least
    // the character time it is meant to span, however quickly the model's
    // chip shifts; a socket has no break to send.
    if (!isTty_ || fd_ < 0) return;
    if (on) {
        ::ioctl(fd_, TIOCSBRK);
        breakSince_ = std::chrono::steady_clock::now();
        return;
    }
    const auto held = std::chrono::steady_clock::now() - breakSince_;
    if (held < characterTime_) std::this_thread::sleep_for(characterTime_ - held);
    ::ioctl(fd_, TIOCCBRK);
}

void FdLine::SetParams(const pc::LineParams& p) {
    if (!isTty_ || fd_ < 0) return;
    ApplyTtyParams(fd_, p);
    characterTime_ = std::chrono::nanoseconds(int64_t{p.halfBitsPerChar()} * 500'000'000 / std::max<uint32_t>(p.bitsPerSecond, 1));
    // Until it is measured, a tty's rate is its speed.
    if (watchQueue_ && !rateMeasured_) {
        bytesPerSecond_ = uint64_t{p.bitsPerSecond} * 2 / p.halfBitsPerChar();
        SetInFlightLimit(LimitForRate());
    }
}

bool FdLine::Pump(size_t canReceive) {
    if (fd_ >= 0) Exchange(canReceive);
    const pc::ModemSignals now = Signals();
    const bool changed = now != reported_;
    reported_ = now;
    return changed || inHead_ != inEnd_;
}

void FdLine::Exchange(size_t canReceive) {
    if (Pending()) {
        if (outGrew_) {
            outGrew_ = false;
            quietPumps_ = 0;
        } else {
            ++quietPumps_;
        }
        // Under the bound, half of it is enough to be worth a write: the
        // kernel gets the first half while the UART fills the second.
        const size_t enough = watchQueue_ ? std::min(FlushBytes, inFlightLimit_ / 2) : FlushBytes;
        if (Pending() >= enough || quietPumps_ >= QuietPumps) {
            // A descriptor that would not take more is tried again only now
            // and then until the idle wait's poll says it can.
            if (!writeBlocked_ || ++blockedPumps_ >= ReadEvery) Flush();
        }
    }
    if (fd_ >= 0 && canReceive && rts_ && (inHead_ > 0 || inEnd_ < InputSize)) {
        if (readHint_ || ++pumpsSinceRead_ >= readInterval_) Read();
    }
    if (watchQueue_ && fd_ >= 0 && (KernelQueued() || Pending())) WatchKernelQueue();
    if (modemControl_ && ++pumpsSinceModem_ >= ModemEvery) PollModemLines();
    if (dtrLowSinceMs_ >= 0 && fd_ >= 0 && clock_.LocalMs() - dtrLowSinceMs_ >= pc::DtrHangUpMs) HangUp();
}

void FdLine::AddPollFds(std::vector<pollfd>& fds, size_t canReceive) {
    if (fd_ < 0) return;
    if (Pending()) Flush();
    if (fd_ < 0) return;
    if (watchQueue_ && OverLimit()) LookAtKernelQueue(clock_.LocalMs());
    short events = 0;
    if (canReceive && rts_) events |= POLLIN;
    if (Pending() || (KernelWakes() && OverLimit())) events |= POLLOUT;
    if (events) fds.push_back(pollfd{fd_, events, 0});
    // After the wait, look at the descriptor at once.
    readHint_ = true;
    blockedPumps_ = ReadEvery;
    pumpsSinceModem_ = ModemEvery;
}

int64_t FdLine::NextDeadlineMs() const {
    if (fd_ < 0) return -1;
    if (dtrLowSinceMs_ >= 0) return dtrLowSinceMs_ + pc::DtrHangUpMs;
    if (OverLimit()) {
        // About when the caller will have taken enough for CTS to rise.
        // A caller who emptied the queue between two looks (a fast link)
        // is not slept for: the machine looks again at once.
        if (drainedAtLook_) return clock_.LocalMs();
        // The kernel wakes the wait (above); this is only a fallback.
        if (KernelWakes()) return clock_.LocalMs() + HeldWaitAtMostMs;
        const size_t used = Pending() + KernelQueued(), resume = inFlightLimit_ / 2;
        const size_t excess = used > resume ? used - resume : 1;
        const int64_t ms = bytesPerSecond_ ? static_cast<int64_t>(excess * 1000 / bytesPerSecond_) : 1;
        return clock_.LocalMs() + std::min<int64_t>(ms, HeldWaitAtMostMs);
    }
    return -1;
}

void FdLine::WatchKernelQueue() {
    // While the bound holds output back the queue is looked at whenever
    // the clock has moved (or now and then, under a clock that stands
    // still); otherwise the clock is read only every so many safe points.
    const bool held = OverLimit();
    ++pumpsSinceLook_;
    if (!held && ++pumpsSinceClock_ % ClockEvery != 0) return;
    const int64_t now = clock_.LocalMs();
    if (held && (now != queueLookMs_ || pumpsSinceLook_ >= ClockEvery)) LookAtKernelQueue(now);
    if (sampleStartMs_ < 0 || now - sampleStartMs_ >= RateSampleMs) SampleRate(now);
}

void FdLine::LookAtKernelQueue(int64_t now, bool writing) {
    int queued = 0;
    drainedAtLook_ = false;
    // A TCP socket's bytes not yet sent (those sent and not yet
    // acknowledged are the network's, and the peer may hold its
    // acknowledgement back for a while); a tty's bytes not yet transmitted.
    // A local socket's bytes not yet read by the gateway, counted with
    // the kernel's overhead (so at most what was written and not yet
    // seen taken).
    if (::ioctl(fd_, queueRequest_, &queued) != 0 || queued < 0) return;
    const size_t before = KernelQueued();
    delivered_ = written_ - std::min<uint64_t>(static_cast<uint64_t>(queued), before);
    drainedAtLook_ = before && !KernelQueued();
    // The caller took all of it while more was wanted: the bound is too
    // small for this caller. So when output was held back, whatever the
    // last sample said; on a new call's socket also when a write would go
    // over it.
    if (drainedAtLook_ && (held_ || (writing && socket_ && !rateMeasured_))) SetInFlightLimit(inFlightLimit_ * 2);
    // A sample in which every look found bytes waiting kept the caller
    // busy all along: it shows the caller's rate.
    if (!KernelQueued()) emptiedInSample_ = true;
    queueLookMs_ = now;
    pumpsSinceLook_ = 0;
    UpdateHeld();
}

void FdLine::SampleRate(int64_t now) {
    LookAtKernelQueue(now);
    const uint64_t delivered = delivered_;
    if (sampleStartMs_ >= 0 && now > sampleStartMs_) {
        rateMeasured_ = true;
        const uint64_t rate = (delivered - sampleStartDelivered_) * 1000 / static_cast<uint64_t>(now - sampleStartMs_);
        if (!emptiedInSample_ && sampleStartQueued_) {
            // A link that takes its bytes in bursts (a receive window
            // opening a KB at a time) gives uneven samples: averaged.
            bytesPerSecond_ = haveBusyRate_ ? (3 * bytesPerSecond_ + rate) / 4 : rate;
            haveBusyRate_ = true;
        } else if (!haveBusyRate_ || rate > bytesPerSecond_) {
            // The caller took all it was given: it can take at least that.
            bytesPerSecond_ = std::max(bytesPerSecond_, rate);
        }
    }
    // The first look only starts a sample: until one has ended the bound
    // stays as it grew (a socket) or as the speed set it (a tty).
    if (rateMeasured_) SetInFlightLimit(LimitForRate());
    UpdateHeld();
    sampleStartMs_ = now;
    sampleStartDelivered_ = delivered;
    sampleStartQueued_ = KernelQueued();
    emptiedInSample_ = false;
}

void FdLine::Flush() {
    while (fd_ >= 0 && Pending()) {
        const uint8_t* p = out_.data() + outHead_;
        const size_t len = Pending();
        const ssize_t n = socket_ ? ::send(fd_, p, len, MSG_NOSIGNAL) : ::write(fd_, p, len);
        if (n > 0) {
            outHead_ += static_cast<size_t>(n);
            written_ += static_cast<uint64_t>(n);
            writeBlocked_ = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writeBlocked_ = true;
            blockedPumps_ = 0;
            break;
        }
        HangUp();  // EPIPE, ECONNRESET, EIO: the caller is gone
        return;
    }
    if (!Pending()) outHead_ = outEnd_ = 0;
    quietPumps_ = 0;
    // What was written may be gone already (a fast caller): look before the
    // bound holds anything back on a count that is out of date.
    UpdateHeld();
    if (watchQueue_ && fd_ >= 0 && OverLimit()) LookAtKernelQueue(clock_.LocalMs());
}

void FdLine::CompactOutput() {
    std::memmove(out_.data(), out_.data() + outHead_, Pending());
    outEnd_ -= outHead_;
    outHead_ = 0;
}

void FdLine::Read() {
    pumpsSinceRead_ = 0;
    if (inHead_ == inEnd_) {
        inHead_ = inEnd_ = 0;
    } else if (inHead_ > 0) {
        std::memmove(in_.data(), in_.data() + inHead_, inEnd_ - inHead_);
        inEnd_ -= inHead_;
        inHead_ = 0;
    }
    const ssize_t n = ::read(fd_, in_.data() + inEnd_, InputSize - inEnd_);
    if (n > 0) {
        inEnd_ += static_cast<size_t>(n);
        readHint_ = inEnd_ == InputSize;  // a full read: more is probably waiting
        readInterval_ = ReadEvery;
        return;
    }
    if (n < 0 && errno == EINTR) {
        readHint_ = true;
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        readHint_ = false;
        readInterval_ = std::min(readInterval_ * 2, ReadAtMost);
        return;
    }
    HangUp();  // end of file, a reset, or the pty's other side closed
}

void FdLine::HangUp() {
    if (fd_ < 0) return;
    // Shutting the socket down reaches the caller even when the host that
    // handed us the descriptor keeps a copy of it.
    if (socket_) ::shutdown(fd_, SHUT_RDWR);
    GiveBack();
    ::close(fd_);
    fd_ = -1;
    outHead_ = outEnd_ = 0;
}

void FdLine::PollModemLines() {
    pumpsSinceModem_ = 0;
    int lines = 0;
    if (::ioctl(fd_, TIOCMGET, &lines) != 0) return;
    dcd_ = lines & TIOCM_CAR;
    cts_ = lines & TIOCM_CTS;
    dsr_ = lines & TIOCM_DSR;
    ri_ = lines & TIOCM_RNG;
}

}  // namespace host
