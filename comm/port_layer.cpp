#include "comm/port_layer.h"

#include <memory>

#include "comm/port_driver.h"
#include "pc/runtime.h"

namespace comm {
namespace {

// Whether the exit step is in the program's exit chain. The chain is the
// runtime's, one per process, so this is too: a start-up that finds the
// step still chained (a second machine in the same process) does not add
// it again. The link's end, when the chain runs or drops the step, clears it.
bool exitStepChained = false;
struct ExitLink {
    ~ExitLink() { exitStepChained = false; }
};

}  // namespace

void SerialStartUp() {
    PortLayer& layer = Layer();
    for (ComPort*& port : layer.openPorts) FreePortRecord(port);
    layer.commStatus = 0;
    InstallNoDriver(layer.driver);
    // Chained before any other part of the serial layer starts, so it runs
    // after every exit procedure installed later.
    if (exitStepChained) return;
    exitStepChained = true;
    pc::ProgramState& program = pc::Program();
    program.exitProc = [next = std::move(program.exitProc), link = std::make_shared<ExitLink>()]() mutable {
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
