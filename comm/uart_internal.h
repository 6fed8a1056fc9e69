// What the UART driver's files share: the steps the interrupt routine and
// the main line both take.
#pragma once

#include <cstdint>

#include "comm/com_port.h"
#include "comm/uart_registers.h"

namespace comm::uart {

// Waits (bounded) until LSR shows all the bits; false if it never did.
bool WaitForLineStatus(ComPort* port, uint8_t bits);
// Sends one character as soon as THR is empty (at once when the caller has
// just read LSR showing it empty).
void SendNow(ComPort* port, uint8_t c, bool thrKnownEmpty = false);
// Sends the character at outTail unless the modem lines or an XOFF hold it;
// with room for more than one and THR known empty (an empty transmit FIFO),
// up to that many.
void TransmitNext(ComPort* port, bool thrKnownEmpty = false, uint16_t room = 1);
// Points the port's vector at its interrupt entry.
void HookVector(ComPort* port);

inline UartIo Io(const ComPort* port) { return UartIo{port->base}; }

}  // namespace comm::uart
