/*
 * Takes over the caller's line from the host. The door information chooses the driver, which must
 * be installed before AttachPort runs; a UART also gets its resources and FIFO set up first. Once
 * attached, the port is published in session::callerPort, and only then are the carrier, control
 * lines, flow control and modem record dealt with. The modem record is optional, as hanging up
 * falls back to the port.
 */
#include "comm/open_caller_line.h"

#include "comm/comm_status.h"
#include "comm/fossil_driver.h"
#include "comm/port.h"
#include "comm/port_driver.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "session/exit_handler.h"
#include "session/host_records.h"
#include "session/session.h"

namespace comm {

Modem*& CallerModem() { return pc::Machine::Current().Get<CallerLineState>().callerModem; }

ComPort* OpenCallerLine() {
    using session::DoorInfo;
    using session::HostConfig;
    namespace di = session::doorinfo;
    namespace hc = session::hostconfig;

    session::callerPort = nullptr;
    ComPort* port = nullptr;
    const bool fossil = DoorInfo.Num(di::commType) == 3;
    if (fossil)
        InstallFossilDriver();
    else
        InstallUartDriver();
    const int64_t com = DoorInfo.Num(di::comPort);
    // Port numbers here start at 0, so COM3 becomes 2; a value outside 1..8 falls back to 0.
    const uint8_t portNumber = com >= 1 && com <= 8 ? static_cast<uint8_t>(com - 1) : 0;

    if (!fossil) {
        const auto irq = static_cast<uint8_t>(HostConfig.Num(hc::portIrq));
        const auto base = static_cast<uint16_t>(HostConfig.Num(hc::portBase));
        // Both values must be set, otherwise the port keeps the resources it already has.
        if (irq != 0 && base != 0) SetPortResources(portNumber, base, irq, 0);  // the vector follows the IRQ
        const uint16_t uartBase = UartState().uartBase[portNumber];
        DetectUart(uartBase, false);
        if (!FifoEnabled(uartBase)) SetFifo(uartBase, true, CallerFifoTrigger);
    }
    AttachPort(port, portNumber, CallerBufferSize, CallerBufferSize);
    // The exit code is the status's low byte: NoFossil, 2950 or B86h, ends with 134.
    if (GetCommStatus() != 0 || !port)
        session::ReportErrorAndExit(static_cast<uint8_t>(GetCommStatus() & 0xFF), "Failed to open port...");
    session::callerPort = port;  // the exit handler closes it from here on
    if (session::Session.carrierCheck && !CarrierPresent(port)) session::ReportErrorAndExit(99, "No carrier...");
    if (fossil) SetPortOptions(port, FossilPortOptions);
    SetDtr(port, true);
    SetRts(port, true);
    EnableHardwareFlow(port, CallerFlowFull, CallerFlowResume, CallerFlowOptions);
    // A record that cannot be made is reported through the port and the
    // session goes on; a hang-up then reaches the port directly.
    CreateModem(CallerModem(), port);
    if (PortOptionsSet(port, DropOnClose)) ClearPortOptions(port, DropOnClose);
    return port;
}

void HangUpCallerLine(ComPort* port) {
    if (Modem* modem = CallerModem())
        HangUp(modem);
    else
        HangUpPort(port);
}

void ReleaseCallerModem() { ReleaseModem(CallerModem()); }

}  // namespace comm
