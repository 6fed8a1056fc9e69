// The UART on the machine's bus: the COM ports the environment names, the
// interrupt through the PIC, and a driver's interrupt routine in the loop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/com_ports.h"
#include "pc/environment.h"
#include "pc/fossil.h"
#include "pc/memory_line.h"

namespace pc {
namespace {

using namespace uart;

// Each row gives a port number, its variable's value and the expected parts. Options left out fall
// back to a 16550A at 115200 with the standard address and IRQ of COM1 to COM4. Addresses are
// hexadecimal with or without 0x or a trailing h, while irq=10 is decimal. A FOSSIL port has no
// UART, so its base and IRQ stay 0.
TEST(ComPortSpec, GoodValuesGiveTheirResources) {
    const struct {
        int com;
        const char* value;
        const char* backend;
        UartType uart;
        uint16_t base;
        int irq;
        bool telnet, paced, fossil;
        uint32_t speed;
    } cases[] = {
        {1, "listen:127.0.0.1:2323", "listen:127.0.0.1:2323", UartType::U16550A, 0x3F8, 4, false, false, false, 115200},
        {2, "fd:3,telnet", "fd:3", UartType::U16550A, 0x2F8, 3, true, false, false, 115200},
        {3, "tty:/dev/ttyS0,uart=16450", "tty:/dev/ttyS0", UartType::U16450, 0x3E8, 4, false, false, false, 115200},
        {4, "fd:0,paced,uart=8250B,speed=2400", "fd:0", UartType::U8250B, 0x2E8, 3, false, true, false, 2400},
        {4, "fd:0,base=2e8h,irq=5", "fd:0", UartType::U16550A, 0x2E8, 5, false, false, false, 115200},
        {5, "listen::2323,base=0x4220,irq=10,uart=16550", "listen::2323", UartType::U16550, 0x4220, 10, false, false,
         false, 115200},
        {6, "fd:4,fossil", "fd:4", UartType::U16550A, 0, 0, false, false, true, 115200},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.value);
        std::string error;
        const auto spec = ParsePortSpec(t.com, t.value, error);
        // Stops here when parsing fails, since the checks below dereference the result.
        ASSERT_TRUE(spec) << error;
        EXPECT_EQ(spec->backend, t.backend);
        EXPECT_EQ(spec->uart, t.uart);
        EXPECT_EQ(spec->base, t.base);
        EXPECT_EQ(spec->irq, t.irq);
        EXPECT_EQ(spec->telnet, t.telnet);
        EXPECT_EQ(spec->paced, t.paced);
        EXPECT_EQ(spec->fossil, t.fossil);
        EXPECT_EQ(spec->speed, t.speed);
    }
}

// The whole message is compared, so a change of wording must be made here too. Among the reasons:
// a base of A0h would cover A0h to A7h, where the slave interrupt controller sits; 115200 / 1000
// is not a whole divisor; and a trailing comma counts as an empty option.
TEST(ComPortSpec, BadValuesSayWhatIsWrong) {
    const struct {
        int com;
        const char* value;
        const char* message;
    } cases[] = {
        {1, "serial:/dev/ttyS0", "DOOR_COM1: \"serial:/dev/ttyS0\" is not a line (listen:HOST:PORT, fd:N or tty:PATH)"},
        {2, "fd:3,uart=16551", "DOOR_COM2: unknown UART type \"16551\" (8250B, 16450, 16550 or 16550A)"},
        {1, "fd:3,base=xyz", "DOOR_COM1: base must be a hexadecimal port address from 1 to FFF8, not \"xyz\""},
        {1, "fd:3,base=A0", "DOOR_COM1: base A0h would cover the interrupt controller's ports"},
        {1, "fd:3,irq=2", "DOOR_COM1: irq must be a number from 3 to 15, not \"2\""},
        {1, "fd:3,irq=", "DOOR_COM1: irq must be a number from 3 to 15, not \"\""},
        {1, "fd:3,speed=1000", "DOOR_COM1: speed must divide 115200 (such as 2400, 9600, 38400 or 115200), not \"1000\""},
        {1, "fd:3,fast", "DOOR_COM1: unknown option \"fast\" (telnet, paced, fossil, uart=TYPE, base=HEX, irq=N, speed=BPS)"},
        {1, "fd:3,", "DOOR_COM1: unknown option \"\" (telnet, paced, fossil, uart=TYPE, base=HEX, irq=N, speed=BPS)"},
        {5, "fd:3,irq=5", "DOOR_COM5: COM5 has no standard address: give base=HEX and irq=N"},
        {7, "fd:3,fossil,irq=5", "DOOR_COM7: a fossil port has no UART: drop uart=, base= and irq="},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.value);
        std::string error;
        EXPECT_FALSE(ParsePortSpec(t.com, t.value, error));
        EXPECT_EQ(error, t.message);
    }
}

