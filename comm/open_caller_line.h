// Opening the caller's line for a remote session: the driver named by the
// door information, the UART's resources and FIFO, the line taken over as
// the host left it, the carrier checked, DTR and RTS up with RTS/CTS flow
// control, the modem record made, and closing made harmless so the host
// keeps the caller.
#pragma once

#include <cstdint>

#include "comm/com_port.h"
#include "comm/modem.h"

namespace comm {

inline constexpr uint16_t CallerBufferSize = 5000;
inline constexpr uint16_t CallerFlowFull = 4000;
inline constexpr uint16_t CallerFlowResume = 500;
inline constexpr uint16_t CallerFlowOptions = 0x0A;  // RTS paces the remote, CTS gates sending
inline constexpr uint8_t CallerFifoTrigger = 8;

// `callerModem`, per machine; a record still held when the machine goes is
// given back then.
struct CallerLineState : pc::Service {
    explicit CallerLineState(pc::Machine&) {}
    ~CallerLineState() override { ReleaseModem(callerModem); }
    CallerLineState(const CallerLineState&) = delete;
    CallerLineState& operator=(const CallerLineState&) = delete;
    Modem* callerModem = nullptr;
};

Modem*& CallerModem();

// Ends the program through the error report when the line cannot be
// opened; returns the session's port otherwise.
ComPort* OpenCallerLine();

// `HangUp` through `callerModem`; straight on the port when the record
// could not be made.
void HangUpCallerLine(ComPort* port);
void ReleaseCallerModem();

}  // namespace comm
