/*
 * Serves the port layer's operations with interrupt 14h calls to the resident FOSSIL.
 * InstallFossilDriver puts these functions into the driver table; attaching then initialises the
 * FOSSIL and enters a new record in OpenPorts, and opening also sets the line parameters. A
 * typical operation clears CommStatus, fills the shared register block, calls through FossilCall
 * and copies the answer out before another call overwrites it. The flow settings and RTS are
 * remembered in the record, because later calls have to build on them.
 */
#include "comm/fossil_driver.h"

#include <cstring>

namespace comm {
namespace {

// The lowest OpenPorts entry the FOSSIL driver uses: 1..8 are the UART's.
constexpr int FirstFossilEntry = 9;
// Recorded as both buffer sizes whatever the caller asks for; the real sizes come from ReadInfo at
// each query.
constexpr uint16_t FossilBufferSize = 0xFFFF;

// Indexed by speed code, so the order must stay: code 0 is 19200, code 7 is 9600. A code taken
// from three bits cannot run past the eight entries.
constexpr uint32_t CodeSpeeds[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

pc::Registers& Regs() { return pc::Machine::Current().Get<FossilState>().fossilRegs; }

// Calls function ah for the port with the register block as filled.
pc::Registers& FossilCall(const ComPort* port, uint8_t ah) {
    // Registers other than AH and DX go out as they stand, so set AL and the rest before this
    // call. The result refers to the shared block, and the next call changes it.
    pc::Registers& r = Regs();
    r.setAh(ah);
    r.dx = port->portNumber;
    pc::Machine::Current().Intr(0x14, r);
    return r;
}

struct FossilInfo {
    uint16_t inputSize, inputFree, outputSize, outputFree;
    uint8_t speedByte;
};

FossilInfo ReadInfo(const ComPort* port) {
    pc::Machine& m = pc::Machine::Current();
    // Fields the FOSSIL leaves unwritten then read as FFh bytes instead of leftovers from an
    // earlier call.
    std::memset(m.Ptr(FossilInfoSeg, FossilInfoOfs), 0xFF, FossilInfoSize);
    pc::Registers& r = Regs();
    r.cx = FossilInfoSize;
    r.es = FossilInfoSeg;
    r.di = FossilInfoOfs;
    FossilCall(port, FossilDriverInfo);
    auto word = [&](uint8_t ofs) { return m.PeekW(FossilInfoSeg, static_cast<uint16_t>(FossilInfoOfs + ofs)); };
    return {word(InfoInputSize), word(InfoInputFree), word(InfoOutputSize), word(InfoOutputFree),
            m.Peek(FossilInfoSeg, FossilInfoOfs + InfoSpeed)};
}

// Function 03h answers with both status bytes at once, so both copies in the record are renewed
// whichever one the caller wants.
void Status(ComPort* port) {
    const pc::Registers& r = FossilCall(port, FossilStatus);
    port->modemStatus = r.al();
    port->lineStatus = r.ah();
}

// The software bits of function 0Fh from the software flow options.
uint8_t SoftwareFlowBits(uint8_t options) {
    // ObeyRemote alone gives 01h, PaceRemote alone 08h, both together 09h.
    uint8_t al = 0;
    if (options & ObeyRemote) al |= FossilXonXoffTransmit;
    if (options & PaceRemote) al |= FossilXonXoffReceive;
    return al;
}

// AL replaces the whole flow setting, so it must carry hardware and software bits together. A
// caller that changes one kind takes the other from the record.
void SetFlow(ComPort* port, uint8_t al) {
    Regs().setAl(al);
    FossilCall(port, FossilFlowControl);
}

void Unsupported(ComPort* port) { RaisePortError(port, NotSupported); }

// Without fromDriver the answer is what the record holds. With it the record itself is rewritten
// first, and parity, data bits and stop bits become none, 8 and 1 whatever was set before.
void FossilGetLineParams(ComPort* port, uint32_t& speed, Parity& parity, uint8_t& dataBits, uint8_t& stopBits,
                         bool fromDriver) {
    SetCommStatus(0);
    if (fromDriver) {
        // A speed byte of E3h has 7 in its top three bits, which gives 9600.
        port->baud = CodeSpeeds[ReadInfo(port).speedByte >> 5];
        // The interface reports only the speed.
        port->parity = Parity::None;
        port->dataBits = 8;
        port->stopBits = 1;
    }
    speed = port->baud;
    parity = port->parity;
    dataBits = port->dataBits;
    stopBits = port->stopBits;
}

// A nil port counts as success. The status is cleared here, so a caller closing after a failure
// must save its code first.
void FossilClose(ComPort*& port) {
    SetCommStatus(0);
    if (!port) return;
    ComPort* p = port;  // port may be the OpenPorts entry itself
    port = nullptr;
    // The FOSSIL stays initialised and the line as it is, for the host.
    if (p->tableIndex) Layer().openPorts[p->tableIndex] = nullptr;
    // Comes last because tableIndex is read from the record, and the table must no longer point to
    // it by then.
    FreePortRecord(p);
}

// The port stays nil unless every step succeeds. Failures are set directly with SetCommStatus, as
// there is no finished port to raise them on.
void FossilAttach(ComPort*& port, uint8_t portNumber, uint16_t, uint16_t) {
    SetCommStatus(0);
    port = nullptr;
    pc::Registers& r = Regs();
    // Cleared because the block may hold leftovers, and BX is an input of the initialise function.
    // FossilCall cannot be used yet, since it takes the port number from a record.
    r.bx = 0;
    r.setAh(FossilInitialise);
    r.dx = portNumber;
    pc::Machine::Current().Intr(0x14, r);
    if (r.ax != FossilSignature) return SetCommStatus(NoFossil);

    ComPort* p = nullptr;
    if (!NewPortRecord(p)) return SetCommStatus(OutOfMemory);
    PortLayer& layer = Layer();
    int entry = FirstFossilEntry;
    while (entry <= OpenPortEntries && layer.openPorts[static_cast<size_t>(entry)]) ++entry;
    // The search ends one past OpenPortEntries when all entries are taken; the record made above
    // must then be given back.
    if (entry > OpenPortEntries) {
        FreePortRecord(p);
        return SetCommStatus(NoFreeEntry);
    }
    layer.openPorts[static_cast<size_t>(entry)] = p;
    p->tableIndex = static_cast<uint8_t>(entry);
    // Must be set before the line parameters are read below, because FossilCall puts it in DX.
    p->portNumber = portNumber;
    p->modemControl = 0;
    p->swFlowOptions = 0;
    // Recorded only: this driver does not pass them to the FOSSIL, and SetFlowChars is
    // unsupported.
    p->xonChar = 0x11;
    p->xoffChar = 0x13;
    p->hwControlMask = 0;
    p->txHeldBy = NotHeld;
    p->options = DefaultPortOptions | FossilPortOptions;
    // With ringBuffers false, WriteBlock sends character by character through WriteChar instead of
    // copying into the record's ring.
    p->ringBuffers = p->bufferedWrites = p->breakReceived = false;
    p->thrEmpty = true;
    p->lineStatus = 0;
    p->closeProc = FossilClose;
    p->inSize = p->outSize = FossilBufferSize;
    // The record's own fields serve as the outputs, so the call fills the record with the speed
    // the host left.
    FossilGetLineParams(p, p->baud, p->parity, p->dataBits, p->stopBits, true);
    port = p;
}

void FossilSetLineParams(ComPort* port, uint32_t speed, Parity parity, uint8_t dataBits, uint8_t stopBits) {
    SetCommStatus(0);
    uint8_t speedCode = 0;
    // Speed 0 keeps the current speed. The lookup result needs no check, since this driver records
    // only speeds that have a code.
    if (speed == 0) {
        SpeedToFossilCode(port->baud, speedCode);
    } else if (!SpeedToFossilCode(speed, speedCode)) {
        return RaisePortError(port, FossilBadSpeed);
    }
    uint8_t parityCode = 0;
    switch (parity) {
        case Parity::None: parityCode = 0; break;
        case Parity::Odd: parityCode = 1; break;
        case Parity::Even: parityCode = 3; break;
        default: return RaisePortError(port, FossilBadParity);
    }
    pc::Registers& r = Regs();
    // Speed sits in bits 7..5, parity in 4..3, stop bits in 2 and data bits in 1..0. 9600 8N1
    // gives E3h; 2400 with even parity, 7 data bits and 1 stop bit gives A0h + 18h + 02h = BAh.
    r.setAl(static_cast<uint8_t>(speedCode << 5 | parityCode << 3 | ((stopBits - 1) & 1) << 2 | ((dataBits - 5) & 3)));
    // Set ahead of FossilCall so that asked holds the whole AX as sent, 00E3h for 9600 8N1. The
    // same value coming back means that nothing handled the call.
    r.setAh(FossilSetParams);
    const uint16_t asked = r.ax;
    FossilCall(port, FossilSetParams);
    if (r.ax == asked) return RaisePortError(port, FossilRefusedParams);  // nobody answered
    // Reached only after the call was answered, so a refused setting leaves the record unchanged.
    if (speed != 0) port->baud = speed;
    port->parity = parity;
    port->dataBits = dataBits;
    port->stopBits = stopBits;
}

void FossilOpen(ComPort*& port, uint8_t portNumber, uint32_t speed, Parity parity, uint8_t dataBits,
                uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
    FossilAttach(port, portNumber, inSize, outSize);
    if (!port) return;
    FossilSetLineParams(port, speed, parity, dataBits, stopBits);
    if (GetCommStatus() != 0) {
        // FossilClose clears the status, so the reason for the failure is kept across it.
        const uint16_t failed = GetCommStatus();
        FossilClose(port);
        SetCommStatus(failed);
        return;
    }
    // Replaces the options given at attach, FossilPortOptions included; a caller who wants those
    // must pass them.
    port->options = options;
}

void FossilSetControlLines(ComPort* port, bool dtr, bool rts) {
    SetCommStatus(0);
    Regs().setAl(dtr ? 1 : 0);
    FossilCall(port, FossilSetDtr);
    // Function 06h sets DTR alone. RTS is just noted here, so that SetDtr and SetRts can pass on
    // the state of the other line.
    port->modemControl = static_cast<uint8_t>((dtr ? LineDtr : 0) | (rts ? LineRts : 0));
}

void FossilGetControlLines(ComPort* port, bool& dtr, bool& rts) {
    Unsupported(port);
    // Filled in although the call fails, so the caller does not read unset values.
    dtr = rts = true;
}

bool FossilInputReady(ComPort* port) {
    SetCommStatus(0);
    Status(port);
    // Bit 0 means that a received character is waiting.
    return port->lineStatus & 0x01;
}

bool FossilOutputReady(ComPort* port) {
    SetCommStatus(0);
    Status(port);
    // Bit 5 means that the output buffer has room.
    return port->lineStatus & 0x20;
}

void FossilReadChar(ComPort* port, uint8_t& c) {
    SetCommStatus(0);
    // Function 02h waits for a character, so an empty buffer is reported here first; c then keeps
    // its old value.
    if (!FossilInputReady(port)) return RaisePortError(port, Raised + BufferEmpty);
    const pc::Registers& r = FossilCall(port, FossilReceiveWait);
    // AH with its three low bits all set is taken as a time-out: 87h is one, 61h is not.
    if ((r.ah() & 0x07) == 0x07) {
        c = 0xFF;
        return RaisePortError(port, Raised + TimedOut);
    }
    c = r.al();
    port->lineStatus = r.ah();
}

void FossilPeekAhead(ComPort* port, uint8_t& c, uint16_t n) {
    SetCommStatus(0);
    // Function 0Ch shows just the next character, so n = 0 and anything further ahead are refused.
    if (n != 1) {
        c = 0xFF;
        return RaisePortError(port, BadArgument);
    }
    const pc::Registers& r = FossilCall(port, FossilPeek);
    if (r.ah() == 0xFF) return RaisePortError(port, Raised + BufferEmpty);
    SetCommStatus(0);
    port->lineStatus = r.ah();
    c = r.al();
}

void FossilWriteChar(ComPort* port, uint8_t c) {
    SetCommStatus(0);
    Regs().setAl(c);
    // This call waits for room, so a full buffer holds the caller up instead of being reported.
    if (port->options & TransmitWaits) {
        const pc::Registers& r = FossilCall(port, FossilTransmitWait);
        port->lineStatus = r.ah();
        port->modemStatus = r.al();
        return;
    }
    // Function 0Bh returns at once, and AX = 0 means that the character was not taken; WriteString
    // and WriteBlock stop there.
    if (FossilCall(port, FossilTransmit).ax == 0) RaisePortError(port, Raised + BufferFull);
}

uint8_t FossilReadLineStatus(ComPort* port) {
    SetCommStatus(0);
    Status(port);
    return port->lineStatus;
}

uint8_t FossilReadModemStatus(ComPort* port) {
    SetCommStatus(0);
    Status(port);
    return port->modemStatus;
}

void FossilQueryBuffers(ComPort* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed) {
    SetCommStatus(0);
    const FossilInfo info = ReadInfo(port);
    inFree = info.inputFree;
    inUsed = static_cast<uint16_t>(info.inputSize - info.inputFree);
    // For a FOSSIL whose empty output buffer shows one byte less than its size. With size 4096 and
    // 4095 free, outUsed becomes 0 instead of 1, so a wait for an empty buffer can end; one
    // waiting character then also reads as none.
    const bool lacksOne = port->options & EmptyLacksOne;
    if (port->options & ExactOutputFree) {
        outFree = info.outputFree;
        if (lacksOne && info.outputFree == static_cast<uint16_t>(info.outputSize - 1)) outFree = info.outputSize;
    } else {
        // Room enough for anything the system writes, or none: callers wait
        // for a nearly empty buffer rather than count on its exact room.
        outFree = 0;
        // The division drops the fraction, so the share must reach 91 percent: of 4096 bytes, 3728
        // free gives FFFFh and 3727 gives 0. The size test prevents a division by zero.
        if (info.outputSize != 0 && uint32_t{info.outputFree} * 100 / info.outputSize > 90) outFree = 0xFFFF;
    }
    outUsed = static_cast<uint16_t>(info.outputSize - info.outputFree);
    if (lacksOne && outUsed == 1) outUsed = 0;
}

void FossilPurgeBuffers(ComPort* port, bool input, bool output) {
    SetCommStatus(0);
    if (input) FossilCall(port, FossilPurgeInput);
    if (output) FossilCall(port, FossilPurgeOutput);
}

void FossilSetHardwareFlow(ComPort* port, bool enable, uint16_t, uint16_t, uint16_t options) {
    SetCommStatus(0);
    if (!enable) {
        SetFlow(port, SoftwareFlowBits(port->swFlowOptions));
        port->hwControlMask = 0;
        return;
    }
    // The FOSSIL has one bit for RTS and CTS together, so asking for just one of them is refused.
    if ((options & (PaceWithRts | SendOnCts)) != (PaceWithRts | SendOnCts)) return RaisePortError(port, FossilBadFlow);
    SetFlow(port, static_cast<uint8_t>(FossilCtsRts | SoftwareFlowBits(port->swFlowOptions)));
    // Serves as an on/off mark here; FossilSetSoftwareFlow tests it to keep CTS/RTS on.
    port->hwControlMask = 1;
}

void FossilSetSoftwareFlow(ComPort* port, bool enable, uint16_t, uint16_t, uint8_t options) {
    SetCommStatus(0);
    const uint8_t hardware = port->hwControlMask == 1 ? FossilCtsRts : 0;
    // Turning off also clears the recorded options, from which FossilSoftwareFlowState takes its
    // answer.
    if (!enable) options = 0;
    SetFlow(port, static_cast<uint8_t>(hardware | SoftwareFlowBits(options)));
    port->swFlowOptions = options;
}

uint8_t FossilHardwareFlowState(ComPort* port) {
    SetCommStatus(0);
    return port->hwControlMask == 1 ? FlowOn : FlowOff;
}

uint8_t FossilSoftwareFlowState(ComPort* port) {
    SetCommStatus(0);
    return port->swFlowOptions ? FlowOn : FlowOff;
}

}  // namespace

bool SpeedToFossilCode(uint32_t speed, uint8_t& code) {
    // A failed lookup leaves 0, which is also the code for 19200, so the return value must be
    // checked.
    code = 0;
    // The last digit is not looked at: 19201 passes for 19200.
    for (uint8_t i = 0; i < 8; ++i) {
        if (speed / 10 == CodeSpeeds[i] / 10) {
            code = i;
            return true;
        }
    }
    return false;
}

// Driver() takes no port, so one table serves them all; install the driver before attaching.
// Operations with nothing to do here report success, while break signals, flow characters and port
// resources report NotSupported.
void InstallFossilDriver() {
    PortDriver& t = Driver();
    t.OpenPort = FossilOpen;
    t.AttachPort = FossilAttach;
    t.ClosePort = FossilClose;
    t.SetLineParams = FossilSetLineParams;
    t.GetLineParams = FossilGetLineParams;
    t.SetControlLines = FossilSetControlLines;
    t.GetControlLines = FossilGetControlLines;
    t.ReadChar = FossilReadChar;
    t.PeekAhead = FossilPeekAhead;
    t.WriteChar = FossilWriteChar;
    t.KickTransmitter = [](ComPort*) { SetCommStatus(0); };  // every character goes to the FOSSIL at once
    t.InputReady = FossilInputReady;
    t.OutputReady = FossilOutputReady;
    t.SendBreakSignal = Unsupported;
    t.ResumePort = [](ComPort*, bool) { SetCommStatus(0); };
    t.SuspendPort = [](ComPort*, bool) { SetCommStatus(0); };
    t.SaveUartState = [](ComPort*, UartSnapshot&) { SetCommStatus(0); };
    t.RestoreUartState = [](ComPort*, const UartSnapshot&) { SetCommStatus(0); };
    t.RaisePortError = PortErrorSink;
    t.ReadLineStatus = FossilReadLineStatus;
    t.ReadModemStatus = FossilReadModemStatus;
    t.SetHardwareFlow = FossilSetHardwareFlow;
    t.HardwareFlowState = FossilHardwareFlowState;
    t.SetSoftwareFlow = FossilSetSoftwareFlow;
    t.SoftwareFlowState = FossilSoftwareFlowState;
    t.SetFlowChars = [](ComPort* port, uint8_t, uint8_t, bool) { Unsupported(port); };
    t.QueryBuffers = FossilQueryBuffers;
    t.PurgeBuffers = FossilPurgeBuffers;
    // No port is passed, so the code is set directly instead of going through an error sink.
    t.SetPortResources = [](uint8_t, uint16_t, uint8_t, uint8_t) { SetCommStatus(NotSupported); };
}

void FossilStartUp() { InstallFossilDriver(); }

}  // namespace comm
