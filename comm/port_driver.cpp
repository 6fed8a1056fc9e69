/*
 * Supplies what the port table holds before a driver is installed, and the error path that drivers
 * share. PortLayer is created per machine with each operation except RaisePortError set to a
 * refusal that only stores NoDriver. A driver's install step later overwrites those entries in
 * place, so callers keep going through the same table. Errors about a port end in PortErrorSink,
 * which writes the one status word of the layer.
 */
#include "comm/port_driver.h"

namespace comm {
namespace {

void Refuse() { SetCommStatus(NoDriver); }

}  // namespace

PortLayer::PortLayer(pc::Machine&) { InstallNoDriver(driver); }

PortLayer::~PortLayer() {
    for (ComPort*& port : openPorts) FreePortRecord(port);
}

PortLayer& Layer() { return pc::Machine::Current().Get<PortLayer>(); }

ComPort* OpenPortEntry(int entry) {
    return entry >= 1 && entry <= OpenPortEntries ? Layer().openPorts[static_cast<size_t>(entry)] : nullptr;
}

// The lambdas capture nothing, which is what lets them convert to the table's plain function
// pointers. Arguments passed by reference, such as c or dtr, are left untouched, so a caller must
// test CommStatus before using them.
void InstallNoDriver(PortDriver& t) {
    t.OpenPort = [](ComPort*&, uint8_t, uint32_t, Parity, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t) { Refuse(); };
    t.AttachPort = [](ComPort*&, uint8_t, uint16_t, uint16_t) { Refuse(); };
    t.ClosePort = [](ComPort*&) { Refuse(); };
    t.SetLineParams = [](ComPort*, uint32_t, Parity, uint8_t, uint8_t) { Refuse(); };
    t.GetLineParams = [](ComPort*, uint32_t&, Parity&, uint8_t&, uint8_t&, bool) { Refuse(); };
    t.SetControlLines = [](ComPort*, bool, bool) { Refuse(); };
    t.GetControlLines = [](ComPort*, bool&, bool&) { Refuse(); };
    t.ReadChar = [](ComPort*, uint8_t&) { Refuse(); };
    t.PeekAhead = [](ComPort*, uint8_t&, uint16_t) { Refuse(); };
    t.WriteChar = [](ComPort*, uint8_t) { Refuse(); };
    t.KickTransmitter = [](ComPort*) { Refuse(); };
    t.InputReady = [](ComPort*) {
        Refuse();
        return false;
    };
    t.OutputReady = [](ComPort*) {
        Refuse();
        return false;
    };
    t.SendBreakSignal = [](ComPort*) { Refuse(); };
    t.ResumePort = [](ComPort*, bool) { Refuse(); };
    t.SuspendPort = [](ComPort*, bool) { Refuse(); };
    t.SaveUartState = [](ComPort*, UartSnapshot&) { Refuse(); };
    t.RestoreUartState = [](ComPort*, const UartSnapshot&) { Refuse(); };
    t.RaisePortError = PortErrorSink;
    t.ReadLineStatus = [](ComPort*) -> uint8_t {
        Refuse();
        return 0;
    };
    t.ReadModemStatus = [](ComPort*) -> uint8_t {
        Refuse();
        return 0;
    };
    t.SetHardwareFlow = [](ComPort*, bool, uint16_t, uint16_t, uint16_t) { Refuse(); };
    t.HardwareFlowState = [](ComPort*) -> uint8_t {
        Refuse();
        return 0;
    };
    t.SetSoftwareFlow = [](ComPort*, bool, uint16_t, uint16_t, uint8_t) { Refuse(); };
    t.SoftwareFlowState = [](ComPort*) -> uint8_t {
        Refuse();
        return 0;
    };
    t.SetFlowChars = [](ComPort*, uint8_t, uint8_t, bool) { Refuse(); };
    t.QueryBuffers = [](ComPort*, uint16_t&, uint16_t&, uint16_t&, uint16_t&) { Refuse(); };
    t.PurgeBuffers = [](ComPort*, bool, bool) { Refuse(); };
    t.SetPortResources = [](uint8_t, uint16_t, uint8_t, uint8_t) { Refuse(); };
}

// A null port still gets its code recorded, but there is no hook to call and no plainCodes to
// apply.
void PortErrorSink(ComPort* port, uint16_t code) {
    PortLayer& layer = Layer();
    layer.commStatus = code;
    if (!port) return;
    uint16_t seen = code;
    if (port->errorHook) port->errorHook(port->hookData, seen);
    // The reduction comes last, so the hook has already seen the full code: 12923 reaches it as
    // 12923 and is then stored as 2923.
    if (port->plainCodes) layer.commStatus = static_cast<uint16_t>(layer.commStatus % Raised);
}

}  // namespace comm
