// The UART driver: the port layer's operations over an 8250, 16450 or
// 16550-family UART driven directly through its registers, an interrupt
// routine on the port's IRQ and the two rings of the ComPort record. Port
// numbers 0..7 are COM1..COM8; up to eight ports are open at once, one per
// interrupt entry. The interrupt routine fills the input ring, drains the
// output ring and applies flow control; the main line disables interrupts
// around every multi-step change of what it shares with it.
#pragma once

#include <array>
#include <cstdint>

#include "comm/port.h"
#include "comm/uart_detect.h"

namespace comm {

inline constexpr int UartPorts = 8;
inline constexpr int IsrEntries = 8;

// How COM3 and COM4 get their resources at each open.
enum Com34Choice : uint8_t { Com34Ps2 = 0, Com34At = 1, Com34ByMachine = 2, Com34AsSet = 3 };

// The driver's module-level state, one per machine.
struct UartDriverState : pc::Service {
    explicit UartDriverState(pc::Machine&) {}

    std::array<uint16_t, UartPorts> uartBase{0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
    std::array<uint8_t, UartPorts> uartIrq{4, 3, 4, 3, 3, 3, 3, 3};
    std::array<uint8_t, UartPorts> uartVector{0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
    uint8_t com34Resources = Com34ByMachine;
    // Interrupt entries 1..8; [0] unused.
    std::array<bool, IsrEntries + 1> isrSlotUsed{};
};

UartDriverState& UartState();

// Fills every entry of the installed table with the UART operations.
void InstallUartDriver();
// The driver's start-up: installs its operations, frees every interrupt entry.
void UartStartUp();

// The interrupt routine of entry k (1..8): what the vector of the port in
// OpenPorts entry k points at.
void UartInterrupt(int entry);

}  // namespace comm
