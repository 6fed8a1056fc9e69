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

std::string Hex(unsigned v) {
    char buf[8];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, 16);
    std::string s(buf, end);
    for (char& c : s) c = static_cast<char>(c >= 'a' ? c - 32 : c);
    return s + "h";
}

bool ParseHex(std::string_view s, uint32_t& out) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    else if (!s.empty() && (s.back() == 'h' || s.back() == 'H')) s.remove_suffix(1);
    return ParseNumber(s, out, 16);
}

bool Overlaps(uint16_t a, uint16_t b) { return a < b + 8 && b < a + 8; }

}  // namespace

std::optional<PortSpec> ParsePortSpec(int com, std::string_view value, std::string& error) {
    const std::string var = "DOOR_COM" + std::to_string(com);
    auto fail = [&](const std::string& why) {
        error = var + ": " + why;
        return std::nullopt;
    };
    PortSpec spec;
    spec.com = com;
    bool first = true, haveBase = false, haveIrq = false, haveUart = false;
    while (true) {
        const size_t comma = value.find(',');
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
            if (!ParseHex(item.substr(5), base) || base == 0 || base > 0xFFF8)
                return fail("base must be a hexadecimal port address from 1 to FFF8, not \"" +
                            std::string(item.substr(5)) + "\"");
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
    if (spec.fossil) {
        if (haveBase || haveIrq || haveUart) return fail("a fossil port has no UART: drop uart=, base= and irq=");
        return spec;
    }
    if (com <= 4) {
        if (!haveBase) spec.base = StandardResources[com - 1].base;
        if (!haveIrq) spec.irq = StandardResources[com - 1].irq;
    } else if (!haveBase || !haveIrq) {
        return fail("COM" + std::to_string(com) + " has no standard address: give base=HEX and irq=N");
    }
    return spec;
}

// --- one UART on the bus ------------------------------------------------------

UartPort::UartPort(Machine& m, std::unique_ptr<Line> line, UartType type, uint16_t base, int irq, uint32_t speed)
    : m_(m), line_(std::move(line)), uart_(type, *line_, [&m, irq](bool high) { m.pic().SetLine(irq, high); }),
      base_(base), irq_(irq) {
    using namespace uart;
    m_.bus().Map(
        base_, 8, this,
        [](void* self, uint16_t port) {
            auto* p = static_cast<UartPort*>(self);
            return p->uart_.Read(static_cast<uint8_t>(port - p->base_));
        },
        [](void* self, uint16_t port, uint8_t v) {
            auto* p = static_cast<UartPort*>(self);
            p->uart_.Write(static_cast<uint8_t>(port - p->base_), v);
        },
        [](void* self, uint16_t port, const uint8_t* data, size_t n) {
            auto* p = static_cast<UartPort*>(self);
            p->uart_.WriteString(static_cast<uint8_t>(port - p->base_), data, n);
        });
    const uint16_t divisor = static_cast<uint16_t>(BaseBitsPerSecond / (speed ? speed : BaseBitsPerSecond));
    uart_.Write(RegLcr, LcrDlab | 0x03);
    uart_.Write(RegData, static_cast<uint8_t>(divisor));
    uart_.Write(RegIer, static_cast<uint8_t>(divisor >> 8));
    uart_.Write(RegLcr, 0x03);
    uart_.Write(RegMcr, McrDtr | McrRts | McrOut2);
    m_.AddDevice(this);
}

UartPort::~UartPort() {
    m_.RemoveDevice(this);
    m_.bus().Unmap(base_, 8);
    m_.pic().SetLine(irq_, false);
}

void UartPort::Pump() {
    if (line_->Pump(uart_.ReceiveRoom()) || uart_.WantsService()) uart_.Service();
}

void UartPort::AddPollFds(std::vector<pollfd>& fds) { line_->AddPollFds(fds, uart_.ReceiveRoom()); }

int64_t UartPort::NextDeadlineMs() const { return line_->NextDeadlineMs(); }

// --- the machine's ports ------------------------------------------------------

ComPorts::ComPorts(Machine& m) : machine(m) {}

ComPorts::~ComPorts() {
    for (auto& u : uarts) u.reset();
}

std::string ComPorts::Attach(const PortSpec& spec, std::unique_ptr<Line> line) {
    const std::string var = "DOOR_COM" + std::to_string(spec.com);
    if (spec.com < 1 || spec.com > MaxComPorts) return var + ": no such port";
    if (spec.fossil) {
        // No UART: the port is the FOSSIL driver's.
        machine.Get<Fossil>().AddPort(spec.com - 1, std::move(line), spec.speed);
        return {};
    }
    for (int i = 0; i < MaxComPorts; ++i) {
        if (uarts[i] && Overlaps(uarts[i]->base(), spec.base))
            return var + ": base " + Hex(spec.base) + " is already used by COM" + std::to_string(i + 1);
    }
    uarts[spec.com - 1] =
        std::make_unique<UartPort>(machine, std::move(line), spec.uart, spec.base, spec.irq, spec.speed);
    return {};
}

std::string ComPorts::Attach(const LineFactory& open) {
    Environment& env = machine.Get<Environment>();
    // Check every variable before waiting for any caller.
    std::vector<PortSpec> specs;
    for (int com = 1; com <= MaxComPorts; ++com) {
        const std::string value = env.Get("DOOR_COM" + std::to_string(com));
        if (value.empty()) continue;
        std::string error;
        auto spec = ParsePortSpec(com, value, error);
        if (!spec) return error;
        specs.push_back(*spec);
    }
    for (const PortSpec& spec : specs) {
        std::string error;
        std::unique_ptr<Line> line = open(spec, machine, error);
        if (!line) return "DOOR_COM" + std::to_string(spec.com) + ": " + error;
        error = Attach(spec, std::move(line));
        if (!error.empty()) return error;
    }
    return {};
}

}  // namespace pc
