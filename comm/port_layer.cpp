#include "comm/port_layer.h"

#include "comm/port_driver.h"
#include "pc/runtime.h"

namespace comm {

void SerialStartUp() {
    PortLayer& layer = Layer();
    for (ComPort*& port : layer.openPorts) FreePortRecord(port);
    layer.commStatus = 0;
    InstallNoDriver(layer.driver);
    // Chained before any other part of the serial layer starts, so it runs
    // after every exit procedure installed later.
    pc::ProgramState& program = pc::Program();
    program.exitProc = [next = std::move(program.exitProc)]() mutable {
        pc::Program().exitProc = std::move(next);
        PortLayerExit();
    };
}

void PortLayerStartUp() { SetCommStatus(0); }

void PortLayerExit() {
    if (!pc::Machine::HasCurrent()) return;
    PortLayer& layer = Layer();
    for (int entry = 1; entry <= OpenPortEntries; ++entry) {
        ComPort*& port = layer.openPorts[static_cast<size_t>(entry)];
        if (port && port->closeProc) port->closeProc(port);
    }
}

}  // namespace comm
