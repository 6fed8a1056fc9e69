// The machine's serial ports: for each COM port the environment names, a
// UART model on the bus at the port's base address and IRQ, with a Line as
// its far side, pumped at the machine's safe points. A port the environment
// does not name has no UART: its addresses float and read FFh.
//
// DOOR_COM<n> (n = 1..8) is a backend followed by options, comma-separated:
//   listen:HOST:PORT   wait for one TCP caller
//   fd:N               an inherited, connected descriptor (socket, pty, tty)
//   tty:PATH           a serial tty
//   telnet             speak telnet to the caller
//   paced              no faster than the bit rate programmed into the UART
//   uart=TYPE          8250B, 16450, 16550 or 16550A (the default)
//   base=HEX, irq=N    the UART's resources; COM1-4 default to 3F8h/4,
//                      2F8h/3, 3E8h/4, 2E8h/3; COM5-8 must give both
//   speed=BPS          the speed the host left programmed (115200)
//   fossil             serve the port through the FOSSIL interface on
//                      INT 14h instead of a UART (no UART is mapped)
// The line itself is made by a factory from host/, which is the only part
// that touches the operating system, when the program first reaches the
// port (its UART's registers, or the FOSSIL for it): a session that never
// opens the port never waits for its caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pc/deferred_line.h"
#include "pc/device.h"
#include "pc/line.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace pc {

inline constexpr int MaxComPorts = 8;

struct PortSpec {
    int com = 1;          // 1..8
    std::string backend;  // "listen:HOST:PORT", "fd:N" or "tty:PATH"
    bool telnet = false;
    bool paced = false;
    bool fossil = false;
    UartType uart = UartType::U16550A;
    uint16_t base = 0;
    int irq = 0;
    uint32_t speed = 115200;
};

// The spec of DOOR_COM<com>; nullopt with a message naming the variable and
// what is wrong.
std::optional<PortSpec> ParsePortSpec(int com, std::string_view value, std::string& error);

// Makes the line a spec names; nullptr with a message on failure.
using LineFactory = std::function<std::unique_ptr<Line>(const PortSpec& spec, Machine& m, std::string& error)>;

// One COM port's UART on the bus, a device of the machine.
class UartPort final : public Device {
public:
    // The port as the host leaves it when it starts the door: the speed
    // programmed, 8N1, DTR, RTS and OUT2 up, no interrupt enabled.
    UartPort(Machine& m, std::unique_ptr<Line> line, UartType type, uint16_t base, int irq,
             uint32_t speed = 115200);
    // The line is made when the program first touches the registers; one
    // that cannot be made leaves no UART there, and why goes to report.
    UartPort(Machine& m, DeferredLine::Opener open, std::function<void(const std::string&)> report, UartType type,
             uint16_t base, int irq, uint32_t speed = 115200);
    ~UartPort() override;
    UartPort(const UartPort&) = delete;
    UartPort& operator=(const UartPort&) = delete;

    Uart& uart() { return uart_; }
    uint16_t base() const { return base_; }
    int irq() const { return irq_; }

    void Pump() override;
    void AddPollFds(std::vector<pollfd>& fds) override;
    int64_t NextDeadlineMs() const override;

private:
    void Init(uint32_t speed);
    // The UART's interrupt output onto this port's IRQ line at the PIC.
    Uart::IrqLine IrqWire();
    // False when there is no line (and so no UART) to reach. On every
    // register access, so the open line's case is the inline one.
    bool Reach() { return line_.opened() || OpenLine(); }
    bool OpenLine();

    Machine& m_;
    DeferredLine line_;
    std::function<void(const std::string&)> report_;
    Uart uart_;
    uint16_t base_;
    int irq_;
};

struct ComPorts : Service {
    explicit ComPorts(Machine& m);
    ~ComPorts() override;
    Machine& machine;

    // Attaches every port named by DOOR_COM1..8 in the environment. Returns
    // an empty string, or the message for the first port that could not be
    // set up (the ports before it stay attached).
    std::string Attach(const LineFactory& open);
    // Attaches one port from its spec, the line already made.
    std::string Attach(const PortSpec& spec, std::unique_ptr<Line> line);
    // Attaches one port whose line is made when the program opens it.
    std::string Attach(const PortSpec& spec, DeferredLine::Opener open);

    UartPort* uart(int com) { return com >= 1 && com <= MaxComPorts ? uarts[com - 1].get() : nullptr; }

    // Where a port's trouble is told (a line that cannot be opened, a
    // program looking for a port that is not set up as it expects); the
    // console's standard error unless the host says otherwise.
    std::function<void(const std::string&)> report;

    std::unique_ptr<UartPort> uarts[MaxComPorts];

private:
    std::string AttachPort(const PortSpec& spec, std::unique_ptr<Line> line, DeferredLine::Opener open);
    // The standard addresses of COM ports with no UART, each telling once
    // what the program found missing there.
    void WatchEmptyPorts();
    void Tell(const std::string& message);
    std::string WhyNoUart(int com) const;
    std::string WhyNoFossil(int number) const;

    struct EmptyPort {
        ComPorts* ports;
        int com;
        bool told;
    };
    EmptyPort empty_[4]{};
    bool fossilTold_[MaxComPorts]{};
    bool configured_[MaxComPorts]{};
    bool isFossil_[MaxComPorts]{};
};

}  // namespace pc
