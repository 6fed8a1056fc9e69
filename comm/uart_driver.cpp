/*
 * Runs serial ports directly on the UART, with a ring buffer for each direction and an interrupt
 * routine behind them. Attaching probes the chip, saves its state, claims a table entry and an
 * interrupt slot, then resumes the port, which hooks the vector and lets the IRQ through. Reads
 * take from the input ring and may release a held remote; writes fill the output ring and start
 * the transmitter if it is idle. The port record mirrors the chip's registers, and most changes
 * start from that mirror. Closing suspends the port before putting vector and chip back and
 * freeing the record. InstallUartDriver puts these functions into the shared table.
 */
#include "comm/uart_driver.h"

#include "comm/uart_internal.h"

namespace comm {

using namespace uart;

namespace {

constexpr uint16_t SmallestBuffer = 10, LargestBuffer = 65521;
// How long GetLineParams waits for the transmitter to empty before it
// touches the divisor latch.
constexpr int TransmitterEmptyReads = 30000;

// The PS/2 and AT resources of COM3 and COM4.
struct Resources {
    uint16_t base;
    uint8_t irq, vector;
};
// Indexed by portNumber - 2, because port numbers count from 0 and COM3 is 2.
constexpr Resources Ps2Com34[2] = {{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}};
constexpr Resources AtCom34[2] = {{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}};

pc::Machine& M() { return pc::Machine::Current(); }

bool OnSlave(uint8_t irq) { return irq >= 8; }
uint16_t MaskPort(uint8_t irq) { return OnSlave(irq) ? SlaveMask : MasterMask; }
uint8_t MaskBit(uint8_t irq) { return static_cast<uint8_t>(1u << (irq & 7)); }

// The 8259 mask bit of an IRQ: set masks it, clear lets it through.
void MaskIrq(uint8_t irq, bool masked) {
    if (irq > 15) return;  // outside both controllers
    pc::Machine& m = M();
    const uint8_t mask = m.In(MaskPort(irq));
    m.Out(MaskPort(irq), static_cast<uint8_t>(masked ? mask | MaskBit(irq) : mask & ~MaskBit(irq)));
    // A slave IRQ reaches the processor through the master's cascade line, so that must be open
    // too. Masking leaves the cascade alone, because other slave IRQs may be using it.
    if (!masked && OnSlave(irq)) m.Out(MasterMask, static_cast<uint8_t>(m.In(MasterMask) & ~CascadeBit));
}

// Builds the line control value: bits 0-1 hold the data bits less 5, bits 3-5 the parity. Even
// parity with 7 data bits and one stop bit is 0x18 | 0x02 = 0x1A. Break and divisor access stay
// off.
uint8_t FrameBits(Parity parity, uint8_t dataBits, uint8_t stopBits) {
    uint8_t lcr = 0;
    switch (parity) {
        case Parity::None: break;
        case Parity::Odd: lcr = 0x08; break;
        case Parity::Even: lcr = 0x18; break;
        case Parity::Mark: lcr = 0x28; break;
        case Parity::Space: lcr = 0x38; break;
    }
    lcr |= static_cast<uint8_t>((dataBits - 5) & 0x03);
    if (stopBits == 2) lcr |= LcrTwoStopBits;
    return lcr;
}

// The reverse of the parity part of FrameBits. The lowest of the three bits enables parity, so the
// even values all mean None: 0x1A gives 3, which is Even.
Parity ParityOf(uint8_t lcr) {
    switch ((lcr >> 3) & 0x07) {
        case 1: return Parity::Odd;
        case 3: return Parity::Even;
        case 5: return Parity::Mark;
        case 7: return Parity::Space;
        default: return Parity::None;
    }
}

// Refreshes the resource tables for COM3 or COM4 at each attach. The caller must pass 2 or 3, as
// the number indexes a two-element array. In any other mode, such as Com34AsSet, the tables stay
// as they are.
void ApplyCom34Resources(UartDriverState& s, uint8_t portNumber) {
    bool ps2 = false;
    switch (s.com34Resources) {
        case Com34Ps2: ps2 = true; break;
        case Com34At: ps2 = false; break;
        case Com34ByMachine: ps2 = IsPs2Machine(); break;
        default: return;
    }
    const Resources& r = (ps2 ? Ps2Com34 : AtCom34)[portNumber - 2];
    s.uartBase[portNumber] = r.base;
    s.uartIrq[portNumber] = r.irq;
    s.uartVector[portNumber] = r.vector;
}

// Index 0 means no entry or slot was claimed. The argument must not be the openPorts element
// itself: clearing that element would null the pointer while the record is still needed.
void FreeEntries(ComPort*& port) {
    if (port->tableIndex) Layer().openPorts[port->tableIndex] = nullptr;
    if (port->isrSlot) UartState().isrSlotUsed[port->isrSlot] = false;
    FreePortRecord(port);
}

// --- the table's operations -------------------------------------------------

void UartSaveState(ComPort* port, UartSnapshot& area);
void UartRestoreState(ComPort* port, const UartSnapshot& area);
void UartGetLineParams(ComPort* port, uint32_t& speed, Parity& parity, uint8_t& dataBits, uint8_t& stopBits,
                       bool fromHardware);
void UartGetControlLines(ComPort* port, bool& dtr, bool& rts);
void UartSetControlLines(ComPort* port, bool dtr, bool rts);
void UartSetLineParams(ComPort* port, uint32_t speed, Parity parity, uint8_t dataBits, uint8_t stopBits);
void UartSuspend(ComPort* port, bool restoreVector);
void UartResume(ComPort* port, bool setVector);
void UartKick(ComPort* port);
void UartClose(ComPort*& port);

void UartAttach(ComPort*& port, uint8_t portNumber, uint16_t inSize, uint16_t outSize) {
    SetCommStatus(0);
    // Cleared first and filled only at the very end, so a null port after the call means the
    // attach failed; UartOpen relies on this.
    port = nullptr;
    if (!WithinRange(inSize, SmallestBuffer, LargestBuffer) || !WithinRange(outSize, SmallestBuffer, LargestBuffer))
        return SetCommStatus(BadBufferSize);
    if (portNumber >= UartPorts) return SetCommStatus(NoUart);  // no resources for it

    ComPort* p = nullptr;
    if (!NewPortRecord(p)) return SetCommStatus(OutOfMemory);
    if (!AllocateRings(*p, inSize, outSize)) {
        FreePortRecord(p);
        return SetCommStatus(OutOfMemory);
    }
    UartDriverState& s = UartState();
    if (portNumber == 2 || portNumber == 3) ApplyCom34Resources(s, portNumber);
    p->base = s.uartBase[portNumber];
    p->vector = s.uartVector[portNumber];
    p->portNumber = portNumber;
    if (!UartLooksPresent(p->base) || !IerAcceptsZero(p->base)) {
        FreePortRecord(p);
        return SetCommStatus(NoUart);
    }
    // Taken before anything is reprogrammed or hooked, so the snapshot holds the previous owner's
    // settings and vector.
    UartSaveState(p, p->savedUart);

    PortLayer& layer = Layer();
    int entry = 1;
    while (entry <= OpenPortEntries && layer.openPorts[static_cast<size_t>(entry)]) ++entry;
    int slot = 1;
    while (slot <= IsrEntries && s.isrSlotUsed[static_cast<size_t>(slot)]) ++slot;
    // Both searches finish before either place is claimed, so a failure has only the record to
    // free.
    if (entry > OpenPortEntries || slot > IsrEntries) {
        FreePortRecord(p);
        return SetCommStatus(NoFreeEntry);
    }
    layer.openPorts[static_cast<size_t>(entry)] = p;
    p->tableIndex = static_cast<uint8_t>(entry);
    s.isrSlotUsed[static_cast<size_t>(slot)] = true;
    p->isrSlot = static_cast<uint8_t>(slot);

    p->swFlowOptions = 0;
    p->xoffReceived = p->xoffSent = false;
    p->xonChar = 0x11;
    p->xoffChar = 0x13;
    p->hwStatusLevels = p->hwStatusMask = p->hwControlLevels = p->hwControlMask = 0;
    p->hwReceiveHeld = false;
    p->txHeldBy = NotHeld;
    p->ringBuffers = p->bufferedWrites = true;
    p->inCount = p->outCount = 0;
    // Head equal to tail means either empty or full; inCount tells the two apart, which lets the
    // ring use all inSize bytes.
    p->inHead = p->inTail = p->inBuf;
    p->inEnd = p->inBuf + inSize;
    p->outHead = p->outTail = p->outBuf;
    p->outEnd = p->outBuf + outSize;
    p->options = DefaultPortOptions;
    p->breakReceived = false;
    p->thrEmpty = true;
    p->txIntEnabled = false;
    p->lostChars = 0;
    p->closeProc = UartClose;
    p->errorHook = NoErrorHook;
    p->hookData = nullptr;
    p->abortCheck = NeverAbort;
    p->plainCodes = false;

    p->noScratch = DetectUart(p->base, false) == Uart8250B;
    // Takes over the speed and frame the chip already has, so attaching does not change the line.
    UartGetLineParams(p, p->baud, p->parity, p->dataBits, p->stopBits, true);
    p->lineControl = 0;
    bool dtr = false, rts = false;
    // Loads modemControl from the chip. UartSuspend writes that copy back with OUT2 cleared, so
    // without this call it would drop DTR and RTS.
    UartGetControlLines(p, dtr, rts);
    // UartSuspend masks port->irq, so the number has to be set before it runs.
    p->irq = s.uartIrq[portNumber];
    // Quiets the chip first; no vector is restored because none has been hooked yet. UartResume
    // then hooks it and arms the interrupts.
    UartSuspend(p, false);
    UartResume(p, true);
    port = p;
}

void UartClose(ComPort*& port) {
    SetCommStatus(0);
    if (!port) return;
    ComPort* p = port;  // port may be the OpenPorts entry itself
    port = nullptr;
    const UartIo io = Io(p);
    // The vector is left to the branches below, which both put the saved one back. Interrupts from
    // the chip are off by then, so none can arrive for a record about to be freed.
    UartSuspend(p, false);
    if (p->options & RestoreOnClose) {
        UartRestoreState(p, p->savedUart);
    } else {
        M().SetIntVec(p->vector, p->savedUart.vector);
        io.WriteMcr(static_cast<uint8_t>(io.ReadMcr() & ~McrOut2));
    }
    // Comes after the restore, so DropOnClose wins over the saved DTR and RTS levels.
    if (p->options & DropOnClose) io.WriteMcr(0);
    io.ClearPending();
    FreeEntries(p);
}

void UartOpen(ComPort*& port, uint8_t portNumber, uint32_t speed, Parity parity, uint8_t dataBits,
              uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
    UartAttach(port, portNumber, inSize, outSize);
    if (!port) return;
    UartSetLineParams(port, speed, parity, dataBits, stopBits);
    if (GetCommStatus() != 0) {
        // Kept aside because UartSuspend sets CommStatus back to 0.
        const uint16_t failed = GetCommStatus();
        UartSuspend(port, true);
        FreeEntries(port);
        SetCommStatus(failed);
        return;
    }
    // SlaveIrq was worked out from the IRQ by UartResume, so the caller's version of that bit is
    // discarded and the port's is kept.
    port->options = static_cast<uint16_t>((options & ~SlaveIrq) | (port->options & SlaveIrq));
    if (options & RaiseOnOpen) {
        port->modemControl |= McrDtr | McrRts;
        UartSetControlLines(port, true, true);
    } else {
        UartSetControlLines(port, false, false);
    }
}

// A speed of 0 changes only the frame and leaves the divisor alone. A speed out of range is
// refused before anything is written, so the old frame stays in force as well.
void UartSetLineParams(ComPort* port, uint32_t speed, Parity parity, uint8_t dataBits, uint8_t stopBits) {
    SetCommStatus(0);
    const UartIo io = Io(port);
    pc::Machine& m = M();
    if (speed != 0) {
        if (speed < 10 || speed > DivisorClock) return RaisePortError(port, BadSpeed);
        // While DLAB is set, the divisor latch takes the place of the data and interrupt enable
        // registers. An interrupt routine running then would read or write the divisor instead of
        // a character.
        const bool flag = m.DisableInterrupts();
        io.WriteLcr(LcrDlab);
        io.WriteDivisor(static_cast<uint16_t>(DivisorClock / speed));
        io.WriteLcr(port->lineControl);
        // Records the speed asked for. The divisor is truncated, so the real rate can differ;
        // UartGetLineParams with fromHardware computes it from the latch.
        port->baud = speed;
        m.RestoreInterrupts(flag);
    }
    port->lineControl = FrameBits(parity, dataBits, stopBits);
    io.WriteLcr(port->lineControl);
    port->parity = parity;
    port->dataBits = dataBits;
    port->stopBits = stopBits;
    if (speed != 0) {
        // Reading these registers clears pending conditions and throws away a character that may
        // have been garbled by the change of speed.
        port->lineStatus = io.ReadLsr();
        port->modemStatus = io.ReadMsr();
        io.ReadRbr();
        io.ReadIir();
    }
}

// Without fromHardware the answer comes from the record and the chip is not touched. With it, the
// record is refreshed from the chip first.
void UartGetLineParams(ComPort* port, uint32_t& speed, Parity& parity, uint8_t& dataBits, uint8_t& stopBits,
                       bool fromHardware) {
    SetCommStatus(0);
    if (fromHardware) {
        const UartIo io = Io(port);
        pc::Machine& m = M();
        const bool flag = m.DisableInterrupts();
        // Switching to the latch during a transmission could disturb it. The wait is bounded, so a
        // transmitter that does not empty cannot hang the call; the read then goes ahead anyway.
        for (int i = 0; i < TransmitterEmptyReads && !(io.ReadLsr() & LsrTransmitterEmpty); ++i) {
        }
        const uint8_t lcr = io.ReadLcr();
        io.WriteLcr(LcrDlab);
        const uint16_t divisor = io.ReadDivisor();
        io.WriteLcr(lcr);
        m.RestoreInterrupts(flag);
        // A zero divisor would divide by zero, so it is reported as the highest speed.
        port->baud = divisor ? DivisorClock / divisor : DivisorClock;
        port->dataBits = static_cast<uint8_t>((lcr & 0x03) + 5);
        port->stopBits = (lcr & LcrTwoStopBits) ? 2 : 1;
        port->parity = ParityOf(lcr);
    }
    speed = port->baud;
    parity = port->parity;
    dataBits = port->dataBits;
    stopBits = port->stopBits;
}

void UartSetControlLines(ComPort* port, bool dtr, bool rts) {
    SetCommStatus(0);
    // OUT2 is set whatever the arguments, because on a PC it connects the UART's interrupt output
    // to the IRQ line; without it the port would fall silent.
    port->modemControl = static_cast<uint8_t>(McrOut2 | (dtr ? McrDtr : 0) | (rts ? McrRts : 0));
    Io(port).WriteMcr(port->modemControl);
}

void UartGetControlLines(ComPort* port, bool& dtr, bool& rts) {
    SetCommStatus(0);
    port->modemControl = Io(port).ReadMcr();
    dtr = port->modemControl & McrDtr;
    rts = port->modemControl & McrRts;
}

void UartReadChar(ComPort* port, uint8_t& c) {
    SetCommStatus(0);
    if (port->inCount == 0) {
        c = 0xFF;
        // The hook sees the raised code, but the caller finds the plain one: the next line
        // overwrites CommStatus, as an empty buffer is an ordinary outcome.
        RaisePortError(port, Raised + BufferEmpty);
        SetCommStatus(BufferEmpty);
        return;
    }
    c = *port->inTail;
    if (++port->inTail == port->inEnd) port->inTail = port->inBuf;
    --port->inCount;

    uint16_t code = 0;
    // One call reports one code, overrun before parity before framing, and the character is
    // delivered all the same. The flags belong to the port and not to a ring position, so the code
    // does not say which character was hit.
    if (port->lineStatus & LsrOverrun) code = OverrunError;
    else if (port->lineStatus & LsrParity) code = ParityError;
    else if (port->lineStatus & LsrFraming) code = FramingError;
    if (code) {
        port->lineStatus &= static_cast<uint8_t>(~(LsrOverrun | LsrParity | LsrFraming));
    } else if (port->lostChars > 0) {
        // Lost characters are reported only when no line error was, so after an error the count
        // waits for the next read.
        code = BufferFull;
        port->lostChars = 0;
    }
    if (code) RaisePortError(port, static_cast<uint16_t>(Raised + code));

    if (port->hwControlMask && port->hwReceiveHeld && port->inCount < port->hwResume) {
        // The exclusive-or turns the held lines back to their go level. It is right only while
        // hwReceiveHeld is true; a second flip would stop the remote again. With hwResume 100, the
        // release comes when 99 characters are left.
        port->modemControl ^= port->hwControlMask;
        Io(port).WriteMcr(port->modemControl);
        port->hwReceiveHeld = false;
    }
    if (port->swFlowOptions && port->xoffSent && port->inCount < port->swResume) {
        port->xoffSent = false;
        SendNow(port, port->xonChar);
    }
}

void UartPeekAhead(ComPort* port, uint8_t& c, uint16_t n) {
    SetCommStatus(0);
    // n = 0 would read the character before inTail.
    if (n == 0 || n > port->inSize) return RaisePortError(port, BadArgument);
    if (port->inCount < n) {
        c = 0xFF;
        RaisePortError(port, Raised + BufferEmpty);
        SetCommStatus(BufferEmpty);
        return;
    }
    // n counts from 1, the next character to be read, and nothing is removed. In a ring of 10 with
    // the tail at offset 8, n = 4 gives 8 + 3 = 11, which wraps to offset 1.
    const size_t offset = static_cast<size_t>(port->inTail - port->inBuf) + (n - 1);
    c = port->inBuf[offset % port->inSize];
}

void UartWriteChar(ComPort* port, uint8_t c) {
    SetCommStatus(0);
    // Without buffering the character goes straight to the chip, or is refused at once if the
    // holding register is still occupied.
    if (!port->bufferedWrites) {
        if (Io(port).ReadLsr() & LsrThrEmpty) Io(port).WriteThr(c);
        else RaisePortError(port, Raised + BufferFull);
        return;
    }
    if (port->outCount >= port->outSize) return RaisePortError(port, Raised + BufferFull);
    pc::Machine& m = M();
    // Keeps an interrupt from running between storing the byte, counting it and moving the head,
    // and between the test and the send in UartKick.
    const bool flag = m.DisableInterrupts();
    *port->outHead = c;
    ++port->outCount;
    if (++port->outHead == port->outEnd) port->outHead = port->outBuf;
    UartKick(port);
    m.RestoreInterrupts(flag);
}

// When thrEmpty is false a character is already on its way, and starting another would overwrite
// it. The callers here hold interrupts off around this; CommStatus is left alone.
void UartKick(ComPort* port) {
    if (port->thrEmpty) TransmitNext(port);
}

bool UartInputReady(ComPort* port) { return port->inCount > 0; }

bool UartOutputReady(ComPort* port) {
    if (!port->bufferedWrites) return Io(port).ReadLsr() & LsrThrEmpty;
    return port->outCount < port->outSize;
}

// The break lasts one character time: a NUL shifted out while the line is
// held at spacing. The break starts once what was sent before has gone and
// before the NUL does, so the NUL is the break and never data.
void UartSendBreak(ComPort* port) {
    SetCommStatus(0);
    const UartIo io = Io(port);
    const uint8_t lcr = io.ReadLcr();
    pc::Machine& m = M();
    // With interrupts off, the transmit side cannot slip a character from the ring in between the
    // waits and the NUL.
    const bool flag = m.DisableInterrupts();
    WaitForLineStatus(port, LsrTransmitterEmpty);
    io.WriteLcr(lcr | LcrBreak);
    io.WriteThr(0);
    WaitForLineStatus(port, LsrTransmitterEmpty);
    io.WriteLcr(lcr);
    m.RestoreInterrupts(flag);
}

void UartResume(ComPort* port, bool setVector) {
    SetCommStatus(0);
    const UartIo io = Io(port);
    pc::Machine& m = M();
    const bool flag = m.DisableInterrupts();
    port->ierValue = IerArmed;
    io.WriteIer(0);
    io.WriteIer(IerArmed);
    // These four reads clear whatever was pending from before, so the port does not start with a
    // stale interrupt.
    port->lineStatus = io.ReadLsr();
    port->modemStatus = io.ReadMsr();
    io.ReadRbr();
    io.ReadIir();
    // Read again from the table, so an IRQ changed by UartSetPortResources takes effect at the
    // next resume.
    port->irq = UartState().uartIrq[port->portNumber];
    if (OnSlave(port->irq)) port->options |= SlaveIrq;
    else port->options &= static_cast<uint16_t>(~SlaveIrq);
    // The handler is in place before the IRQ is unmasked and OUT2 opens the way for it.
    if (setVector) HookVector(port);
    MaskIrq(port->irq, false);
    port->modemControl = static_cast<uint8_t>(io.ReadMcr() | McrOut2);
    io.WriteMcr(port->modemControl);
    // Marks the transmitter idle, so that the next UartWriteChar starts it.
    port->thrEmpty = true;
    port->txIntEnabled = false;
    m.RestoreInterrupts(flag);
}

void UartSuspend(ComPort* port, bool restoreVector) {
    SetCommStatus(0);
    const UartIo io = Io(port);
    pc::Machine& m = M();
    const bool flag = m.DisableInterrupts();
    // Only OUT2 is cleared in the copy, so DTR and RTS keep their levels and the remote sees no
    // change while the port is suspended.
    port->modemControl &= static_cast<uint8_t>(~McrOut2);
    io.WriteMcr(port->modemControl);
    io.WriteIer(0);
    io.ClearPending();
    MaskIrq(port->irq, true);
    if (restoreVector) m.SetIntVec(port->vector, port->savedUart.vector);
    m.RestoreInterrupts(flag);
}

void UartSaveState(ComPort* port, UartSnapshot& area) {
    SetCommStatus(0);
    const UartIo io = Io(port);
    pc::Machine& m = M();
    area.ier = io.ReadIer();
    area.mcr = io.ReadMcr();
    area.lcr = io.ReadLcr();
    const bool flag = m.DisableInterrupts();
    io.WriteLcr(area.lcr | LcrDlab);
    const uint16_t divisor = io.ReadDivisor();
    io.WriteLcr(area.lcr);
    m.RestoreInterrupts(flag);
    area.divisorLow = static_cast<uint8_t>(divisor);
    area.divisorHigh = static_cast<uint8_t>(divisor >> 8);
    // Only a 16550A has its FIFO state saved; for other types 0 stands for no FIFO. DetectUart
    // must come before the read, and it leaves the FIFO on or off as it was.
    area.iir = DetectUart(port->base, false) == Uart16550A ? io.ReadIir() : 0;
    const UartDriverState& s = UartState();
    for (int n = 0; n < UartPorts; ++n) {
        if (s.uartBase[static_cast<size_t>(n)] == port->base) {
            area.vector = m.GetIntVec(s.uartVector[static_cast<size_t>(n)]);
            break;
        }
    }
}

void UartRestoreState(ComPort* port, const UartSnapshot& area) {
    SetCommStatus(0);
    const UartIo io = Io(port);
    pc::Machine& m = M();
    // IER shares its address with the high half of the divisor, so it is written before DLAB is
    // set.
    io.WriteIer(area.ier);
    io.WriteMcr(area.mcr);
    const bool flag = m.DisableInterrupts();
    io.WriteLcr(area.lcr | LcrDlab);
    // Joins the two halves: low 0x80 and high 0x01 give 0x0180, or 384.
    io.WriteDivisor(static_cast<uint16_t>(area.divisorLow | (area.divisorHigh << 8)));
    io.WriteLcr(area.lcr);
    m.RestoreInterrupts(flag);
    if (DetectUart(port->base, false) == Uart16550A) {
        // IIR shows that the FIFO was on but not its trigger level, so 8 is used.
        if ((area.iir & IirFifoBits) == IirFifoBits) SetFifo(port->base, true, 8);
        else SetFifo(port->base, false, 0);
    }
    const UartDriverState& s = UartState();
    for (int n = 0; n < UartPorts; ++n)
        if (s.uartBase[static_cast<size_t>(n)] == port->base) m.SetIntVec(s.uartVector[static_cast<size_t>(n)], area.vector);
    port->lineStatus = io.ReadLsr();
    port->modemStatus = io.ReadMsr();
    io.ReadRbr();
    io.ReadIir();
}

uint8_t UartReadLineStatus(ComPort* port) {
    SetCommStatus(0);
    // Reading the register clears the error bits in the chip, so the value is kept where
    // UartReadChar looks for errors.
    port->lineStatus = Io(port).ReadLsr();
    return port->lineStatus;
}

// Returns the recorded value without reading the chip, where a read would clear the change bits.
uint8_t UartReadModemStatus(ComPort* port) {
    SetCommStatus(0);
    return port->modemStatus;
}

void UartSetHardwareFlow(ComPort* port, bool enable, uint16_t full, uint16_t resume, uint16_t options) {
    SetCommStatus(0);
    if (!enable) {
        port->hwControlMask = 0;
        port->hwStatusMask = 0;
        return;
    }
    if (options == 0) return RaisePortError(port, BadArgument);
    // Thresholds matter only when this side paces the remote. full must lie in 10..inSize and
    // resume in 10..full, so full 900 with resume 1000 is refused.
    if ((options & (PaceWithDtr | PaceWithRts)) &&
        (!WithinRange(full, 10, port->inSize) || !WithinRange(resume, 10, full)))
        return RaisePortError(port, BadThresholds);
    // A mask bit says that a line takes part, the matching level bit which state means go. CTS
    // with CtsInverted sets the mask bit and leaves the level bit 0, so a low CTS lets data flow.
    uint8_t statusLevels = 0, statusMask = 0, controlLevels = 0, controlMask = 0;
    if (options & SendOnDsr) {
        statusMask |= StatusDsr;
        if (!(options & DsrInverted)) statusLevels |= StatusDsr;
    }
    if (options & SendOnCts) {
        statusMask |= StatusCts;
        if (!(options & CtsInverted)) statusLevels |= StatusCts;
    }
    if (options & PaceWithDtr) {
        controlMask |= LineDtr;
        if (!(options & DtrInverted)) controlLevels |= LineDtr;
    }
    if (options & PaceWithRts) {
        controlMask |= LineRts;
        if (!(options & RtsInverted)) controlLevels |= LineRts;
    }
    port->hwStatusLevels = statusLevels;
    port->hwStatusMask = statusMask;
    port->hwControlLevels = controlLevels;
    port->hwControlMask = controlMask;
    port->hwFull = full;
    port->hwResume = resume;
}

// The two directions are independent: txHeldBy tells whether the remote's status lines stop this
// side, hwReceiveHeld whether this side has stopped the remote.
uint8_t UartHardwareFlowState(ComPort* port) {
    SetCommStatus(0);
    if (port->hwControlMask == 0 && port->hwStatusMask == 0) return FlowOff;
    const bool held = port->txHeldBy == HeldByModemStatus;
    if (port->hwReceiveHeld && held) return FlowBothHeld;
    if (held) return FlowRemoteHolds;
    if (port->hwReceiveHeld) return FlowHoldingRemote;
    return FlowOn;
}

void UartSetSoftwareFlow(ComPort* port, bool enable, uint16_t full, uint16_t resume, uint8_t options) {
    SetCommStatus(0);
    if (!enable) {
        port->swFlowOptions = 0;
        return;
    }
    if ((options & PaceRemote) && (!WithinRange(full, 10, port->inSize) || !WithinRange(resume, 10, full)))
        return RaisePortError(port, BadThresholds);
    port->swFlowOptions = options;
    port->swFull = full;
    port->swResume = resume;
    port->xoffReceived = port->xoffSent = false;
}

uint8_t UartSoftwareFlowState(ComPort* port) {
    SetCommStatus(0);
    if (port->swFlowOptions == 0) return FlowOff;
    if (port->xoffSent && port->xoffReceived) return FlowBothHeld;
    if (port->xoffSent) return FlowHoldingRemote;
    if (port->xoffReceived) return FlowRemoteHolds;
    return FlowOn;
}

void UartSetFlowChars(ComPort* port, uint8_t xonChar, uint8_t xoffChar, bool resume) {
    SetCommStatus(0);
    // One character cannot mean both stop and go, so an equal pair is ignored without an error and
    // the old characters stay. The resume request is still carried out.
    if (xonChar != xoffChar) {
        port->xonChar = xonChar;
        port->xoffChar = xoffChar;
    }
    if (resume && port->xoffReceived) {
        port->xoffReceived = false;
        // While output was held the transmitter may have gone idle with characters waiting, so it
        // has to be started again here.
        if (port->outCount != 0) {
            pc::Machine& m = M();
            const bool flag = m.DisableInterrupts();
            UartKick(port);
            m.RestoreInterrupts(flag);
        }
    }
}

void UartQueryBuffers(ComPort* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed) {
    SetCommStatus(0);
    inUsed = port->inCount;
    outUsed = port->outCount;
    // Computed from the value already copied, so used and free add up to the size even if an
    // interrupt changes the count in between.
    inFree = static_cast<uint16_t>(port->inSize - inUsed);
    outFree = static_cast<uint16_t>(port->outSize - outUsed);
}

void UartPurgeBuffers(ComPort* port, bool input, bool output) {
    SetCommStatus(0);
    pc::Machine& m = M();
    if (input) {
        bool flag = m.DisableInterrupts();
        // Pointer and count change together with interrupts off; otherwise an arriving character
        // could leave them disagreeing.
        port->inTail = port->inHead;
        port->inCount = 0;
        m.RestoreInterrupts(flag);
        // The release in UartReadChar happens only after a character is taken, and the ring is now
        // empty, so a held remote has to be released here.
        if (port->hwReceiveHeld) {
            port->hwReceiveHeld = false;
            // A line used for pacing goes to its go level; one that is not keeps its recorded
            // state.
            const bool dtr = (port->hwControlMask & LineDtr) ? (port->hwControlLevels & LineDtr)
                                                              : (port->modemControl & LineDtr);
            const bool rts = (port->hwControlMask & LineRts) ? (port->hwControlLevels & LineRts)
                                                              : (port->modemControl & LineRts);
            UartSetControlLines(port, dtr, rts);
        }
        if (port->swFlowOptions && port->xoffSent) {
            port->xoffSent = false;
            UartWriteChar(port, port->xonChar);
        }
    }
    if (output) {
        const bool flag = m.DisableInterrupts();
        // Drops only what is still in the ring; a character already handed to the UART goes out.
        port->outTail = port->outHead;
        port->outCount = 0;
        m.RestoreInterrupts(flag);
    }
}

// A zero argument leaves that value as it is, except that IRQ and vector are derived from each
// other when just one is given: IRQ 4 gives vector 0x0C, IRQ 10 gives 0x72, and vector 0x0B gives
// IRQ 3.
void UartSetPortResources(uint8_t portNumber, uint16_t base, uint8_t irq, uint8_t vector) {
    SetCommStatus(0);
    if (portNumber >= UartPorts) return;
    UartDriverState& s = UartState();
    if (base) s.uartBase[portNumber] = base;
    if (irq) {
        s.uartIrq[portNumber] = irq;
        if (!vector) s.uartVector[portNumber] = static_cast<uint8_t>(irq <= 7 ? irq + 0x08 : irq + 0x68);
    }
    if (vector) {
        s.uartVector[portNumber] = vector;
        if (!irq) s.uartIrq[portNumber] = static_cast<uint8_t>(vector <= 0x0F ? vector - 0x08 : vector - 0x68);
    }
    // Stops ApplyCom34Resources from overwriting these values at the next attach.
    if (portNumber == 2 || portNumber == 3) s.com34Resources = Com34AsSet;
}

}  // namespace

namespace uart {

void HookVector(ComPort* port) {
    const int entry = port->isrSlot;
    // The handler captures the slot number by value instead of the record, so it holds no pointer
    // that could outlive the port.
    M().SetIntVec(port->vector, [entry](pc::Registers&) { UartInterrupt(entry); });
}

}  // namespace uart

UartDriverState& UartState() { return M().Get<UartDriverState>(); }

// Replaces each entry of the table, so no operation of the previous driver stays behind. Ports
// that are already open still carry their own closeProc.
void InstallUartDriver() {
    PortDriver& t = Driver();
    t.OpenPort = UartOpen;
    t.AttachPort = UartAttach;
    t.ClosePort = UartClose;
    t.SetLineParams = UartSetLineParams;
    t.GetLineParams = UartGetLineParams;
    t.SetControlLines = UartSetControlLines;
    t.GetControlLines = UartGetControlLines;
    t.ReadChar = UartReadChar;
    t.PeekAhead = UartPeekAhead;
    t.WriteChar = UartWriteChar;
    t.KickTransmitter = UartKick;
    t.InputReady = UartInputReady;
    t.OutputReady = UartOutputReady;
    t.SendBreakSignal = UartSendBreak;
    t.ResumePort = UartResume;
    t.SuspendPort = UartSuspend;
    t.SaveUartState = UartSaveState;
    t.RestoreUartState = UartRestoreState;
    t.RaisePortError = PortErrorSink;
    t.ReadLineStatus = UartReadLineStatus;
    t.ReadModemStatus = UartReadModemStatus;
    t.SetHardwareFlow = UartSetHardwareFlow;
    t.HardwareFlowState = UartHardwareFlowState;
    t.SetSoftwareFlow = UartSetSoftwareFlow;
    t.SoftwareFlowState = UartSoftwareFlowState;
    t.SetFlowChars = UartSetFlowChars;
    t.QueryBuffers = UartQueryBuffers;
    t.PurgeBuffers = UartPurgeBuffers;
    t.SetPortResources = UartSetPortResources;
}

void UartStartUp() {
    InstallUartDriver();
    // SerialStartUp frees port records without going through FreeEntries, so slots could still be
    // marked as used.
    UartState().isrSlotUsed.fill(false);
}

}  // namespace comm
