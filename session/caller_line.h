// The caller's line as the session core uses it: the port layer's
// operations applied to `callerPort`. In a local session there is no port:
// nothing is sent, nothing arrives, and there is no carrier.
#pragma once

#include <cstdint>

namespace session {

bool CallerCarrier();
bool CallerOutputReady();
void CallerWriteChar(uint8_t c);
bool CallerInputReady();
uint8_t CallerReadChar();  // `ReadChar`; a failed read purges the input
void CallerPurgeInput();

// `HangUp` on `callerModem`: DTR low for a moment, then high again.
void HangUpCaller();

// At exit: drain what is still going out (at most 10 ticks) while the
// carrier is up, purge the input, close the port and release the modem.
void CloseCallerLine();

// The serial layer's start-up steps, in the kit's order.
void CommStartUp();
// Opens the caller's line for a remote session (ends the program when it
// cannot be opened).
void OpenCallerLine();

}  // namespace session
