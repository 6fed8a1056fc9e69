/*
 * Turns DOOR_COM settings into serial ports. ParsePortSpec checks one setting, and Attach then
 * hands the port either to the FOSSIL driver or to a UartPort, which puts a UART on the bus and
 * its interrupt on the PIC. The line behind a port is made in advance or at the first register
 * access; from then on Pump moves its bytes. Standard addresses left without a UART get small
 * handlers that say once what is missing, and these go in after the UARTs because a new bus range
 * drops those it overlaps.
 */
#include "pc/com_ports.h"

#include <charconv>

#include "pc/environment.h"
#include "pc/fossil.h"
#include "pc/parse_number.h"

namespace pc {
namespace {

struct Resources {
    uint16_t base;
    int irq;
};

// The AT's standard resources for COM1 to COM4; COM5 to COM8 have none.
constexpr Resources StandardResources[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

// Upper-case hexadecimal with an h suffix for messages: 0x3F8 gives "3F8h".
std::string Hex(unsigned v) {
    char buf[8];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, 16);
    std::string s(buf, end);
    for (char& c : s) c = static_cast<char>(c >= 'a' ? c - 32 : c);
    return s + "h";
}

// Accepts 3F8, 0x3F8 or 3F8h, but not a prefix and a suffix together: after 0x is removed, a final
// h is left for ParseNumber.
bool ParseHex(std::string_view s, uint32_t& out) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    else if (!s.empty() && (s.back() == 'h' || s.back() == 'H')) s.remove_suffix(1);
    return ParseNumber(s, out, 16);
}

// True when two blocks of eight ports share an address. The sums are made in int, so a base near
// FFFFh does not wrap.
bool Overlaps(uint16_t a, uint16_t b) { return a < b + 8 && b < a + 8; }

}  // namespace

