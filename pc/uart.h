// The PC's serial chip, the 8250 family: 8250B (no scratch register), 16450
// (scratch register, no FIFO), 16550 (FIFO; its identification bits read 10)
// and 16550A (FIFO; bits 11). Eight registers at a base address, one
// interrupt output; the far side is a Line.
//
// The device knows nothing about the PIC: it drives one line through a
// callback, high while an enabled condition is pending and OUT2 is set
// (OUT2 gates the chip's interrupt onto the bus on a PC serial card).
//
// Bytes move between the chip and its line in Service(), which the machine
// calls at its safe points, and when the program writes THR: a byte goes
// out at once if the line takes it (a paced line takes bytes only as fast
// as the programmed bit rate allows), so THR empties without any notion of
// bit time in the chip itself.
//
// Departures from the data sheets: the receiver takes characters only when
// it has room (the line holds the rest), so an overrun comes only from
// loopback or ReceiveChar; the FIFO timeout comes at the first safe point
// that brings nothing new rather than after four character times; the
// 16550's FIFO works like the 16550A's (the original part's FIFO faults are
// not modelled, only the identification bits that make software avoid it).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/line.h"

namespace pc {

enum class UartType : uint8_t { U8250B, U16450, U16550, U16550A };

// The name the kit's detection gives each type ("8250B", "16450", ...);
// ParseUartType accepts the same names.
std::string_view UartTypeName(UartType t);
std::optional<UartType> ParseUartType(std::string_view name);

namespace uart {

// Register offsets from the base.
enum Reg : uint8_t {
    RegData = 0,  // RBR on read, THR on write; DLL with DLAB
    RegIer = 1,   // DLM with DLAB
    RegIir = 2,   // FCR on write
    RegLcr = 3,
    RegMcr = 4,
    RegLsr = 5,
    RegMsr = 6,
    RegScr = 7,
};

enum Ier : uint8_t {
    IerReceived = 0x01,     // received data available (and FIFO timeout)
    IerThrEmpty = 0x02,     // transmit holding register empty
    IerLineStatus = 0x04,   // overrun, parity, framing, break
    IerModemStatus = 0x08,  // a delta bit in MSR
};

enum Iir : uint8_t {
    IirNoInterrupt = 0x01,
    IirModemStatus = 0x00,
    IirThrEmpty = 0x02,
    IirReceived = 0x04,
    IirLineStatus = 0x06,
    IirTimeout = 0x0C,  // FIFO mode: bytes below the trigger level have waited
    IirFifo16550 = 0x80,
    IirFifo16550A = 0xC0,
};

enum Fcr : uint8_t {
    FcrEnable = 0x01,
    FcrClearReceive = 0x02,
    FcrClearTransmit = 0x04,
    FcrDma = 0x08,
    FcrTrigger1 = 0x00,
    FcrTrigger4 = 0x40,
    FcrTrigger8 = 0x80,
    FcrTrigger14 = 0xC0,
};

enum Lcr : uint8_t {
    LcrWordLength = 0x03,  // 5 + value data bits
    LcrTwoStop = 0x04,
    LcrParity = 0x08,
    LcrEvenParity = 0x10,
    LcrStickParity = 0x20,
    LcrBreak = 0x40,
    LcrDlab = 0x80,
};

enum Mcr : uint8_t {
    McrDtr = 0x01,
    McrRts = 0x02,
    McrOut1 = 0x04,
    McrOut2 = 0x08,
    McrLoop = 0x10,
};

enum Lsr : uint8_t {
    LsrDataReady = 0x01,
    LsrOverrun = 0x02,
    LsrParity = 0x04,
    LsrFraming = 0x08,
    LsrBreak = 0x10,
    LsrThrEmpty = 0x20,
    LsrIdle = 0x40,  // THR and shift register both empty
    LsrFifoError = 0x80,
    LsrErrors = LsrOverrun | LsrParity | LsrFraming | LsrBreak,
};

enum Msr : uint8_t {
    MsrDeltaCts = 0x01,
    MsrDeltaDsr = 0x02,
    MsrTrailingRi = 0x04,  // RI went from on to off
    MsrDeltaDcd = 0x08,
    MsrCts = 0x10,
    MsrDsr = 0x20,
    MsrRi = 0x40,
    MsrDcd = 0x80,
    MsrDeltas = 0x0F,
};

// The chip's clock divided by 16: the speed of divisor 1.
inline constexpr uint32_t BaseBitsPerSecond = 115200;
inline constexpr size_t FifoSize = 16;

}  // namespace uart

class Uart {
public:
    // The interrupt output's wire: a plain function and its context, as it
    // changes twice for every FIFO's worth a sender writes.
    struct IrqLine {
        void (*set)(void* context, bool high) = nullptr;
        void* context = nullptr;
    };