// Gives each test a machine with no ports attached until the test asks for them.
struct ComPortTest : ::testing::Test {
    // COM1 at 3F8h on IRQ 4 over an in-memory line.
    MemoryLine& AttachCom1(UartType type = UartType::U16550A, uint32_t speed = 115200) {
        auto owned = std::make_unique<MemoryLine>();
        // Taken before ownership moves to the machine's ports, so the test can still drive the far
        // end of the line.
        MemoryLine& line = *owned;
        PortSpec spec;
        spec.base = 0x3F8;
        spec.irq = 4;
        spec.uart = type;
        spec.speed = speed;
        // An empty string means success; otherwise it is the message for the user.
        EXPECT_EQ(m.Get<ComPorts>().Attach(spec, std::move(owned)), "");
        return line;
    }
    Machine m{std::make_unique<TestClock>()};
};

TEST_F(ComPortTest, AnUnnamedPortFloats) {
    AttachCom1();
    EXPECT_NE(m.In(0x3FD), 0xFF);
    // COM2's whole range of eight registers must read as if nothing were there.
    for (uint16_t p = 0x2F8; p < 0x300; ++p) EXPECT_EQ(m.In(p), 0xFF) << std::hex << p;
}

TEST_F(ComPortTest, ThePortStartsAsTheHostLeftIt) {
    MemoryLine& line = AttachCom1(UartType::U16550A, 2400);
    // Eight data bits, no parity and one stop bit.
    EXPECT_EQ(m.In(0x3FB), 0x03);
    // OUT2 matters as well as DTR and RTS: on a PC it gates the UART's interrupt onto the bus.
    EXPECT_EQ(m.In(0x3FC), McrDtr | McrRts | McrOut2);
    EXPECT_EQ(m.In(0x3F9), 0);
    // Bit 7 turns the first two registers into the divisor latch. The divisor is 115200 / 2400 =
    // 48.
    m.Out(0x3FB, 0x83);
    EXPECT_EQ(m.In(0x3F8) | (m.In(0x3F9) << 8), 48);
    // Clears bit 7 again, so 3F8h and 3F9h go back to being the data and interrupt enable
    // registers.
    m.Out(0x3FB, 0x03);
    EXPECT_TRUE(line.dtr());
    EXPECT_TRUE(line.rts());
    EXPECT_EQ(line.params().bitsPerSecond, 2400u);
}

TEST_F(ComPortTest, PortsFromTheEnvironment) {
    Environment& env = m.Get<Environment>();
    // Starts from an empty environment, so no other DOOR_COM variable can add a port.
    env.entries.clear();
    env.Set("DOOR_COM2", "fd:7,uart=16450");
    env.Set("DOOR_COM4", "fd:8,base=2E8,irq=5");
    std::vector<std::string> opened;
    // This callback runs later, at the first access to a port, not inside Attach. What it captures
    // by reference must still be alive then.
    const std::string error = m.Get<ComPorts>().Attach([&](const PortSpec& spec, Machine&, std::string&) {
        opened.push_back(spec.backend);
        return std::make_unique<MemoryLine>();
    });
    EXPECT_EQ(error, "");
    ComPorts& ports = m.Get<ComPorts>();
    EXPECT_EQ(ports.uart(1), nullptr);
    ASSERT_NE(ports.uart(2), nullptr);
    EXPECT_EQ(ports.uart(2)->uart().type(), UartType::U16450);
    ASSERT_NE(ports.uart(4), nullptr);
    EXPECT_EQ(ports.uart(4)->irq(), 5);
    // Each line is opened when the program first reaches its port.
    EXPECT_EQ(opened, std::vector<std::string>{});
    // 2FFh is register 7 of COM2. Even a plain read opens the line, and only that port's line.
    EXPECT_EQ(m.In(0x2FF), 0x00);  // the 16450's scratch register
    EXPECT_EQ(opened, std::vector<std::string>{"fd:7"});
    // A write opens a line too: 2ECh is COM4's modem control register, and 0Bh sets DTR, RTS and
    // OUT2.
    m.Out(0x2EC, 0x0B);
    EXPECT_EQ(opened, (std::vector<std::string>{"fd:7", "fd:8"}));
}