// The backend must come first; options follow in any order, and a repeated one takes its last
// value. On success error is left untouched. The caller must pass a com of at least 1, since it
// indexes StandardResources below.
std::optional<PortSpec> ParsePortSpec(int com, std::string_view value, std::string& error) {
    const std::string var = "DOOR_COM" + std::to_string(com);
    auto fail = [&](const std::string& why) {
        error = var + ": " + why;
        return std::nullopt;
    };
    PortSpec spec;
    spec.com = com;
    // These record what was written, not what the value is: uart=16550A equals the default, yet
    // must still be refused beside fossil.
    bool first = true, haveBase = false, haveIrq = false, haveUart = false;
    while (true) {
        const size_t comma = value.find(',');
        // With "fd:3,telnet" the first item is "fd:3" and the rest is "telnet"; with no comma
        // left, substr takes everything. A trailing comma leaves an empty item, which is refused
        // as an unknown option.
        const std::string_view item = value.substr(0, comma);
        if (first) {
            first = false;
            if (!item.starts_with("listen:") && !item.starts_with("fd:") && !item.starts_with("tty:"))
                return fail("\"" + std::string(item) + "\" is not a line (listen:HOST:PORT, fd:N or tty:PATH)");
            spec.backend = std::string(item);
        } else if (item == "telnet") {
            spec.telnet = true;
        } else if (item == "paced") {
            spec.paced = true;
        } else if (item == "fossil") {
            spec.fossil = true;
        } else if (item.starts_with("uart=")) {
            const auto t = ParseUartType(item.substr(5));
            if (!t) return fail("unknown UART type \"" + std::string(item.substr(5)) +
                                "\" (8250B, 16450, 16550 or 16550A)");
            spec.uart = *t;
            haveUart = true;
        } else if (item.starts_with("base=")) {
            uint32_t base = 0;
            // FFF8h is the highest base whose eight ports still fit, ending at FFFFh.
            if (!ParseHex(item.substr(5), base) || base == 0 || base > 0xFFF8)
                return fail("base must be a hexadecimal port address from 1 to FFF8, not \"" +
                            std::string(item.substr(5)) + "\"");
            // Mapping a UART here would take the controller's range off the bus. For 20h this
            // refuses bases 19h to 27h: 19h + 8 is 21h, just past 20h.
            if (Overlaps(static_cast<uint16_t>(base), 0x20) || Overlaps(static_cast<uint16_t>(base), 0xA0))
                return fail("base " + Hex(base) + " would cover the interrupt controller's ports");
            spec.base = static_cast<uint16_t>(base);
            haveBase = true;
        } else if (item.starts_with("irq=")) {
            int irq = 0;
            if (!ParseNumber(item.substr(4), irq) || irq < 3 || irq > 15)
                return fail("irq must be a number from 3 to 15, not \"" + std::string(item.substr(4)) + "\"");
            spec.irq = irq;
            haveIrq = true;
        } else if (item.starts_with("speed=")) {
            uint32_t speed = 0;
            // Zero is ruled out before the remainder is taken, which would divide by it. 9600
            // divides 115200 exactly; 10000 leaves 5200 and is refused.
            if (!ParseNumber(item.substr(6), speed) || speed == 0 || speed > uart::BaseBitsPerSecond ||
                uart::BaseBitsPerSecond % speed != 0)
                return fail("speed must divide 115200 (such as 2400, 9600, 38400 or 115200), not \"" +
                            std::string(item.substr(6)) + "\"");
            spec.speed = speed;
        } else {
            return fail("unknown option \"" + std::string(item) +
                        "\" (telnet, paced, fossil, uart=TYPE, base=HEX, irq=N, speed=BPS)");
        }
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    // Checked after the loop so that the order of the options does not matter. The speed is still
    // passed on to the FOSSIL driver.
    if (spec.fossil) {
        if (haveBase || haveIrq || haveUart) return fail("a fossil port has no UART: drop uart=, base= and irq=");
        return spec;
    }
    // Each default is filled in separately: COM3 with only irq=5 becomes 3E8h with IRQ 5.
    if (com <= 4) {
        if (!haveBase) spec.base = StandardResources[com - 1].base;
        if (!haveIrq) spec.irq = StandardResources[com - 1].irq;
    } else if (!haveBase || !haveIrq) {
        return fail("COM" + std::to_string(com) + " has no standard address: give base=HEX and irq=N");
    }
    return spec;
}

// --- one UART on the bus ------------------------------------------------------

Uart::IrqLine UartPort::IrqWire() {
    // The UART first drives its output once the port is built and irq_ set.
    return {[](void* self, bool high) {
                // The wire carries a bare pointer to the port, so the port must stay at one
                // address for life; its copy operations are deleted.
                auto* p = static_cast<UartPort*>(self);
                p->m_.pic().SetLine(p->irq_, high);
            },
            this};
}

UartPort::UartPort(Machine& m, std::unique_ptr<Line> line, UartType type, uint16_t base, int irq, uint32_t speed)
    : m_(m), line_(std::move(line)), uart_(type, line_, IrqWire()), base_(base), irq_(irq) {
    Init(speed);
}

UartPort::UartPort(Machine& m, DeferredLine::Opener open, std::function<void(const std::string&)> report,
                   UartType type, uint16_t base, int irq, uint32_t speed)
    : m_(m), line_(std::move(open)), report_(std::move(report)),
      uart_(type, line_, IrqWire()), base_(base), irq_(irq) {
    Init(speed);
}

void UartPort::Init(uint32_t speed) {
    using namespace uart;
    // The handlers turn the port into a register number: 3FDh on base 3F8h is register 5. The
    // first access of either kind opens the line, and this may wait for a caller. If there is no
    // line, reads give FFh and writes are dropped.
    m_.bus().Map(
        base_, 8, this,
        [](void* self, uint16_t port) {
            auto* p = static_cast<UartPort*>(self);
            return p->Reach() ? p->uart_.Read(static_cast<uint8_t>(port - p->base_)) : uint8_t{0xFF};
        },
        [](void* self, uint16_t port, uint8_t v) {
            auto* p = static_cast<UartPort*>(self);
            if (p->Reach()) p->uart_.Write(static_cast<uint8_t>(port - p->base_), v);
        },
        [](void* self, uint16_t port, const uint8_t* data, size_t n) {
            auto* p = static_cast<UartPort*>(self);
            if (p->Reach()) p->uart_.WriteString(static_cast<uint8_t>(port - p->base_), data, n);
        });
    // A speed of 0 counts as the full rate, divisor 1. 9600 gives 12, written as low byte 0Ch and
    // high byte 0.
    const uint16_t divisor = static_cast<uint16_t>(BaseBitsPerSecond / (speed ? speed : BaseBitsPerSecond));
    // While DLAB is set, the data and interrupt-enable registers are the two halves of the
    // divisor, so it must be set before them and cleared after. Writing to uart_ directly, not
    // through the bus, leaves the line unopened.
    uart_.Write(RegLcr, LcrDlab | 0x03);
    uart_.Write(RegData, static_cast<uint8_t>(divisor));
    uart_.Write(RegIer, static_cast<uint8_t>(divisor >> 8));
    uart_.Write(RegLcr, 0x03);
    // On a PC, OUT2 gates the UART's interrupt onto the IRQ line, so without it no interrupt would
    // reach the PIC.
    uart_.Write(RegMcr, McrDtr | McrRts | McrOut2);
    m_.AddDevice(this);
}

bool UartPort::OpenLine() {
    // A line that has failed is not tried again, so a program polling the registers gets FFh
    // without a new attempt and report each time.
    if (line_.failed()) return false;
    std::string error;
    if (!line_.Open(error)) {
        if (report_) report_(error);
        return false;
    }
    // The caller was there before the program looked: no change to report.
    uart_.FollowLine();
    return true;
}

// Sending finishes first, while the port is still a device of the machine and on the bus. A line
// never opened has no caller to send to and is skipped.
UartPort::~UartPort() {
    // What is still in THR, the FIFO and the shift register goes out.
    if (line_.opened()) FinishSending(m_, line_, [this] { return uart_.TransmitRemaining(); });
    m_.RemoveDevice(this);
    m_.bus().Unmap(base_, 8);
    // Lowered last, so an interrupt still pending in the UART does not leave the line high once
    // the port is gone.
    m_.pic().SetLine(irq_, false);
}

void UartPort::Pump() {
    // The line is offered only the room the UART has for received bytes. The UART is serviced when
    // the line reports activity or when it has work of its own, so an idle port costs little.
    if (line_.Pump(uart_.ReceiveRoom()) || uart_.WantsService()) uart_.Service();
}

void UartPort::AddPollFds(std::vector<pollfd>& fds) { line_.AddPollFds(fds, uart_.ReceiveRoom()); }

int64_t UartPort::NextDeadlineMs() const { return line_.NextDeadlineMs(); }

// --- the machine's ports ------------------------------------------------------

ComPorts::ComPorts(Machine& m) : machine(m) {}

ComPorts::~ComPorts() {
    // The bus holds pointers into empty_, so these ranges must be gone before this object is. An
    // entry whose ports is null was never mapped.
    for (const EmptyPort& e : empty_)
        if (e.ports) machine.bus().Unmap(StandardResources[e.com - 1].base, 8);
    // Done here rather than left to member destruction, so that report and the other members still
    // exist while each UART sends its last bytes.
    for (auto& u : uarts) u.reset();
}

void ComPorts::Tell(const std::string& message) {
    // With neither a report function nor a console, the message is dropped.
    if (report) report(message);
    else if (machine.consoleWrite) machine.consoleWrite(2, message + "\r\n");
}

std::string ComPorts::Attach(const PortSpec& spec, std::unique_ptr<Line> line) {
    return AttachPort(spec, std::move(line), nullptr);
}

std::string ComPorts::Attach(const PortSpec& spec, DeferredLine::Opener open) {
    return AttachPort(spec, nullptr, std::move(open));
}

// Exactly one of line and open is meant to be set; a null line selects the deferred form. The
// result is empty on success.
std::string ComPorts::AttachPort(const PortSpec& spec, std::unique_ptr<Line> line, DeferredLine::Opener open) {
    const std::string var = "DOOR_COM" + std::to_string(spec.com);
    if (spec.com < 1 || spec.com > MaxComPorts) return var + ": no such port";
    // Kept by a deferred port and called when its line cannot be opened, perhaps long after this
    // returns, so it captures this and a copy of var.
    auto tell = [this, var](const std::string& error) { Tell(var + ": " + error); };
    configured_[spec.com - 1] = true;
    isFossil_[spec.com - 1] = spec.fossil;
    if (spec.fossil) {
        // No UART: the port is the FOSSIL driver's.
        Fossil& fossil = machine.Get<Fossil>();
        if (line) fossil.AddPort(spec.com - 1, std::move(line), spec.speed);
        else fossil.AddPort(spec.com - 1, std::move(open), tell, spec.speed);
        return {};
    }
    // The port's own slot is searched too, so attaching it again at an overlapping base is
    // refused. Without this check the bus would silently drop the earlier UART's range.
    for (int i = 0; i < MaxComPorts; ++i) {
        if (uarts[i] && Overlaps(uarts[i]->base(), spec.base))
            return var + ": base " + Hex(spec.base) + " is already used by COM" + std::to_string(i + 1);
    }
    if (line)
        uarts[spec.com - 1] =
            std::make_unique<UartPort>(machine, std::move(line), spec.uart, spec.base, spec.irq, spec.speed);
    else
        uarts[spec.com - 1] =
            std::make_unique<UartPort>(machine, std::move(open), tell, spec.uart, spec.base, spec.irq, spec.speed);
    return {};
}

std::string ComPorts::Attach(const LineFactory& open) {
    Environment& env = machine.Get<Environment>();
    // Check every variable before any line is opened.
    std::vector<PortSpec> specs;
    // An unset or empty variable means no such port. The first bad one ends the call with nothing
    // attached.
    for (int com = 1; com <= MaxComPorts; ++com) {
        const std::string value = env.Get("DOOR_COM" + std::to_string(com));
        if (value.empty()) continue;
        std::string error;
        auto spec = ParsePortSpec(com, value, error);
        if (!spec) return error;
        specs.push_back(*spec);
    }
    // Each line is opened, and its caller waited for, only when the
    // program opens the port.
    for (const PortSpec& spec : specs) {
        Machine& m = machine;
        // The factory and the spec are copied into the closure because it runs after this function
        // has returned; the machine is held by reference and must outlive it.
        std::string error = Attach(spec, [open, spec, &m](std::string& why) { return open(spec, m, why); });
        if (!error.empty()) return error;
    }
    // Must follow the loop above, as it looks at uarts to see which addresses are free.
    WatchEmptyPorts();
    return {};
}

std::string ComPorts::WhyNoUart(int com) const {
    const std::string var = "DOOR_COM" + std::to_string(com);
    if (isFossil_[com - 1])
        return var + " is a FOSSIL port (\"fossil\"), but the door looks for a UART on COM" + std::to_string(com) +
               ": drop \"fossil\" from " + var + ", or start the door with FOSSIL as the comm type";
    return "COM" + std::to_string(com) + " has no line: set " + var + " (listen:HOST:PORT, fd:N or tty:PATH)";
}

// FOSSIL port numbers start at 0, so number 0 is COM1 and DOOR_COM1.
std::string ComPorts::WhyNoFossil(int number) const {
    const std::string var = "DOOR_COM" + std::to_string(number + 1);
    const std::string com = "COM" + std::to_string(number + 1);
    if (configured_[number])
        return var + " is a UART line, but the door asks the FOSSIL driver for " + com + ": add \"fossil\" to " +
               var + ", or start the door with a UART as the comm type";
    return com + " has no line: set " + var + " with the option \"fossil\" (such as " + var + "=fd:3,telnet,fossil)";
}

void ComPorts::WatchEmptyPorts() {
    Fossil& fossil = machine.Get<Fossil>();
    fossil.onUnservedPort = [this](int number) {
        // The range check comes first because it guards the array index. Each port is told about
        // once, however often the program asks.
        if (number < 0 || number >= MaxComPorts || fossilTold_[number]) return;
        fossilTold_[number] = true;
        Tell(WhyNoFossil(number));
    };
    for (int com = 1; com <= 4; ++com) {
        const uint16_t base = StandardResources[com - 1].base;
        bool taken = false;
        // Compared by address, not by COM number: COM5 placed at 3E8h keeps COM3's watcher away,
        // which would otherwise push that UART off the bus.
        for (const auto& u : uarts) taken |= u && Overlaps(u->base(), base);
        if (taken) continue;
        EmptyPort& e = empty_[com - 1];
        // The bus keeps the address of this array element, which stays put for the life of
        // ComPorts. Setting ports also marks the entry for unmapping in the destructor.
        e = EmptyPort{this, com, false};
        machine.bus().Map(
            base, 8, &e,
            [](void* self, uint16_t) {
                auto* p = static_cast<EmptyPort*>(self);
                if (!p->told) {
                    // Set on the first read, since detection usually reads many times. Writes are
                    // ignored without a message.
                    p->told = true;
                    p->ports->Tell(p->ports->WhyNoUart(p->com));
                }
                return uint8_t{0xFF};  // nothing there, as on an empty bus
            },
            [](void*, uint16_t, uint8_t) {});
    }
}

}  // namespace pc
