/*
 * Answers the program's INT 14h calls from two byte rings per port and moves bytes between those
 * rings and a serial line. Fossil hooks the vector and hands a call to the port numbered in DX
 * once its line can be reached, otherwise to the handler that was there before. A port's calls
 * work on the rings and the line settings, while Exchange does the transfer and the flow control.
 * Exchange runs both at the end of many calls and from Pump, so neither path may assume that the
 * other has emptied a ring or sent a waiting XON or XOFF.
 */
#include "pc/fossil.h"

#include <algorithm>
#include <cstring>

#include "pc/bios.h"

namespace pc {
namespace {

// Function numbers (AH).
enum Function : uint8_t {
    SetParameters = 0x00,
    TransmitWait = 0x01,
    ReceiveWait = 0x02,
    RequestStatus = 0x03,
    Initialise = 0x04,
    Deinitialise = 0x05,
    RaiseLowerDtr = 0x06,
    FlushOutput = 0x08,
    PurgeOutput = 0x09,
    PurgeInput = 0x0A,
    TransmitNoWait = 0x0B,
    Peek = 0x0C,
    FlowControl = 0x0F,
    BlockRead = 0x18,
    BlockWrite = 0x19,
    Break = 0x1A,
    DriverInfo = 0x1B,
};

// Status bits: AH like a UART's line status, AL like its modem status.
enum : uint8_t {
    // The first three belong in AH and the rest in AL. Values repeat between the two (OutputRoom
    // and Dsr are both 20h), so a bit put in the wrong byte still looks valid.
    InputWaiting = 0x01,
    OutputRoom = 0x20,
    OutputEmpty = 0x40,
    AlwaysSet = 0x08,
    Cts = 0x10,
    Dsr = 0x20,
    Ri = 0x40,
    Dcd = 0x80,
};

// Flow control bits of function 0Fh.
enum : uint8_t {
    ObeyXonXoff = 0x01,
    CtsRts = 0x02,
    SendXonXoff = 0x08,
};

constexpr uint8_t Xon = 0x11, Xoff = 0x13;
constexpr uint16_t ReceiveTimedOut = 0x8700;

// The speeds of the parameter byte's code (bits 7-5).
constexpr uint32_t CodeSpeeds[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

// For 115200 the differences are 96000 to code 0 and 76800 to code 1, so the result is code 1,
// 38400. On a tie the lower code stays.
uint8_t SpeedCode(uint32_t bps) {
    // The nearest speed the interface can name; above 38400 it has no code.
    uint8_t best = 1;
    uint32_t bestDiff = UINT32_MAX;
    for (uint8_t code = 0; code < 8; ++code) {
        const uint32_t s = CodeSpeeds[code];
        const uint32_t diff = s > bps ? s - bps : bps - s;
        if (diff < bestDiff) {
            bestDiff = diff;
            best = code;
        }
    }
    return best;
}

constexpr char IdString[] = "krvsent FOSSIL driver, revision 5";

}  // namespace

// --- one port ---------------------------------------------------------------

FossilPort::FossilPort(Machine& m, std::unique_ptr<Line> line, uint32_t speed) : m_(m), line_(std::move(line)) {
    Init(speed);
}

FossilPort::FossilPort(Machine& m, DeferredLine::Opener open, std::function<void(const std::string&)> report,
                       uint32_t speed)
    : m_(m), line_(std::move(open)), report_(std::move(report)) {
    Init(speed);
}

bool FossilPort::Reach() {
    if (line_.opened()) return true;
    // A line already marked as failed is turned away here, so neither the opener nor the report
    // runs again for it.
    if (line_.failed()) return false;
    std::string error;
    if (line_.Open(error)) return true;
    if (report_) report_(error);
    return false;
}

void FossilPort::Init(uint32_t speed) {
    // As the host left it: the speed it answered at, 8N1, DTR and RTS up.
    paramByte_ = static_cast<uint8_t>(SpeedCode(speed) << 5 | 0x03);
    // The line gets the exact speed; only the reported byte is rounded. At 115200 that byte is 23h
    // (code 1, 8N1) while the line stays at 115200.
    params_.bitsPerSecond = speed;
    line_.SetParams(params_);
    line_.SetControl(dtr_, rts_);
    m_.AddDevice(this);
}

FossilPort::~FossilPort() {
    // A resident driver keeps sending after the program: its buffer goes out.
    if (line_.opened()) {
        // The callback sends what the line takes and returns the bytes still left, counting a
        // waiting XON or XOFF as one.
        FinishSending(m_, line_, [this] {
            Exchange(false);
            return out_.used() + (pendingFlowChar_ >= 0 ? 1u : 0u);
        });
    }
    m_.RemoveDevice(this);
}

// With nothing waiting, all output sent and CTS, DSR and DCD up, AH is 60h and AL is B8h.
uint16_t FossilPort::Status() const {
    uint8_t ah = 0;
    if (!in_.empty()) ah |= InputWaiting;
    if (out_.free()) ah |= OutputRoom;
    if (out_.empty()) ah |= OutputEmpty;
    const ModemSignals s = line_.Signals();
    uint8_t al = AlwaysSet;
    if (s.cts) al |= Cts;
    if (s.dsr) al |= Dsr;
    if (s.ri) al |= Ri;
    if (s.dcd) al |= Dcd;
    return static_cast<uint16_t>(ah << 8 | al);
}

// A3h is 101 00 0 11 in binary: code 5 for 2400, no parity, one stop bit, 8 data bits. Parity
// codes 0 and 2 both mean none.
void FossilPort::SetParams(uint8_t code) {
    paramByte_ = code;
    params_.bitsPerSecond = CodeSpeeds[code >> 5];
    params_.dataBits = static_cast<uint8_t>(5 + (code & 0x03));
    params_.stopBits = (code & 0x04) ? 2 : 1;
    switch ((code >> 3) & 0x03) {
        case 1: params_.parity = 'O'; break;
        case 3: params_.parity = 'E'; break;
        default: params_.parity = 'N'; break;
    }
    line_.SetParams(params_);
}

void FossilPort::SetDtr(bool on) {
    dtr_ = on;
    line_.SetControl(dtr_, rts_);
}

void FossilPort::SetRts(bool on) {
    rts_ = on;
    line_.SetControl(dtr_, rts_);
}

// Also returns when carrier drops with the condition still unmet, so a caller that depends on the
// condition must test it again afterwards.
template <class F>
void FossilPort::WaitFor(F done) {
    while (!done() && Connected()) m_.Idle(TimeSliceMs);
}

// Bytes between the buffers and the line, and the flow control that goes
// with them; at safe points and after the program's calls.
void FossilPort::Exchange(bool lineNews) {
    if (lineNews && in_.free()) {
        uint8_t buf[256];
        // Asking for no more than the free room matters because the ring's Push does not check for
        // overflow.
        const size_t n = line_.Receive(buf, std::min(in_.free(), sizeof buf));
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = buf[i];
            // While XON/XOFF is obeyed these two bytes are used up here, and the program does not
            // see them as input.
            if ((flow_ & ObeyXonXoff) && (b == Xoff || b == Xon)) {
                xoffReceived_ = b == Xoff;
                continue;
            }
            in_.Push(b);
        }
    }
    // Hold the caller back at three quarters full, let go below a quarter.
    const size_t used = in_.used();
    // The marks are 3072 and 1024 bytes. Between them both flags are false and the last state
    // holds, so RTS or XON/XOFF does not flip with every few bytes.
    const bool full = used >= InputSize * 3 / 4, drained = used < InputSize / 4;
    if (flow_ & CtsRts) {
        if (full && rts_) SetRts(false);
        else if (drained && !rts_) SetRts(true);
    }
    if (flow_ & SendXonXoff) {
        if (full && !xoffSent_) {
            xoffSent_ = true;
            pendingFlowChar_ = Xoff;
        } else if (drained && xoffSent_) {
            xoffSent_ = false;
            pendingFlowChar_ = Xon;
        }
    }
    // This comes before the checks that hold the output, so we can still stop or release a caller
    // who has stopped us. A byte the line refuses stays pending for the next exchange.
    if (pendingFlowChar_ >= 0) {
        const uint8_t c = static_cast<uint8_t>(pendingFlowChar_);
        if (line_.Send(&c, 1) == 1) pendingFlowChar_ = -1;
    }
    if ((flow_ & ObeyXonXoff) && xoffReceived_) return;
    if ((flow_ & CtsRts) && !line_.Signals().cts) return;
    // The ring's bytes in at most two pieces, as far as the line takes them.
    while (!out_.empty()) {
        size_t n = 0;
        const uint8_t* run = out_.FrontRun(n);
        const size_t sent = line_.Send(run, n);
        out_.Drop(sent);
        // A short send means the line is full, and the rest stays in the ring. After a complete
        // one the loop goes round again for the piece that wrapped to the start of the buffer.
        if (sent < n) break;
    }
}

void FossilPort::Pump() {
    const bool news = line_.Pump(in_.free());
    if (news || !out_.empty() || pendingFlowChar_ >= 0) Exchange(news);
}

void FossilPort::AddPollFds(std::vector<pollfd>& fds) { line_.AddPollFds(fds, in_.free()); }

void FossilPort::Send(uint8_t b) {
    out_.Push(b);
    Exchange(false);
}

void FossilPort::Call(Registers& r) {
    switch (r.ah()) {
        case SetParameters:
            SetParams(r.al());
            r.ax = Status();
            break;
        case TransmitWait:
            WaitFor([&] { return out_.free() != 0; });
            // The wait may have ended on lost carrier with the ring still full; the byte is then
            // dropped, and the status shows no room.
            if (out_.free()) Send(r.al());
            r.ax = Status();
            break;
        case ReceiveWait:
            WaitFor([&] { return !in_.empty(); });
            if (in_.empty()) {
                // A FOSSIL would wait for ever; nobody is left to send.
                r.ax = ReceiveTimedOut;
            } else {
                r.ax = in_.Pop();
                // Taking a byte may bring the input below the lower mark, and this lets the caller
                // go on at once.
                Exchange(false);
            }
            break;
        case RequestStatus: r.ax = Status(); break;
        case Initialise:
            SetDtr(true);
            r.ax = FossilSignature;
            r.setBl(FossilHighestFunction);
            r.setBh(FossilRevision);
            break;
        case Deinitialise: break;
        case RaiseLowerDtr: SetDtr(r.al() == 1); break;
        // Returns with output still in the ring if carrier is lost.
        case FlushOutput: WaitFor([&] { return out_.empty(); }); break;
        case PurgeOutput: out_.Clear(); break;
        case PurgeInput:
            in_.Clear();
            Exchange(false);
            break;
        case TransmitNoWait:
            if (out_.free()) {
                Send(r.al());
                r.ax = 1;
            } else {
                r.ax = 0;
            }
            break;
        case Peek: r.ax = in_.empty() ? 0xFFFF : in_.Front(); break;
        case FlowControl: {
            flow_ = r.al() & (ObeyXonXoff | CtsRts | SendXonXoff);
            // An XOFF remembered from before would hold the output as soon as the option was
            // turned on again.
            if (!(flow_ & ObeyXonXoff)) xoffReceived_ = false;
            // Exchange changes RTS only while the option is on, so a lowered RTS would stay down
            // from here on.
            if (!(flow_ & CtsRts) && !rts_) SetRts(true);
            // The caller is still stopped by our XOFF, and with the option off Exchange would not
            // queue the XON that releases him.
            if (!(flow_ & SendXonXoff) && xoffSent_) {
                xoffSent_ = false;
                pendingFlowChar_ = Xon;
            }
            Exchange(false);
            break;
        }
        case BlockRead: {
            // Takes what is waiting without blocking, so AX may be less than CX. The offset wraps
            // at 64K within ES.
            uint16_t n = 0;
            while (n < r.cx && !in_.empty()) m_.Poke(r.es, static_cast<uint16_t>(r.di + n++), in_.Pop());
            r.ax = n;
            Exchange(false);
            break;
        }
        case BlockWrite: {
            // Takes only what fits at the time of the call, at most 4095 bytes; the program must
            // offer the rest again.
            uint16_t n = 0;
            while (n < r.cx && out_.free()) out_.Push(m_.Peek(r.es, static_cast<uint16_t>(r.di + n++)));
            r.ax = n;
            Exchange(false);
            break;
        }
        case Break: line_.SetBreak(r.al() == 1); break;
        case DriverInfo: {
            std::array<uint8_t, FossilInfoBlockSize> info{};
            // Stores words low byte first, as the program reads them, whatever the host's byte
            // order.
            auto word = [&](size_t at, size_t v) {
                info[at] = static_cast<uint8_t>(v);
                info[at + 1] = static_cast<uint8_t>(v >> 8);
            };
            word(0, FossilInfoBlockSize);
            info[2] = FossilRevision;
            info[3] = 0;  // the driver's own version
            word(4, FossilIdOfs);
            word(6, FossilIdSeg);
            word(8, InputSize);
            word(10, in_.free());
            word(12, OutputSize);
            word(14, out_.free());
            info[16] = 80;  // the screen, for drivers that write to it
            info[17] = 25;
            info[18] = paramByte_;
            // A program with a smaller buffer gets only the first CX bytes, and nothing is written
            // past them.
            const uint16_t n = std::min<uint16_t>(r.cx, FossilInfoBlockSize);
            for (uint16_t i = 0; i < n; ++i) m_.Poke(r.es, static_cast<uint16_t>(r.di + i), info[i]);
            r.ax = n;
            break;
        }
        default: break;  // not a function of this driver: as it was
    }
}

// --- the resident driver ----------------------------------------------------

Fossil::Fossil(Machine& m) : machine(m), previous_(m.GetIntVec(0x14)) {
    std::memcpy(m.Ptr(FossilIdSeg, FossilIdOfs), IdString, sizeof IdString);
    m.SetIntVec(0x14, [this](Registers& r) { Interrupt(r); });
}

Fossil::~Fossil() {
    // Each port sends out its remaining output as it goes, before the old vector returns.
    for (auto& p : ports) p.reset();
    machine.SetIntVec(0x14, previous_);
}

void Fossil::AddPort(int number, std::unique_ptr<Line> line, uint32_t speed) {
    if (number < 0 || number >= 8) return;
    ports[number] = std::make_unique<FossilPort>(machine, std::move(line), speed);
}

void Fossil::AddPort(int number, DeferredLine::Opener open, std::function<void(const std::string&)> report,
                     uint32_t speed) {
    if (number < 0 || number >= 8) return;
    // When the number is already in use, the new port is built before the old one is destroyed.
    ports[number] = std::make_unique<FossilPort>(machine, std::move(open), std::move(report), speed);
}

void Fossil::Interrupt(Registers& r) {
    FossilPort* p = r.dx < 8 ? ports[r.dx].get() : nullptr;
    if (p && p->Reach()) return p->Call(r);
    // Only for a port that was not added at all; one whose line failed to open has told its own
    // report function.
    if (!p && r.ah() == Initialise && onUnservedPort) onUnservedPort(r.dx);
    if (previous_) previous_(r);
}

}  // namespace pc
