#include "host/line_fd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/line_tty.h"

namespace host {
namespace {

// How often a tty's modem lines are read while the program keeps pumping.
constexpr unsigned ModemEvery = 64;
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
    }
    int lines = 0;
    if (isTty_ && ::ioctl(fd_, TIOCMGET, &lines) == 0) {
        modemControl_ = true;
        PollModemLines();
    }
    out_.reserve(OutputSize);
}

FdLine::~FdLine() {
    if (fd_ < 0) return;
    // Give the caller a moment to take the last screen before the line goes.
    for (int waited = 0; OutputPending() && fd_ >= 0 && waited < CloseDrainMs; waited += 50) {
        Flush();
        if (!OutputPending() || fd_ < 0) break;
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
    const size_t take = std::min(n, OutputSize - OutputPending());
    if (take == 1) {
        out_.push_back(*data);  // the UART's usual call: one byte out of its shift register
    } else if (take) {
        out_.insert(out_.end(), data, data + take);
    }
    outGrew_ |= take != 0;
    return take;
}

pc::ModemSignals FdLine::Signals() const {
    pc::ModemSignals s;
    if (fd_ < 0) {
        s.cts = true;  // nothing to wait for: output is dropped
        return s;
    }
    const bool room = OutputPending() < OutputHighWater;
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
    if (isTty_ && fd_ >= 0) ::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
}

void FdLine::SetParams(const pc::LineParams& p) {
    if (isTty_ && fd_ >= 0) ApplyTtyParams(fd_, p);
}

bool FdLine::Pump(size_t canReceive) {
    if (fd_ >= 0) Exchange(canReceive);
    const pc::ModemSignals now = Signals();
    const bool changed = now != reported_;
    reported_ = now;
    return changed || inHead_ != inEnd_;
}

void FdLine::Exchange(size_t canReceive) {
    if (OutputPending()) {
        if (outGrew_) {
            outGrew_ = false;
            quietPumps_ = 0;
        } else {
            ++quietPumps_;
        }
        if (OutputPending() >= FlushBytes || quietPumps_ >= QuietPumps) {
            // A descriptor that would not take more is tried again only now
            // and then until the idle wait's poll says it can.
            if (!writeBlocked_ || ++blockedPumps_ >= ReadEvery) Flush();
        }
    }
    if (fd_ >= 0 && canReceive && rts_ && (inHead_ > 0 || inEnd_ < InputSize)) {
        if (readHint_ || ++pumpsSinceRead_ >= readInterval_) Read();
    }
    if (modemControl_ && ++pumpsSinceModem_ >= ModemEvery) PollModemLines();
    if (dtrLowSinceMs_ >= 0 && fd_ >= 0 && clock_.LocalMs() - dtrLowSinceMs_ >= pc::DtrHangUpMs) HangUp();
}

void FdLine::AddPollFds(std::vector<pollfd>& fds, size_t canReceive) {
    if (fd_ < 0) return;
    if (OutputPending()) Flush();
    if (fd_ < 0) return;
    short events = 0;
    if (canReceive && rts_) events |= POLLIN;
    if (OutputPending()) events |= POLLOUT;
    if (events) fds.push_back(pollfd{fd_, events, 0});
    // After the wait, look at the descriptor at once.
    readHint_ = true;
    blockedPumps_ = ReadEvery;
    pumpsSinceModem_ = ModemEvery;
}

int64_t FdLine::NextDeadlineMs() const {
    if (fd_ >= 0 && dtrLowSinceMs_ >= 0) return dtrLowSinceMs_ + pc::DtrHangUpMs;
    return -1;
}

void FdLine::Flush() {
    while (fd_ >= 0 && OutputPending()) {
        const uint8_t* p = out_.data() + outHead_;
        const size_t len = OutputPending();
        const ssize_t n = socket_ ? ::send(fd_, p, len, MSG_NOSIGNAL) : ::write(fd_, p, len);
        if (n > 0) {
            outHead_ += static_cast<size_t>(n);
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
    if (!OutputPending()) {
        out_.clear();
        outHead_ = 0;
    } else if (outHead_ >= OutputSize / 2) {
        out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(outHead_));
        outHead_ = 0;
    }
    quietPumps_ = 0;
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
    out_.clear();
    outHead_ = 0;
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