    Uart(UartType type, Line& line, IrqLine irq);

    uint8_t Read(uint8_t offset);
    void Write(uint8_t offset, uint8_t value);
    // REP OUTSB to one register: to THR, a run of characters for the
    // transmit FIFO, handed to the line in one piece when it takes them.
    void WriteString(uint8_t offset, const uint8_t* data, size_t n);

    // Move bytes between the chip and its line, follow the line's modem
    // signals; at the machine's safe points.
    void Service();
    // A character arriving complete from the wire, with the error bits it
    // came with (parity, framing, break), into the receiver: an overrun when
    // the receiver is full.
    void ReceiveChar(uint8_t c, uint8_t errors = 0);
    // The line has just been connected: take its modem signals as they
    // are, with no change to report.
    void FollowLine();
    // How many characters the receiver could take now (0 in loopback mode,
    // where the line is disconnected).
    size_t ReceiveRoom() const;
    // Characters written by the program that the line has not taken yet.
    bool TransmitPending() const { return txCount_ != 0 || tsrFull_; }
    // Hands the line what it takes of them; how many are left.
    size_t TransmitRemaining();
    // Whether Service has work even when the line has nothing new: bytes
    // to shift out, or a FIFO whose quiet moment may start the timeout.
    bool WantsService() const { return TransmitPending() || (rxCount_ && !timeoutInterrupt_ && FifoOn()); }

    UartType type() const { return type_; }
    bool irqLevel() const { return irqLevel_; }
    uint16_t divisor() const { return divisor_; }
    LineParams params() const;

private:
    bool HasFifo() const { return type_ == UartType::U16550 || type_ == UartType::U16550A; }
    bool FifoOn() const { return (fcr_ & uart::FcrEnable) != 0; }
    bool Loopback() const { return (mcr_ & uart::McrLoop) != 0; }
    size_t Capacity() const { return FifoOn() ? uart::FifoSize : 1; }
    // FCR bits 7-6: 1, 4, 8 or 14 characters.
    size_t TriggerLevel() const {
        static constexpr uint8_t Levels[4] = {1, 4, 8, 14};
        return Levels[fcr_ >> 6];
    }

    // The highest-priority pending condition, as IIR bits 3..0.
    uint8_t Identify() const;
    // Recompute the one interrupt output from the pending conditions.
    void UpdateIrq();
    void Transmit();
    // Whether a byte written now may go straight to the line: only from an
    // empty transmitter (bytes still in the FIFO or the shift register go
    // first), with the line connected and no break holding it.
    bool StraightToLine() const { return !TransmitPending() && !Loopback() && !(lcr_ & uart::LcrBreak); }
    void WriteThr(uint8_t v);
    void WriteThrRun(const uint8_t* data, size_t n);
    uint8_t ReadRbr();
    uint8_t ReadLsr();
    void WriteFcr(uint8_t v);
    void WriteIer(uint8_t v);
    void ClearReceiver();
    void ClearTransmitter();
    void FollowModemInputs();
    void PushControl();
    void PushParams();

    const UartType type_;
    Line& line_;
    IrqLine irq_;

    // Registers the program sees.
    uint16_t divisor_ = 0;
    uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, msr_ = 0, scr_ = 0, fcr_ = 0;
    uint8_t lsrErrors_ = 0;  // OE, PE, FE, BI latched until LSR is read
    uint8_t lastRbr_ = 0;    // RBR reads back the last byte when empty

    // Hidden state: the interrupt conditions that are latched rather than
    // levels, the receive FIFO with each character's error bits, the
    // transmit FIFO (depth 1 without FIFO: THR) and the shift register.
    bool thrInterrupt_ = false;
    bool timeoutInterrupt_ = false;
    std::array<uint8_t, uart::FifoSize> rx_{}, rxErrors_{}, tx_{};
    uint8_t rxHead_ = 0, rxCount_ = 0, txHead_ = 0, txCount_ = 0;
    uint8_t tsr_ = 0;
    bool tsrFull_ = false;
    bool irqLevel_ = false;

    // What the line was last told, so it hears of changes only.
    bool sentDtr_ = false, sentRts_ = false, sentBreak_ = false;
    LineParams sentParams_{};
};

}  // namespace pc