// COM1 is valid and comes first, yet its line must stay closed, because every variable is checked
// before anything is opened.
TEST_F(ComPortTest, AnyBadVariableStopsBeforeAnyLineIsOpened) {
    Environment& env = m.Get<Environment>();
    env.entries.clear();
    env.Set("DOOR_COM1", "fd:7");
    env.Set("DOOR_COM3", "fd:8,uart=z80");
    int opened = 0;
    const std::string error = m.Get<ComPorts>().Attach([&](const PortSpec&, Machine&, std::string&) {
        ++opened;
        return std::make_unique<MemoryLine>();
    });
    EXPECT_EQ(error, "DOOR_COM3: unknown UART type \"z80\" (8250B, 16450, 16550 or 16550A)");
    EXPECT_EQ(opened, 0);
}

TEST_F(ComPortTest, ALineThatCannotBeOpenedIsReported) {
    Environment& env = m.Get<Environment>();
    env.entries.clear();
    env.Set("DOOR_COM1", "tty:/nowhere");
    std::vector<std::string> told;
    m.Get<ComPorts>().report = [&](const std::string& message) { told.push_back(message); };
    const std::string error = m.Get<ComPorts>().Attach([&](const PortSpec&, Machine&, std::string& why) {
        // The callback reports failure by returning no line and leaving the reason in why.
        why = "cannot open /nowhere: No such file or directory";
        return std::unique_ptr<Line>();
    });
    // Attach still succeeds, because the line has not been tried yet.
    EXPECT_EQ(error, "");
    // When the program opens the port it finds no UART there, and why is told once.
    EXPECT_EQ(m.In(0x3F9), 0xFF);
    // The second access finds the port just as empty but adds no second message.
    EXPECT_EQ(m.In(0x3FC), 0xFF);
    EXPECT_EQ(told, std::vector<std::string>{"DOOR_COM1: cannot open /nowhere: No such file or directory"});
}

