// The port layer: one serial-port object, ComPort, and one fixed set of
// operations on it whatever drives the line (the table of port_driver.h),
// plus what this file adds on top of the table: string and block writes,
// buffer queries, output draining, DTR and RTS control, carrier detection
// and the per-port option bits. Every operation first sets CommStatus to 0
// and leaves a code there on failure; callers test it after each call.
#pragma once

#include <cstdint>
#include <string_view>

#include "comm/com_port.h"
#include "comm/comm_status.h"
#include "comm/memory.h"
#include "comm/port_driver.h"
#include "comm/tick_timer.h"

namespace comm {

// The characters in order through WriteChar (at most the first 255);
// without WritePartial, nothing at all unless the whole string fits.
void WriteString(ComPort* port, std::string_view s);
// A block into the output ring in at most two copies (through WriteChar on
// a port without rings); written is how many bytes were accepted.
void WriteBlock(ComPort* port, const uint8_t* buffer, uint16_t length, uint16_t& written);

void PurgeInput(ComPort* port);
void PurgeOutput(ComPort* port);
uint16_t OutputCount(ComPort* port);
uint16_t OutputFree(ComPort* port);
// Waits until outCount is 0 or the ticks have passed (12923) or the port's
// abortCheck says stop (12926), giving the time slice away meanwhile.
void DrainOutput(ComPort* port, uint16_t ticks);

void EnableHardwareFlow(ComPort* port, uint16_t full, uint16_t resume, uint16_t options);
// One control line, the other as recorded in modemControl.
void SetDtr(ComPort* port, bool on);
void SetRts(ComPort* port, bool on);

// ReadModemStatus stored into modemStatus, then modemStatus := modemStatus
// and mask (a mask without the change bits clears them).
uint8_t ReadModemStatusMasked(ComPort* port, uint8_t mask);
bool CarrierPresent(ComPort* port);
// Reads the line status into lineStatus; true when the transmitter is empty.
bool TransmitterEmpty(ComPort* port);

void SetAbortCheck(ComPort* port, AbortCheck check);
// SlaveIrq belongs to the UART driver: these leave it as it is.
void SetPortOptions(ComPort* port, uint16_t bits);
void ClearPortOptions(ComPort* port, uint16_t bits);
bool PortOptionsSet(ComPort* port, uint16_t bits);

// The test of every timed wait: timed out (2923) first, then aborted (2926).
bool TimedOutOrAborted(ComPort* port, const TickTimer& timer);

inline bool WithinRange(uint16_t value, uint16_t low, uint16_t high) { return low <= value && value <= high; }

}  // namespace comm
