#include "pc/machine.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace pc {
namespace {

// How long the machine may go without showing the sysop a changed screen
// while it is busy (it always shows it before sleeping).
constexpr int64_t PresentIntervalMs = 20;

class HeadlessFrontend final : public Frontend {
public:
    void Present(const Machine&) override {}
};

// Restores the interrupt flag however a handler leaves (a handler may end
// the program by unwinding through here).
struct FlagGuard {
    bool& flag;
    bool saved;
    ~FlagGuard() { flag = saved; }
};

}  // namespace

Machine::Machine(std::unique_ptr<Clock> clock)
    : memory_(0x100000, 0), clock_(std::move(clock)), frontend_(std::make_unique<HeadlessFrontend>()) {
    previous_ = current_;
    current_ = this;
    pic_.Attach(bus_);
    consoleWrite = [](int handle, std::string_view bytes) {
        const int fd = handle == 2 ? 2 : 1;
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n <= 0) break;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    };
    // The ROM's model byte: an AT-class machine.
    Poke(0xF000, 0xFFFE, 0xFC);
    lastTickDay_ = NowMs() / MsPerDay;
    RefreshTickArea();
    InstallBios(*this);
}

Machine::~Machine() {
    // Newest first: a service may use the ones made before it.
    while (!services_.empty()) {
        auto last = std::move(services_.back().second);
        services_.pop_back();
        last.reset();
    }
    if (current_ == this) current_ = previous_;
}

void Machine::NoneRunning() { throw std::logic_error("no PC is running"); }

// --- memory ---------------------------------------------------------------

void Machine::RefreshTickArea() {
    const int64_t now = NowMs();
    const int64_t day = now / MsPerDay;
    uint8_t* p = &memory_[Linear(BiosDataSeg, TickCountOfs)];
    const uint32_t ticks = TicksSinceMidnight(now);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(ticks >> (8 * i));
    if (day != lastTickDay_) {
        memory_[Linear(BiosDataSeg, MidnightFlagOfs)] = 1;
        lastTickDay_ = day;
    }
}

// Whether n bytes from lin touch the tick count or the midnight flag after it.
static bool InTickArea(uint32_t lin, uint32_t n) {
    const uint32_t first = Machine::Linear(BiosDataSeg, TickCountOfs);
    const uint32_t last = Machine::Linear(BiosDataSeg, MidnightFlagOfs);
    return lin <= last && first < lin + n;
}

// The bytes read of a word or a double word come from one look at the
// clock: a count read byte by byte could carry between two bytes.
uint32_t Machine::PeekRaw(uint16_t seg, uint16_t off, unsigned n) {
    if (InTickArea(Linear(seg, off) & 0xFFFFF, n)) RefreshTickArea();
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        const uint32_t lin = Linear(seg, static_cast<uint16_t>(off + i)) & 0xFFFFF;
        v |= uint32_t{memory_[lin]} << (8 * i);
    }
    return v;
}

uint32_t Machine::BiosTicks() { return PeekL(BiosDataSeg, TickCountOfs); }

uint8_t Machine::Peek(uint16_t seg, uint16_t off) { return static_cast<uint8_t>(PeekRaw(seg, off, 1)); }

uint16_t Machine::PeekW(uint16_t seg, uint16_t off) { return static_cast<uint16_t>(PeekRaw(seg, off, 2)); }

uint32_t Machine::PeekL(uint16_t seg, uint16_t off) { return PeekRaw(seg, off, 4); }

void Machine::Poke(uint16_t seg, uint16_t off, uint8_t v) { memory_[Linear(seg, off) & 0xFFFFF] = v; }

void Machine::PokeW(uint16_t seg, uint16_t off, uint16_t v) {
    Poke(seg, off, static_cast<uint8_t>(v));
    Poke(seg, static_cast<uint16_t>(off + 1), static_cast<uint8_t>(v >> 8));
}

void Machine::PokeL(uint16_t seg, uint16_t off, uint32_t v) {
    PokeW(seg, off, static_cast<uint16_t>(v));
    PokeW(seg, static_cast<uint16_t>(off + 2), static_cast<uint16_t>(v >> 16));
}

// --- interrupts -----------------------------------------------------------

void Machine::SetIntVec(uint8_t n, Vector handler) { vectors_[n] = std::move(handler); }

void Machine::Intr(uint8_t n, Registers& r) {
    if (vectors_[n]) vectors_[n](r);  // an empty vector is an IRET
}

bool Machine::DisableInterrupts() {
    const bool was = interruptFlag_;
    interruptFlag_ = false;
    return was;
}

void Machine::RestoreInterrupts(bool previous) {
    interruptFlag_ = previous;
    if (previous) SafePoint();
}

void Machine::DeliverInterrupts() {
    if (delivering_) return;
    delivering_ = true;
    struct Reset {
        bool& f;
        ~Reset() { f = false; }
    } reset{delivering_};
    while (interruptFlag_) {
        const auto vec = pic_.Acknowledge();
        if (!vec) break;
        FlagGuard guard{interruptFlag_, true};
        interruptFlag_ = false;
        Registers r;
        Intr(*vec, r);
    }
}

// --- devices and idle -----------------------------------------------------

void Machine::AddDevice(Device* d) { devices_.push_back(d); }

void Machine::RemoveDevice(Device* d) { std::erase(devices_, d); }

void Machine::SetFrontend(std::unique_ptr<Frontend> f) {
    frontend_ = f ? std::move(f) : std::make_unique<HeadlessFrontend>();
}

void Machine::PresentNow() {
    frontend_->Present(*this);
    lastPresentMs_ = NowMs();
    screenDirty_ = false;
}

void Machine::SafePoint() {
    frontend_->Pump();
    for (size_t i = 0; i < devices_.size(); ++i) devices_[i]->Pump();
    if (interruptFlag_) {
        DeliverInterrupts();
        if (breakPending_) {
            breakPending_ = false;
            Registers r;
            Intr(0x1B, r);
        }
        if (terminationPending_ && onTermination) {
            terminationPending_ = false;
            onTermination(terminationCode_);
        }
    }
    if (screenDirty_ && NowMs() - lastPresentMs_ >= PresentIntervalMs) PresentNow();
}

void Machine::Idle(int maxMs) {
    SafePoint();
    if (screenDirty_) PresentNow();
    const int64_t now = NowMs();
    int64_t wait = std::max(0, maxMs);
    for (Device* d : devices_) {
        const int64_t due = d->NextDeadlineMs();
        if (due >= 0) wait = std::min(wait, std::max<int64_t>(0, due - now));
    }
    if (clock_->IsTestClock()) {
        clock_->Advance(wait);
    } else if (wait > 0) {
        std::vector<pollfd> fds;
        frontend_->AddPollFds(fds);
        for (Device* d : devices_) d->AddPollFds(fds);
        ::poll(fds.data(), fds.size(), static_cast<int>(wait));
    }
    SafePoint();
}

}  // namespace pc