// COM1 and COM4 have no variable, COM2 is a FOSSIL port and COM3 a UART line. Each case looks for
// a port in the wrong way and must get one message naming the variable to change.
TEST_F(ComPortTest, APortTheProgramLooksForElsewhereSaysWhatToSet) {
    Environment& env = m.Get<Environment>();
    env.entries.clear();
    env.Set("DOOR_COM2", "fd:7,fossil");
    env.Set("DOOR_COM3", "fd:8");
    std::vector<std::string> told;
    ComPorts& ports = m.Get<ComPorts>();
    ports.report = [&](const std::string& message) { told.push_back(message); };
    int opened = 0;
    ASSERT_EQ(ports.Attach([&](const PortSpec&, Machine&, std::string&) {
        ++opened;
        return std::make_unique<MemoryLine>();
    }), "");
    // Asks the FOSSIL driver to initialise a port through INT 14h, function 04h. Ports count from
    // 0 in DX, so 2 means COM3. A driver that accepts the port answers with its signature in AX.
    const auto initialise = [&](uint16_t port) {
        Registers r;
        r.setAh(0x04);
        r.dx = port;
        m.Intr(0x14, r);
        return r.ax;
    };
    const struct {
        const char* what;
        std::function<void()> look;
        std::string told;
    } cases[] = {
        {"a UART on a port with no line", [&] { m.In(0x3F9); },
         "COM1 has no line: set DOOR_COM1 (listen:HOST:PORT, fd:N or tty:PATH)"},
        {"a UART on a FOSSIL port", [&] { m.In(0x2F9); },
         "DOOR_COM2 is a FOSSIL port (\"fossil\"), but the door looks for a UART on COM2: drop \"fossil\" from "
         "DOOR_COM2, or start the door with FOSSIL as the comm type"},
        {"a FOSSIL on a UART line", [&] { EXPECT_NE(initialise(2), FossilSignature); },
         "DOOR_COM3 is a UART line, but the door asks the FOSSIL driver for COM3: add \"fossil\" to DOOR_COM3, or "
         "start the door with a UART as the comm type"},
        {"a FOSSIL on a port with no line", [&] { EXPECT_NE(initialise(3), FossilSignature); },
         "COM4 has no line: set DOOR_COM4 with the option \"fossil\" (such as DOOR_COM4=fd:3,telnet,fossil)"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        // Emptied for each case, so the comparison covers both looks of this case alone.
        told.clear();
        t.look();
        t.look();  // told once
        EXPECT_EQ(told, std::vector<std::string>{t.told});
    }
    EXPECT_EQ(opened, 0);  // and no line was opened for any of it
}

TEST_F(ComPortTest, TwoPortsCannotShareAnAddress) {
    AttachCom1();
    PortSpec spec;
    spec.com = 3;
    // Lies inside COM1's 3F8h to 3FFh without equalling its base, so the check must compare ranges
    // and not just first addresses.
    spec.base = 0x3FC;
    spec.irq = 4;
    EXPECT_EQ(m.Get<ComPorts>().Attach(spec, std::make_unique<MemoryLine>()),
              "DOOR_COM3: base 3FCh is already used by COM1");
}

// A small interrupt-driven driver: the receive path of a kit's interrupt
// routine, with a modem-status count and the end of interrupt.
struct Isr {
    std::string received;
    // Counts modem-status interrupts that find carrier down, not every change of a signal.
    int modemChanges = 0;
    int calls = 0;
};

TEST_F(ComPortTest, AnInterruptRoutineReceivesTheCallersBytesAndSeesCarrierLoss) {
    MemoryLine& line = AttachCom1();
    Isr isr;
    // Vector 0Ch is IRQ 4. The routine uses isr by reference, so isr must live as long as
    // interrupts can arrive.
    m.SetIntVec(0x0C, [&](Registers&) {
        ++isr.calls;
        // Bit 0 set means no cause is left. The loop has to run until then: the controller is
        // edge-triggered, so a cause left pending would hold the line high and no new edge would
        // follow.
        for (uint8_t iir = m.In(0x3FA); !(iir & 1); iir = m.In(0x3FA)) {
            switch (iir & 0x06) {
                // The mask drops bit 3, so this case takes both a FIFO at its trigger level (04h)
                // and the timeout for a few leftover bytes (0Ch).
                case 0x04:
                    while (m.In(0x3FD) & LsrDataReady) isr.received += static_cast<char>(m.In(0x3F8));
                    break;
                case 0x00:
                    // Reading the modem status register also clears this cause, so the loop can
                    // end.
                    if (!(m.In(0x3FE) & MsrDcd)) ++isr.modemChanges;
                    break;
                // The value is not needed; the read itself clears the line-status cause.
                case 0x06: m.In(0x3FD); break;
                default: break;
            }
        }
        // Sent after the chip is drained; until then the controller holds back further requests on
        // this level.
        m.Out(0x20, 0x20);
    });
    // Interrupts stay off while the chip and the mask are set up, so the routine cannot run
    // against a half-programmed port.
    const bool flag = m.DisableInterrupts();
    // Asks for an interrupt at eight waiting bytes. The 300 bytes below end with a remainder of
    // four, which needs the timeout.
    m.Out(0x3FA, FcrEnable | FcrTrigger8);
    m.Out(0x3F9, IerReceived | IerLineStatus | IerModemStatus);
    m.Out(0x21, m.In(0x21) & ~0x10);
    m.RestoreInterrupts(flag);

    std::string sent;
    // The characters run from '0' to 'z' and repeat every 75, so a lost or swapped byte shows in
    // the comparison.
    for (int i = 0; i < 300; ++i) sent += static_cast<char>('0' + i % 75);
    line.Type(sent);
    // Idling moves the bytes along and lets the interrupts in. The limit of 100 passes makes a
    // stalled line fail the test instead of hanging it.
    for (int i = 0; i < 100 && isr.received.size() < sent.size(); ++i) m.Idle(10);
    EXPECT_EQ(isr.received, sent);
    // The FIFO holds 16 bytes; 300 / 16 rounds down to 18 calls.
    EXPECT_GE(isr.calls, 300 / 16);

    line.signals.dcd = false;
    m.Idle(10);
    EXPECT_EQ(isr.modemChanges, 1);
}

TEST_F(ComPortTest, AMaskedIrqWaitsAtThePic) {
    MemoryLine& line = AttachCom1(UartType::U16450);
    int calls = 0;
    m.SetIntVec(0x0C, [&](Registers&) {
        ++calls;
        // Takes the byte, which clears the chip's request.
        m.In(0x3F8);
        m.Out(0x20, 0x20);
    });
    m.Out(0x3F9, IerReceived);
    line.Type("a");
    // Lets the byte arrive without time passing. The chip raises its request, but IRQ 4 is still
    // masked at the controller.
    m.Idle(0);
    EXPECT_EQ(calls, 0);
    m.Out(0x21, m.In(0x21) & ~0x10);  // unmasking delivers the latched request
    EXPECT_EQ(calls, 1);
}

TEST_F(ComPortTest, ThePortIsGoneWithItsMachine) {
    {
        // A second machine beside the fixture's own; the port attached to it must end with this
        // scope.
        Machine other{std::make_unique<TestClock>()};
        PortSpec spec;
        spec.base = 0x3F8;
        spec.irq = 4;
        other.Get<ComPorts>().Attach(spec, std::make_unique<MemoryLine>());
        EXPECT_NE(other.In(0x3FD), 0xFF);
    }
    // The fixture's machine never had the port, so nothing may have leaked across through shared
    // state.
    EXPECT_EQ(m.In(0x3FD), 0xFF);
}

}  // namespace
}  // namespace pc
