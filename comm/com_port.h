// The serial port record, ComPort: one per open port, made by the driver's
// open and freed by its close. The UART driver keeps the two rings and the
// UART's copies here and its interrupt routine shares them with the main
// line; the FOSSIL driver keeps only the port number, the options, the line
// settings and status copies.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace comm {

// Port option bits (ComPort::options).
enum PortOption : uint16_t {
    WritePartial = 0x0004,     // string and block writes write what fits
    RestoreOnClose = 0x0010,   // UART close writes back the registers found at open
    DropOnClose = 0x0020,      // UART close drops DTR and RTS
    RaiseOnOpen = 0x0040,      // full open raises DTR and RTS
    SlaveIrq = 0x1000,         // the IRQ is on the second 8259; the driver's own
    TransmitWaits = 0x2000,    // FOSSIL: send with the driver's waiting transmit
    ExactOutputFree = 0x4000,  // FOSSIL: report the driver's output free unchanged
    EmptyLacksOne = 0x8000,    // FOSSIL: an empty output buffer shows size - 1 free
};

// 01h, 02h, WritePartial, RestoreOnClose, DropOnClose, RaiseOnOpen.
inline constexpr uint16_t DefaultPortOptions = 0x0077;
inline constexpr uint16_t FossilPortOptions = TransmitWaits | EmptyLacksOne;

enum class Parity : uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

// Modem-control lines as kept in modemControl (the UART's MCR bits).
enum ControlLine : uint8_t { LineDtr = 0x01, LineRts = 0x02, LineOut2 = 0x08 };

// Modem-status bits as kept in modemStatus (the UART's MSR bits).
enum ModemStatusBit : uint8_t {
    StatusDeltaCts = 0x01,
    StatusDeltaDsr = 0x02,
    StatusDeltaDcd = 0x08,
    StatusCts = 0x10,
    StatusDsr = 0x20,
    StatusRi = 0x40,
    StatusDcd = 0x80,
};

// Software flow-control options (swFlowOptions).
enum SoftwareFlowOption : uint8_t { PaceRemote = 0x01, ObeyRemote = 0x02 };

// Options of SetHardwareFlow.
enum HardwareFlowOption : uint16_t {
    PaceWithDtr = 0x01,
    PaceWithRts = 0x02,
    SendOnDsr = 0x04,
    SendOnCts = 0x08,
    DtrInverted = 0x10,
    RtsInverted = 0x20,
    DsrInverted = 0x40,
    CtsInverted = 0x80,
};

// Why sending is held (txHeldBy).
enum TxHold : uint8_t { NotHeld = 0, HeldByModemStatus = 1, HeldByXoff = 2 };

// Answers of HardwareFlowState and SoftwareFlowState.
enum FlowState : uint8_t { FlowOff = 0, FlowOn = 1, FlowRemoteHolds = 2, FlowHoldingRemote = 3, FlowBothHeld = 4 };

// The UART's registers and interrupt vector, as found at open.
struct UartSnapshot {
    uint8_t ier = 0, mcr = 0, lcr = 0;
    uint8_t divisorLow = 0, divisorHigh = 0;
    uint8_t iir = 0;  // kept only for a 16550A, whose FIFO bits say whether the FIFO was on
    pc::Vector vector;
};

struct ComPort;
using ClosePortProc = void (*)(ComPort*& port);
using ErrorHook = void (*)(void* hookData, uint16_t& code);
using AbortCheck = bool (*)();

struct ComPort {
    uint16_t base = 0;
    uint16_t options = DefaultPortOptions;
    uint16_t inSize = 0;
    uint16_t inCount = 0;
    uint16_t outSize = 0;
    uint16_t outCount = 0;
    uint16_t lostChars = 0;  // dropped on a full input ring; cleared when reported
    uint16_t swFull = 0, swResume = 0;
    uint16_t hwFull = 0, hwResume = 0;
    uint32_t baud = 0;
    // Input ring: the interrupt routine writes at inHead, the main line
    // reads at inTail. Output ring: the main line writes at outHead, the
    // interrupt routine sends from outTail.
    uint8_t *inBuf = nullptr, *inHead = nullptr, *inTail = nullptr, *inEnd = nullptr;
    uint8_t *outBuf = nullptr, *outHead = nullptr, *outTail = nullptr, *outEnd = nullptr;
    uint8_t portNumber = 0;  // 0 = COM1
    uint8_t vector = 0;
    uint8_t irq = 0;
    uint8_t ierValue = 0;
    uint8_t tableIndex = 0;  // the entry in OpenPorts, 1..36
    uint8_t isrSlot = 0;     // the interrupt entry, 1..8
    uint8_t modemStatus = 0;  // change bits accumulate until cleared
    uint8_t modemControl = 0;
    uint8_t lineStatus = 0;   // accumulated by the interrupt routine
    uint8_t lineControl = 0;
    uint8_t swFlowOptions = 0;
    bool xoffReceived = false;
    bool xoffSent = false;
    uint8_t xonChar = 0x11, xoffChar = 0x13;
    bool breakReceived = false;
    bool thrEmpty = true;
    bool bufferedWrites = false;
    bool txIntEnabled = false;
    bool ringBuffers = false;
    bool noScratch = false;
    Parity parity = Parity::None;
    uint8_t dataBits = 8, stopBits = 1;
    uint8_t txHeldBy = NotHeld;
    uint8_t hwStatusLevels = 0, hwStatusMask = 0;
    uint8_t hwControlLevels = 0, hwControlMask = 0;
    bool hwReceiveHeld = false;
    bool plainCodes = false;  // RaisePortError reduces codes modulo 10000
    ClosePortProc closeProc = nullptr;
    ErrorHook errorHook = nullptr;
    void* hookData = nullptr;
    AbortCheck abortCheck = nullptr;
    UartSnapshot savedUart;
};

// The defaults of a new port's procedure fields.
void NoErrorHook(void* hookData, uint16_t& code);
bool NeverAbort();

// Allocates a record with its procedure fields at their defaults; false
// with a nil pointer when memory is short.
bool NewPortRecord(ComPort*& port);
// Frees the rings (when the record has them) and the record; nil after.
void FreePortRecord(ComPort*& port);
// Allocates the two rings of size bytes each; false when memory is short,
// with nothing kept.
bool AllocateRings(ComPort& port, uint16_t inSize, uint16_t outSize);

}  // namespace comm
