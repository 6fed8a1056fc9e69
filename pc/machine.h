// Our PC: one megabyte of real-mode memory, the interrupt vector table, the
// CPU's interrupt flag, the port bus with its 8259 pair, the clock, and the
// devices serviced at safe points. There is no CPU emulation: the kit is
// C++ and calls into this machine exactly where DOS code would execute IN,
// OUT, INT, CLI and STI or touch memory.
//
// Interrupts are delivered synchronously at safe points: when the flag is
// turned back on, at a port access made with the flag on, and in the idle
// wait. The line backends are pumped at the same points, so a test that
// drives the machine is deterministic.
//
// One machine is current at a time (the PC the program runs on); it is made
// current by constructing it and stops being current when destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/frontend.h"
#include "pc/pic.h"
#include "pc/registers.h"

namespace pc {

using Vector = std::function<void(Registers&)>;

// Per-machine state of a PC service (video, keyboard, DOS, ...), created on
// first use. T must be constructible from Machine&. Services go newest first
// when the machine does, so one may use in its destructor the services it
// asked for in its constructor, and no others.
struct Service {
    virtual ~Service() = default;
};

class Machine {
public:
    explicit Machine(std::unique_ptr<Clock> clock = MakeRealClock());
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Inline: every port access the kit makes asks for it.
    static Machine& Current() {
        if (!current_) [[unlikely]]
            NoneRunning();
        return *current_;
    }
    static bool HasCurrent() { return current_ != nullptr; }

    // --- memory -----------------------------------------------------------
    static constexpr uint32_t Linear(uint16_t seg, uint16_t off) { return (uint32_t{seg} << 4) + off; }
    uint8_t* Ptr(uint16_t seg, uint16_t off) { return &memory_[Linear(seg, off) & 0xFFFFF]; }
    uint8_t Peek(uint16_t seg, uint16_t off);
    uint16_t PeekW(uint16_t seg, uint16_t off);
    uint32_t PeekL(uint16_t seg, uint16_t off);
    void Poke(uint16_t seg, uint16_t off, uint8_t v);
    void PokeW(uint16_t seg, uint16_t off, uint16_t v);
    void PokeL(uint16_t seg, uint16_t off, uint32_t v);

    // --- interrupts -------------------------------------------------------
    void SetIntVec(uint8_t n, Vector handler);
    const Vector& GetIntVec(uint8_t n) const { return vectors_[n]; }
    // INT n: a software interrupt through the vector table.
    void Intr(uint8_t n, Registers& r);
    bool InterruptsEnabled() const { return interruptFlag_; }
    // CLI returning the previous flag; STI back to it (a safe point if on).
    bool DisableInterrupts();
    void RestoreInterrupts(bool previous);

    // --- ports ------------------------------------------------------------
    Bus& bus() { return bus_; }
    Pic& pic() { return pic_; }
    // A port access made with the flag on is a safe point.
    uint8_t In(uint16_t port) {
        if (interruptFlag_) SafePoint();
        return bus_.In(port);
    }
    void Out(uint16_t port, uint8_t value) {
        bus_.Out(port, value);
        if (interruptFlag_) SafePoint();
    }
    // REP OUTSB: n bytes to one port, one instruction.
    void OutString(uint16_t port, const uint8_t* data, size_t n) {
        bus_.OutString(port, data, n);
        if (interruptFlag_) SafePoint();
    }

    // --- time -------------------------------------------------------------
    Clock& clock() { return *clock_; }
    int64_t NowMs() const { return clock_->LocalMs(); }
    DateTime Now() const { return BreakDown(clock_->LocalMs()); }
    // The BIOS tick count at 0040:006C, brought up to date from the clock,
    // with the midnight flag at 0040:0070 set when a day has passed.
    uint32_t BiosTicks();

    // --- devices, idle and the console front-end --------------------------
    void AddDevice(Device* d);
    void RemoveDevice(Device* d);
    void SetFrontend(std::unique_ptr<Frontend> f);
    Frontend& frontend() { return *frontend_; }
    // Service devices and deliver pending interrupts if the flag is on.
    void SafePoint();
    // Give the time slice away: sleep in poll() on the devices' descriptors
    // for at most maxMs (less if a device deadline comes first), returning
    // at once when input arrives. The test clock advances instead.
    void Idle(int maxMs);
    // Ask for the front-end to be brought up to date at the next chance.
    void MarkScreenDirty() { screenDirty_ = true; }
    void PresentNow();

    // --- the host's requests to the program -------------------------------
    // Ctrl-Break at the sysop's keyboard: INT 1Bh at the next safe point.
    void RequestBreak() { breakPending_ = true; }
    // The host asks the program to end (a signal): the handler is called
    // with the exit code the host chose at the next safe point, and the kit
    // ends the program through its exit path there.
    void RequestTermination(uint16_t exitCode) { terminationCode_ = exitCode; terminationPending_ = true; }
    bool TerminationPending() const { return terminationPending_; }
    std::function<void(uint16_t exitCode)> onTermination;

    // --- where DOS writes standard output and standard error --------------
    // Defaults to the process's own descriptors; the terminal front-end
    // routes it onto the console, as DOS does.
    std::function<void(int handle, std::string_view bytes)> consoleWrite;

    // --- per-machine service state ---------------------------------------
    // The kit asks for its services on every call (the port layer's status
    // on each port operation), so the lookup is a short scan of keys.
    template <class T>
    T& Get() {
        const void* key = &ServiceKey<T>;
        for (auto& [k, service] : services_)
            if (k == key) return static_cast<T&>(*service);
        auto made = std::make_unique<T>(*this);
        T& ref = *made;
        services_.emplace_back(key, std::move(made));
        return ref;
    }

private:
    // The PC the kit's code runs on: the innermost one alive.
    static inline Machine* current_ = nullptr;
    [[noreturn]] static void NoneRunning();

    void DeliverInterrupts();
    void RefreshTickArea();
    uint32_t PeekRaw(uint16_t seg, uint16_t off, unsigned n);

    std::vector<uint8_t> memory_;
    std::array<Vector, 256> vectors_{};
    bool interruptFlag_ = true;
    bool delivering_ = false;
    Bus bus_;
    Pic pic_;
    std::unique_ptr<Clock> clock_;
    std::vector<Device*> devices_;
    std::unique_ptr<Frontend> frontend_;
    bool screenDirty_ = false;
    int64_t lastPresentMs_ = 0;
    int64_t lastTickDay_ = 0;
    bool breakPending_ = false;
    bool terminationPending_ = false;
    uint16_t terminationCode_ = 0;
    // One key per service type: the address of its tag.
    template <class T>
    static constexpr char ServiceKey = 0;
    std::vector<std::pair<const void*, std::unique_ptr<Service>>> services_;
    Machine* previous_ = nullptr;
};

// The address of the tick count and its midnight flag in the BIOS data area.
inline constexpr uint16_t BiosDataSeg = 0x0040;
inline constexpr uint16_t TickCountOfs = 0x006C;
inline constexpr uint16_t MidnightFlagOfs = 0x0070;

// Installs the BIOS's own interrupt services into a new machine: video
// (10h), keyboard (16h), system services (15h), time (1Ah), multiplex
// (2Fh) and the FOSSIL hook (14h, answering as if none were loaded).
void InstallBios(Machine& m);

}  // namespace pc
