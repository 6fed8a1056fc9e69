// Finding out what UART sits at an address, and its FIFO: the scratch
// register tells the 8250B from the rest, the FIFO bits of IIR after
// enabling the FIFO tell the 16450 (none), the 16550 (10) and the 16550A
// (11) apart. Detection leaves a FIFO as it found it (on at trigger level
// 14, or off).
#pragma once

#include <cstdint>

namespace comm {

enum UartType : uint8_t { UartNone = 0, Uart8250B = 1, Uart16450 = 2, Uart16550 = 3, Uart16550A = 4 };

// "No UART", "8250B", "8250A/16450", "16550", "16550A".
const char* UartTypeName(uint8_t type);

// IER, IIR and MCR show no bits outside the ones a UART has.
bool UartLooksPresent(uint16_t base);
// IER reads back 0 after 0 is written; the old value is put back.
bool IerAcceptsZero(uint16_t base);
UartType DetectUart(uint16_t base, bool checkPresence);

bool FifoEnabled(uint16_t base);
void SetFifo(uint16_t base, bool enable, uint8_t triggerLevel);

// A PS/2-class machine (whose COM3 and COM4 have their own resources).
bool IsPs2Machine();

}  // namespace comm
