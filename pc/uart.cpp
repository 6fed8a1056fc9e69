#include "pc/uart.h"

namespace pc {

using namespace uart;

std::string_view UartTypeName(UartType t) {
    switch (t) {
        case UartType::U8250B: return "8250B";
        case UartType::U16450: return "16450";
        case UartType::U16550: return "16550";
        case UartType::U16550A: return "16550A";
    }
    return "?";
}

std::optional<UartType> ParseUartType(std::string_view name) {
    for (UartType t : {UartType::U8250B, UartType::U16450, UartType::U16550, UartType::U16550A})
        if (name == UartTypeName(t)) return t;
    return std::nullopt;
}

Uart::Uart(UartType type, Line& line, IrqLine irq) : type_(type), line_(line), irq_(irq) {
    // Power-on: the inputs as they are, with no change to report yet.
    FollowModemInputs();
    msr_ &= ~MsrDeltas;
    // The line starts at its own default frame (115200 8N1) and hears of the
    // frame when it is programmed, not of the chip's meaningless reset one.
    line_.SetControl(false, false);
}

void Uart::FollowLine() {
    FollowModemInputs();
    msr_ &= ~MsrDeltas;
    UpdateIrq();
}

size_t Uart::ReceiveRoom() const { return Loopback() ? 0 : Capacity() - rxCount_; }

LineParams Uart::params() const {
    LineParams p;
    // Divisor 0 stops a real chip's baud generator; the kit reads it as the
    // fastest speed, and so does the model.
    p.bitsPerSecond = BaseBitsPerSecond / (divisor_ ? divisor_ : 1);
    p.dataBits = static_cast<uint8_t>(5 + (lcr_ & LcrWordLength));
    p.stopBits = (lcr_ & LcrTwoStop) ? 2 : 1;
    if (!(lcr_ & LcrParity)) p.parity = 'N';
    else if (lcr_ & LcrStickParity) p.parity = (lcr_ & LcrEvenParity) ? 'S' : 'M';
    else p.parity = (lcr_ & LcrEvenParity) ? 'E' : 'O';
    return p;
}

// --- interrupts -------------------------------------------------------------

inline uint8_t Uart::Identify() const {
    // Asked on every register access that may change the interrupt output,
    // so the usual case (nothing received, no error) costs two tests.
    if ((ier_ & IerLineStatus) && (lsrErrors_ & LsrErrors)) return IirLineStatus;
    if ((ier_ & IerReceived) && rxCount_) {
        if (!FifoOn() || rxCount_ >= TriggerLevel()) return IirReceived;
        if (timeoutInterrupt_) return IirTimeout;
    }
    if ((ier_ & IerThrEmpty) && thrInterrupt_) return IirThrEmpty;
    if ((ier_ & IerModemStatus) && (msr_ & MsrDeltas)) return IirModemStatus;
    return IirNoInterrupt;
}

inline void Uart::UpdateIrq() {
    // In loopback mode the OUT2 pin is forced inactive like the other
    // outputs, and on a PC card that pin is what connects the interrupt.
    const bool gate = (mcr_ & McrOut2) && !Loopback();
    const bool level = gate && !(Identify() & IirNoInterrupt);
    if (level != irqLevel_) {
        irqLevel_ = level;
        if (irq_.set) irq_.set(irq_.context, level);
    }
}

// --- receiver ---------------------------------------------------------------

void Uart::ReceiveChar(uint8_t c, uint8_t errors) {
    errors &= LsrParity | LsrFraming | LsrBreak;
    timeoutInterrupt_ = false;  // a new character restarts the timeout
    if (rxCount_ == Capacity()) {
        lsrErrors_ |= LsrOverrun;
        if (!FifoOn()) {
            // The 16450 overwrites the unread character in RBR; the 16550's
            // FIFO keeps its contents and loses the new one.
            rx_[rxHead_] = c;
            lsrErrors_ |= errors;
        }
    } else {
        const size_t slot = (rxHead_ + rxCount_) % FifoSize;
        rx_[slot] = c;
        rxErrors_[slot] = errors;
        // A character's error bits show in LSR while it is the next to read.
        if (rxCount_ == 0) lsrErrors_ |= errors;
        ++rxCount_;
    }
    UpdateIrq();
}

uint8_t Uart::ReadRbr() {
    timeoutInterrupt_ = false;
    if (rxCount_ == 0) return lastRbr_;
    lastRbr_ = rx_[rxHead_];
    rxErrors_[rxHead_] = 0;
    rxHead_ = static_cast<uint8_t>((rxHead_ + 1) % FifoSize);
    --rxCount_;
    if (rxCount_) lsrErrors_ |= rxErrors_[rxHead_];
    UpdateIrq();
    return lastRbr_;
}

uint8_t Uart::ReadLsr() {
    uint8_t v = lsrErrors_;
    if (rxCount_) v |= LsrDataReady;
    if (txCount_ == 0) v |= LsrThrEmpty;
    if (txCount_ == 0 && !tsrFull_) v |= LsrIdle;
    if (FifoOn()) {
        // The error of the character at the top has now been reported; bit 7
        // stays while another character in the FIFO carries one.
        if (rxCount_) rxErrors_[rxHead_] = 0;
        for (size_t i = 0; i < rxCount_; ++i) {
            if (rxErrors_[(rxHead_ + i) % FifoSize]) v |= LsrFifoError;
        }
        if (lsrErrors_ & (LsrParity | LsrFraming | LsrBreak)) v |= LsrFifoError;
    }
    // Only the latched errors raise the line-status interrupt: the output
    // changes only when some were latched (drivers read LSR on every byte).
    if (lsrErrors_) {
        lsrErrors_ = 0;
        UpdateIrq();
    }
    return v;
}

void Uart::ClearReceiver() {
    rxHead_ = rxCount_ = 0;
    rxErrors_.fill(0);
    timeoutInterrupt_ = false;
}

// --- transmitter ------------------------------------------------------------

void Uart::ClearTransmitter() {
    const bool had = txCount_ != 0;
    txHead_ = txCount_ = 0;
    if (had) thrInterrupt_ = true;
}

void Uart::WriteThr(uint8_t v) {
    if (StraightToLine() && line_.Send(&v, 1) == 1) {
        // The common case, unpaced: through THR and the shift register
        // straight onto the line, THR empty again.
        thrInterrupt_ = true;
        UpdateIrq();
        return;
    }
    if (txCount_ < Capacity()) {
        tx_[(txHead_ + txCount_) % FifoSize] = v;
        ++txCount_;
    } else if (!FifoOn()) {
        tx_[txHead_] = v;  // overwrites the byte still waiting in THR
    }
    thrInterrupt_ = false;
    Transmit();
    UpdateIrq();
}

void Uart::WriteThrRun(const uint8_t* data, size_t n) {
    if (n == 0) return;  // REP OUTSB with CX = 0 writes nothing
    if (StraightToLine()) {
        const size_t taken = line_.Send(data, n);
        data += taken;
        n -= taken;
        if (n == 0) {
            thrInterrupt_ = true;
            UpdateIrq();
            return;
        }
    }
    // What the line did not take queues as single writes would.
    for (size_t i = 0; i < n; ++i) WriteThr(data[i]);
}

// Shift characters out: THR (or the FIFO) into the shift register, the shift
// register to the line as far as the line takes them.
void Uart::Transmit() {
    for (;;) {
        if (!tsrFull_) {
            if (txCount_ == 0) return;
            tsr_ = tx_[txHead_];
            txHead_ = static_cast<uint8_t>((txHead_ + 1) % FifoSize);
            --txCount_;
            tsrFull_ = true;
            if (txCount_ == 0) thrInterrupt_ = true;
        }
        if (Loopback()) {
            ReceiveChar(tsr_);
        } else if (lcr_ & LcrBreak) {
            // The break holds the output at spacing: the character is lost.
        } else if (line_.Send(&tsr_, 1) == 0) {
            return;
        }
        tsrFull_ = false;
    }
}

size_t Uart::TransmitRemaining() {
    Transmit();
    UpdateIrq();
    return txCount_ + (tsrFull_ ? 1u : 0u);
}

// --- modem lines ------------------------------------------------------------

void Uart::FollowModemInputs() {
    uint8_t now = 0;
    if (Loopback()) {
        // The outputs feed the inputs inside the chip.
        if (mcr_ & McrRts) now |= MsrCts;
        if (mcr_ & McrDtr) now |= MsrDsr;
        if (mcr_ & McrOut1) now |= MsrRi;
        if (mcr_ & McrOut2) now |= MsrDcd;
    } else {
        const ModemSignals s = line_.Signals();
        if (s.cts) now |= MsrCts;
        if (s.dsr) now |= MsrDsr;
        if (s.ri) now |= MsrRi;
        if (s.dcd) now |= MsrDcd;
    }
    const uint8_t changed = (msr_ ^ now) & 0xF0;
    if (!changed) return;
    if (changed & MsrCts) msr_ |= MsrDeltaCts;
    if (changed & MsrDsr) msr_ |= MsrDeltaDsr;
    if (changed & MsrDcd) msr_ |= MsrDeltaDcd;
    if ((changed & MsrRi) && !(now & MsrRi)) msr_ |= MsrTrailingRi;
    msr_ = static_cast<uint8_t>((msr_ & MsrDeltas) | now);
}

void Uart::PushControl() {
    // In loopback mode the outputs are forced inactive: the caller sees DTR
    // and RTS drop.
    const bool dtr = !Loopback() && (mcr_ & McrDtr);
    const bool rts = !Loopback() && (mcr_ & McrRts);
    if (dtr != sentDtr_ || rts != sentRts_) {
        sentDtr_ = dtr;
        sentRts_ = rts;
        line_.SetControl(dtr, rts);
    }
    const bool brk = !Loopback() && (lcr_ & LcrBreak);
    if (brk != sentBreak_) {
        sentBreak_ = brk;
        line_.SetBreak(brk);
    }
}

void Uart::PushParams() {
    const LineParams p = params();
    if (p == sentParams_) return;
    sentParams_ = p;
    line_.SetParams(p);
}

// --- registers --------------------------------------------------------------

void Uart::WriteIer(uint8_t v) {
    const uint8_t before = ier_;
    ier_ = v & 0x0F;
    // Enabling the transmit interrupt with THR already empty raises it at
    // once (the 16550 data sheet; drivers rely on it to start sending), and
    // disabling it forgets the pending one.
    if ((ier_ ^ before) & IerThrEmpty) thrInterrupt_ = (ier_ & IerThrEmpty) && txCount_ == 0;
    UpdateIrq();
}

void Uart::WriteFcr(uint8_t v) {
    if (!HasFifo()) return;  // no register at this address on a 16450
    const uint8_t before = fcr_;
    if (!(v & FcrEnable)) {
        // The other bits are written only with the enable bit set.
        fcr_ = 0;
    } else {
        fcr_ = v & (FcrEnable | FcrDma | 0xC0);
    }
    if ((before ^ fcr_) & FcrEnable) {
        ClearReceiver();
        ClearTransmitter();
    } else if (v & FcrEnable) {
        if (v & FcrClearReceive) ClearReceiver();
        if (v & FcrClearTransmit) ClearTransmitter();
    }
    UpdateIrq();
}

uint8_t Uart::Read(uint8_t offset) {
    switch (offset & 7) {
        case RegData:
            if (lcr_ & LcrDlab) return static_cast<uint8_t>(divisor_);
            return ReadRbr();
        case RegIer:
            if (lcr_ & LcrDlab) return static_cast<uint8_t>(divisor_ >> 8);
            return ier_;
        case RegIir: {
            const uint8_t id = Identify();
            if (id == IirThrEmpty) {
                // Reading IIR that reports THR empty is what acknowledges it.
                thrInterrupt_ = false;
                UpdateIrq();
            }
            uint8_t fifo = 0;
            if (FifoOn()) fifo = type_ == UartType::U16550A ? IirFifo16550A : IirFifo16550;
            return static_cast<uint8_t>(id | fifo);
        }
        case RegLcr: return lcr_;
        case RegMcr: return mcr_;
        case RegLsr: return ReadLsr();
        case RegMsr: {
            const uint8_t v = msr_;
            msr_ &= ~MsrDeltas;
            UpdateIrq();
            return v;
        }
        default:
            // The 8250B has no scratch register: the bus floats.
            return type_ == UartType::U8250B ? 0xFF : scr_;
    }
}

void Uart::Write(uint8_t offset, uint8_t value) {
    switch (offset & 7) {
        case RegData:
            if (lcr_ & LcrDlab) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
                PushParams();
            } else {
                WriteThr(value);
            }
            break;
        case RegIer:
            if (lcr_ & LcrDlab) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
                PushParams();
            } else {
                WriteIer(value);
            }
            break;
        case RegIir: WriteFcr(value); break;
        case RegLcr:
            lcr_ = value;
            PushParams();
            PushControl();
            // A break ending lets a character held in the shift register go.
            Transmit();
            UpdateIrq();
            break;
        case RegMcr: {
            const bool wasLoop = Loopback();
            mcr_ = value & 0x1F;
            PushControl();
            FollowModemInputs();
            if (wasLoop != Loopback()) Transmit();
            UpdateIrq();
            break;
        }
        case RegLsr:
        case RegMsr:
            break;  // factory test registers: writes have no effect here
        default:
            if (type_ != UartType::U8250B) scr_ = value;
            break;
    }
}

void Uart::WriteString(uint8_t offset, const uint8_t* data, size_t n) {
    if ((offset & 7) == RegData && !(lcr_ & LcrDlab)) return WriteThrRun(data, n);
    for (size_t i = 0; i < n; ++i) Write(offset, data[i]);
}

// --- the line ---------------------------------------------------------------

void Uart::Service() {
    FollowModemInputs();
    if (TransmitPending()) Transmit();
    if (!Loopback()) {
        const size_t room = Capacity() - rxCount_;
        if (room) {
            std::array<uint8_t, FifoSize> buf;
            const size_t n = line_.Receive(buf.data(), room);
            for (size_t i = 0; i < n; ++i) ReceiveChar(buf[i]);
            // The line has gone quiet with characters below the trigger
            // level: the FIFO's character timeout. The chip waits four
            // character times of quiet; the model has no bit time and
            // raises it at the first safe point that brings nothing more.
            if (n < room && rxCount_ && FifoOn()) timeoutInterrupt_ = true;
        }
        for (unsigned breaks = line_.TakeBreaks(); breaks; --breaks) ReceiveChar(0, LsrBreak);
    }
    UpdateIrq();
}

}  // namespace pc
