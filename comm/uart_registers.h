// The 8250/16450/16550 family as the driver sees it: register offsets from
// the base address, their bits, and the 8259 pair the IRQ goes through.
// Port access goes through UartIo, a base address with one call per
// register read or write (and a string output to THR for the FIFO).
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace comm::uart {

enum class Reg : uint8_t {
    Data = 0,       // RBR on read, THR on write; divisor low with DLAB
    IntEnable = 1,  // IER; divisor high with DLAB
    IntId = 2,      // IIR on read, FCR on write
    LineControl = 3,
    ModemControl = 4,
    LineStatus = 5,
    ModemStatus = 6,
    Scratch = 7,
};

enum IntEnableBit : uint8_t {
    IerReceived = 0x01,
    IerTransmitEmpty = 0x02,
    IerLineStatus = 0x04,
    IerModemStatus = 0x08,
};
// Armed: received data, line status and modem status; the transmit
// interrupt is added only while the output ring is being drained.
inline constexpr uint8_t IerArmed = IerReceived | IerLineStatus | IerModemStatus;
inline constexpr uint8_t IerDraining = IerArmed | IerTransmitEmpty;

enum IntIdBit : uint8_t {
    IirNonePending = 0x01,
    IirCauseMask = 0x06,
    IirFifoBits = 0xC0,
};
// IIR bits 2..1: the pending cause.
enum class Cause : uint8_t { ModemStatus = 0x00, TransmitEmpty = 0x02, Received = 0x04, LineStatus = 0x06 };

enum FifoControlBit : uint8_t {
    FcrEnable = 0x01,
    FcrTrigger4 = 0x40,
    FcrTrigger8 = 0x80,
    FcrTrigger14 = 0xC0,
};

enum LineControlBit : uint8_t {
    LcrTwoStopBits = 0x04,
    LcrBreak = 0x40,
    LcrDlab = 0x80,
};

enum LineStatusBit : uint8_t {
    LsrDataReady = 0x01,
    LsrOverrun = 0x02,
    LsrParity = 0x04,
    LsrFraming = 0x08,
    LsrBreak = 0x10,
    LsrThrEmpty = 0x20,
    LsrTransmitterEmpty = 0x40,
};

enum ModemControlBit : uint8_t {
    McrDtr = 0x01,
    McrRts = 0x02,
    McrOut2 = 0x08,  // connects the UART's interrupt line to the bus
};

// What a 16550A's transmit FIFO holds once THR reads empty in FIFO mode.
inline constexpr uint16_t TransmitFifoDepth = 16;

// The chip's clock over 16: the speed of divisor 1.
inline constexpr uint32_t DivisorClock = 115200;

struct UartIo {
    uint16_t base;

    uint8_t In(Reg r) const { return pc::Machine::Current().In(static_cast<uint16_t>(base + static_cast<uint8_t>(r))); }
    void Out(Reg r, uint8_t v) const {
        pc::Machine::Current().Out(static_cast<uint16_t>(base + static_cast<uint8_t>(r)), v);
    }

    uint8_t ReadRbr() const { return In(Reg::Data); }
    void WriteThr(uint8_t c) const { Out(Reg::Data, c); }
    // REP OUTSB to THR: a run of characters for the transmit FIFO.
    void WriteThrString(const uint8_t* data, size_t n) const {
        pc::Machine::Current().OutString(static_cast<uint16_t>(base + static_cast<uint8_t>(Reg::Data)), data, n);
    }
    uint8_t ReadIer() const { return In(Reg::IntEnable); }
    void WriteIer(uint8_t v) const { Out(Reg::IntEnable, v); }
    uint8_t ReadIir() const { return In(Reg::IntId); }
    void WriteFcr(uint8_t v) const { Out(Reg::IntId, v); }
    uint8_t ReadLcr() const { return In(Reg::LineControl); }
    void WriteLcr(uint8_t v) const { Out(Reg::LineControl, v); }
    uint8_t ReadMcr() const { return In(Reg::ModemControl); }
    void WriteMcr(uint8_t v) const { Out(Reg::ModemControl, v); }
    uint8_t ReadLsr() const { return In(Reg::LineStatus); }
    uint8_t ReadMsr() const { return In(Reg::ModemStatus); }
    uint8_t ReadScratch() const { return In(Reg::Scratch); }
    void WriteScratch(uint8_t v) const { Out(Reg::Scratch, v); }
    // With DLAB set by the caller.
    uint16_t ReadDivisor() const { return static_cast<uint16_t>(In(Reg::Data) | (In(Reg::IntEnable) << 8)); }
    void WriteDivisor(uint16_t d) const {
        Out(Reg::Data, static_cast<uint8_t>(d));
        Out(Reg::IntEnable, static_cast<uint8_t>(d >> 8));
    }
    // Reading these clears the conditions they report.
    void ClearPending() const {
        ReadLsr();
        ReadMsr();
        ReadRbr();
        ReadIir();
    }
};

// The 8259 pair.
inline constexpr uint16_t MasterCommand = 0x20, MasterMask = 0x21;
inline constexpr uint16_t SlaveCommand = 0xA0, SlaveMask = 0xA1;
inline constexpr uint8_t EndOfInterrupt = 0x20;
inline constexpr uint8_t CascadeBit = 0x04;  // IRQ 2 on the master carries the slave

}  // namespace comm::uart
