// The serial layer's start-up and exit steps. At program start-up
// SerialStartUp runs first (no driver in force, no port open, the exit step
// chained into the program's exit procedures), then the FOSSIL and UART
// drivers' start-ups, the timers' and PortLayerStartUp. When the program
// ends, PortLayerExit closes every port still open, each by the driver
// that opened it; it runs after the session's own exit handler.
#pragma once

namespace comm {

void SerialStartUp();
void PortLayerStartUp();
void PortLayerExit();

}  // namespace comm
