// The UART driver over the machine's UART model with an in-memory line as
// the caller, on the test clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/port_layer.h"
#include "comm/uart_driver.h"
#include "pc/com_ports.h"
#include "pc/memory_line.h"

namespace comm {

inline constexpr uint16_t Com1Base = 0x3F8;

// Everything the port's input holds now.
inline std::string ReadAll(ComPort* port) {
    std::string s;
    uint8_t c = 0;
    while (InputReady(port)) {
        ReadChar(port, c);
        s.push_back(static_cast<char>(c));
    }
    return s;
}

struct UartFixture : ::testing::Test {
    explicit UartFixture(pc::UartType type = pc::UartType::U16550A, uint16_t base = Com1Base, int irq = 4,
                         uint32_t speed = 9600)
        : m(std::make_unique<pc::TestClock>(int64_t{20000} * pc::MsPerDay + 3600 * 1000)) {
        auto owned = std::make_unique<pc::MemoryLine>();
        line = owned.get();
        hw = std::make_unique<pc::UartPort>(m, std::move(owned), type, base, irq, speed);
        SerialStartUp();
        UartStartUp();
    }
    ~UartFixture() override {
        if (port) ClosePort(port);
    }

    void Attach(uint16_t inSize = 5000, uint16_t outSize = 5000, uint8_t portNumber = 0) {
        AttachPort(port, portNumber, inSize, outSize);
        ASSERT_EQ(GetCommStatus(), 0);
        ASSERT_NE(port, nullptr);
    }
    // Safe points until the line and the interrupt routine have moved
    // everything they can.
    void Settle(int rounds = 64) {
        for (int i = 0; i < rounds; ++i) m.SafePoint();
    }
    std::string ReadAll() { return comm::ReadAll(port); }
    uint8_t Reg(int offset) { return m.In(static_cast<uint16_t>(hw->base() + offset)); }

    pc::Machine m;
    pc::MemoryLine* line = nullptr;
    std::unique_ptr<pc::UartPort> hw;
    ComPort* port = nullptr;
};

}  // namespace comm
