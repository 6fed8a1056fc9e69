/*
 * Passes the session's line operations on to the port layer through the shared `callerPort`, which
 * OpenCallerLine sets and the other line operations test before use. CommStartUp is independent of
 * that pointer and only runs the layers' start-up steps.
 */
#include "session/caller_line.h"

#include "comm/comm_status.h"
#include "comm/fossil_driver.h"
#include "comm/open_caller_line.h"
#include "comm/port.h"
#include "comm/port_driver.h"
#include "comm/port_layer.h"
#include "comm/tick_timer.h"
#include "comm/uart_driver.h"
#include "session/session.h"

namespace session {

bool CallerCarrier() { return callerPort && comm::CarrierPresent(callerPort); }

// With no port the answer is yes, unlike the input and carrier tests, so code waiting for room
// does not wait on a local session.
bool CallerOutputReady() { return !callerPort || comm::OutputReady(callerPort); }

void CallerWriteChar(uint8_t c) {
    if (callerPort) comm::WriteChar(callerPort, c);
}

bool CallerInputReady() { return callerPort && comm::InputReady(callerPort); }

uint8_t CallerReadChar() {
    if (!callerPort) return 0;
    uint8_t c = 0;
    comm::ReadChar(callerPort, c);
    if (comm::GetCommStatus() != 0) comm::PurgeInput(callerPort);
    return c;
}

void CallerPurgeInput() {
    if (callerPort) comm::PurgeInput(callerPort);
}

void HangUpCaller() {
    if (callerPort) comm::HangUpCallerLine(callerPort);
}

void CloseCallerLine() {
    if (!callerPort) return;
    // Draining has to come before the port is closed, and is skipped when the transmitter is
    // already empty.
    if (comm::CarrierPresent(callerPort) && !comm::TransmitterEmpty(callerPort)) comm::DrainOutput(callerPort, 10);
    comm::PurgeInput(callerPort);
    comm::ClosePort(callerPort);
    comm::ReleaseCallerModem();
}

void CommStartUp() {
    comm::SerialStartUp();
    comm::FossilStartUp();
    comm::UartStartUp();
    comm::TimerStartUp();
    comm::PortLayerStartUp();
}

void OpenCallerLine() { callerPort = comm::OpenCallerLine(); }

}  // namespace session
