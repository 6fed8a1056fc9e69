/*
 * Builds the port layer's common operations on those of the installed driver. Writing checks the
 * free room first, then goes character by character or, for a port with ring buffers, copies
 * straight into the output ring. Results travel in CommStatus, which the loops test after each
 * step, so a called function that clears it also wipes an earlier code. SetDtr, SetRts and the
 * option helpers rely on the state kept in the port record.
 */
#include "comm/port.h"

#include <algorithm>
#include <cstring>

#include "comm/uart_registers.h"

namespace comm {
namespace {

// The slice given away per pass of a wait: short enough for the port's
// abortCheck (the sysop's Esc) to be seen at once.
constexpr int DrainSliceMs = 55;

}  // namespace

void WriteString(ComPort* port, std::string_view s) {
    SetCommStatus(0);
    // Anything past 255 characters is dropped without an error.
    if (s.size() > 255) s = s.substr(0, 255);
    // Without WritePartial the string goes out whole or not at all. With it, sending runs until
    // WriteChar fails, and the characters before that are already gone.
    if (!(port->options & WritePartial) && s.size() > OutputFree(port)) {
        RaisePortError(port, Raised + BufferFull);
        return;
    }
    for (char c : s) {
        WriteChar(port, static_cast<uint8_t>(c));
        if (GetCommStatus() != 0) return;
    }
}

void WriteBlock(ComPort* port, const uint8_t* buffer, uint16_t length, uint16_t& written) {
    SetCommStatus(0);
    written = 0;
    if (length == 0) {
        RaisePortError(port, BadArgument);
        return;
    }
    const bool partial = port->options & WritePartial;
    if (!port->ringBuffers) {
        if (!partial && OutputFree(port) < length) {
            RaisePortError(port, Raised + BufferFull);
            return;
        }
        for (; written < length; ++written) {
            WriteChar(port, buffer[written]);
            if (GetCommStatus() != 0) break;
        }
        return;
    }
    const uint16_t free = OutputFree(port);
    if (!partial && free < length) {
        RaisePortError(port, Raised + BufferFull);
        return;
    }
    // With WritePartial the block is cut to the free room, and written tells the caller how much
    // was taken.
    length = std::min(length, free);
    if (length == 0) return;

    pc::Machine& m = pc::Machine::Current();
    // Interrupts stay off so that an interrupt handler cannot see the head moved but the count not
    // yet raised.
    const bool flag = m.DisableInterrupts();
    size_t atHead = length;
    if (port->outHead >= port->outTail) {
        // The free room runs from outHead to the end, then from the start.
        atHead = std::min<size_t>(length, static_cast<size_t>(port->outEnd - port->outHead));
        std::memcpy(port->outBuf, buffer + atHead, length - atHead);
    }
    std::memcpy(port->outHead, buffer, atHead);
    port->outHead = atHead < length ? port->outBuf + (length - atHead) : port->outHead + atHead;
    port->outCount = static_cast<uint16_t>(port->outCount + length);
    // A block that exactly reaches the end leaves outHead on outEnd, one past the buffer, so it
    // wraps here.
    if (port->outHead == port->outEnd) port->outHead = port->outBuf;
    KickTransmitter(port);
    m.RestoreInterrupts(flag);
    written = length;
}

void PurgeInput(ComPort* port) { PurgeBuffers(port, true, false); }

void PurgeOutput(ComPort* port) { PurgeBuffers(port, false, true); }

uint16_t OutputCount(ComPort* port) {
    uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
    QueryBuffers(port, inFree, outFree, inUsed, outUsed);
    return outUsed;
}

uint16_t OutputFree(ComPort* port) {
    uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
    QueryBuffers(port, inFree, outFree, inUsed, outUsed);
    return outFree;
}

void DrainOutput(ComPort* port, uint16_t ticks) {
    SetCommStatus(0);
    TickTimer timer;
    StartTimer(timer, ticks);
    pc::Machine& m = pc::Machine::Current();
    while (GetCommStatus() == 0 && port->outCount != 0 && !TimedOutOrAborted(port, timer))
        m.Idle(std::min(DrainSliceMs, MsUntilExpired(timer)));
    // The remainder makes raised and plain codes alike: 12923 and 2923 both give 2923.
    // TimedOutOrAborted sets the plain code, which is then raised through the port.
    const uint16_t code = GetCommStatus() % Raised;
    if (code == TimedOut || code == Aborted) RaisePortError(port, Raised + code);
}

void EnableHardwareFlow(ComPort* port, uint16_t full, uint16_t resume, uint16_t options) {
    SetHardwareFlow(port, true, full, resume, options);
}

// SetControlLines sets both lines at once, so RTS is passed on as last recorded.
void SetDtr(ComPort* port, bool on) { SetControlLines(port, on, port->modemControl & LineRts); }

void SetRts(ComPort* port, bool on) { SetControlLines(port, port->modemControl & LineDtr, on); }

uint8_t ReadModemStatusMasked(ComPort* port, uint8_t mask) {
    pc::Machine& m = pc::Machine::Current();
    const bool flag = m.DisableInterrupts();
    const uint8_t status = ReadModemStatus(port);
    // The mask affects just the stored copy: status B3h with mask F0h returns B3h and stores B0h.
    port->modemStatus = static_cast<uint8_t>(status & mask);
    m.RestoreInterrupts(flag);
    return status;
}

bool CarrierPresent(ComPort* port) { return ReadModemStatusMasked(port, 0xFF) & StatusDcd; }

bool TransmitterEmpty(ComPort* port) {
    port->lineStatus = ReadLineStatus(port);
    return port->lineStatus & uart::LsrTransmitterEmpty;  // a FOSSIL reports LSR as it is
}

void SetAbortCheck(ComPort* port, AbortCheck check) { port->abortCheck = check; }

// SlaveIrq is masked out here and in ClearPortOptions, so callers cannot change that bit.
void SetPortOptions(ComPort* port, uint16_t bits) { port->options |= static_cast<uint16_t>(bits & ~SlaveIrq); }

void ClearPortOptions(ComPort* port, uint16_t bits) { port->options &= static_cast<uint16_t>(~(bits & ~SlaveIrq)); }

// All the bits asked for must be set, not just one of them.
bool PortOptionsSet(ComPort* port, uint16_t bits) { return (port->options & bits) == bits; }

bool TimedOutOrAborted(ComPort* port, const TickTimer& timer) {
    // Tested first, so an expired timer is reported as TimedOut even when an abort is also
    // pending.
    if (TimerExpired(timer)) {
        SetCommStatus(TimedOut);
        return true;
    }
    if (port->abortCheck && port->abortCheck()) {
        SetCommStatus(Aborted);
        return true;
    }
    return false;
}

}  // namespace comm
