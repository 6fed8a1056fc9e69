// A UART model alone with an in-memory line and its interrupt output.
#pragma once

#include "pc/memory_line.h"
#include "pc/uart.h"

namespace pc {

struct Chip {
    explicit Chip(UartType t = UartType::U16550A)
        : uart(t, line, {[](void* self, bool high) { static_cast<Chip*>(self)->irq = high; }, this}) {}
    uint8_t In(uint8_t reg) { return uart.Read(reg); }
    void Out(uint8_t reg, uint8_t v) { uart.Write(reg, v); }
    uint8_t Iir() { return In(uart::RegIir) & 0x0F; }
    // As a driver leaves the chip when the port is open: DTR, RTS, OUT2.
    void Open(uint8_t ier) {
        Out(uart::RegMcr, uart::McrDtr | uart::McrRts | uart::McrOut2);
        Out(uart::RegIer, ier);
    }

    MemoryLine line;
    bool irq = false;
    Uart uart;
};

inline constexpr UartType AllUartTypes[] = {UartType::U8250B, UartType::U16450, UartType::U16550,
                                            UartType::U16550A};

}  // namespace pc
