// Pacing on the test clock: bytes take the time the programmed frame and
// speed give them, both ways, and the idle wait sleeps until the next one.
#include "host/line_paced.h"

#include <gtest/gtest.h>

#include <string>

#include "host/line_factory.h"
#include "pc/fossil.h"
#include "line_peer.h"
#include "pc/machine.h"
#include "pc/memory_line.h"

namespace host {
namespace {

struct PacedLineTest : ::testing::Test {
    void Attach(uint32_t speed, uint8_t lcr) {
        auto memory = std::make_unique<pc::MemoryLine>();
        caller = memory.get();
        pc::PortSpec spec = Com1Spec();
        spec.speed = speed;
        ASSERT_EQ(m.Get<pc::ComPorts>().Attach(spec, std::make_unique<PacedLine>(std::move(memory), m.clock())), "");
        m.Out(0x3FB, lcr);
        uart.EnableFifo();
    }
    // COM1 on fd:N,telnet,paced over the pair's door end.
    bool AttachTelnet(TcpPair& pair, uint32_t speed) {
        pc::PortSpec spec = Com1Spec();
        spec.backend = "fd:" + std::to_string(pair.door);
        spec.telnet = spec.paced = true;
        spec.speed = speed;
        std::string error;
        auto line = OpenLine(spec, m, error);
        EXPECT_TRUE(line) << error;
        return line && m.Get<pc::ComPorts>().Attach(spec, std::move(line)).empty();
    }
    // Writes n bytes as a polled program does, giving its time slice away
    // while THR is full; returns the ms it took.
    int64_t Send(size_t n) {
        const int64_t start = m.NowMs();
        for (size_t i = 0; i < n; ++i) {
            while (!uart.CanWrite()) m.Idle(50);
            uart.Write(static_cast<uint8_t>(i));
        }
        while (!(uart.Lsr() & 0x40)) m.Idle(50);
        return m.NowMs() - start;
    }
    pc::Machine m{std::make_unique<pc::TestClock>(1'000'000)};
    PolledUart uart{m};
    pc::MemoryLine* caller = nullptr;
};

TEST_F(PacedLineTest, OutputTakesTheTimeOfItsFrames) {
    const struct {
        uint32_t speed;
        uint8_t lcr;
        size_t bytes;
        int64_t ms;
    } cases[] = {
        {115200, 0x03, 11520, 1000},  // 8N1: 10 bits
        {9600, 0x03, 960, 1000},
        {2400, 0x1E, 480, 2200},      // 7E2: 11 bits
        {38400, 0x0B, 3840, 1100},    // 8O1: 11 bits
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << t.speed << " LCR " << std::hex << int(t.lcr));
        m.Get<pc::ComPorts>().uarts[0].reset();
        Attach(t.speed, t.lcr);
        // A byte counts as sent once it has started: the last one's own time
        // is within the tolerance, with the ms the clock cannot resolve.
        const int64_t took = Send(t.bytes);
        EXPECT_NEAR(took, t.ms, t.ms / static_cast<double>(t.bytes) + 2);
        EXPECT_EQ(caller->TakeOutput().size(), t.bytes);
    }
}

TEST_F(PacedLineTest, ATelnetLineIsPacedOnTheWire) {
    // fd:N,telnet,paced at 2400 bit/s: each FFh is two bytes on the wire.
    TcpPair pair{TcpPair::Local{}};
    ASSERT_TRUE(AttachTelnet(pair, 2400));
    uart.EnableFifo();
    for (int i = 0; i < 10; ++i) m.Idle(50);  // the telnet offers go first
    const int64_t start = m.NowMs();
    for (int i = 0; i < 240; ++i) {
        while (!uart.CanWrite()) m.Idle(50);
        uart.Write(0xFF);
    }
    while (!(uart.Lsr() & 0x40)) m.Idle(50);
    EXPECT_NEAR(m.NowMs() - start, 2000, 10);
}

TEST_F(PacedLineTest, ATelnetCallerIsNeverLeftHeldByCtsAfterTheLineCaughtUp) {
    // A TCP caller on fd:N,telnet,paced at 9600 bit/s and a program that
    // heeds CTS, as the kit's driver does: a CR goes out as CR NUL, and a NUL the clock held
    // back holds CTS down until it goes. Once it has gone, CTS must be seen
    // to rise, or the program waits for ever.
    TcpPair pair;
    ASSERT_TRUE(AttachTelnet(pair, 9600));
    uart.SetMcr(0x0B);  // DTR, RTS, OUT2
    std::string wire;  // what the caller reads as it comes
    auto idle = [&](int ms) {
        m.Idle(ms);
        pair.PeerRead(wire);
    };
    for (int i = 0; i < 10; ++i) idle(50);  // the telnet offers go first
    wire.clear();
    std::string text;
    for (int i = 0; i < 20; ++i) text += "Line " + std::to_string(i) + " of a screen file\r\n";
    const int64_t start = m.NowMs();
    for (char c : text) {
        while (!(uart.Msr() & 0x10) || !uart.CanWrite()) {
            ASSERT_LT(m.NowMs() - start, 60'000) << "held after " << wire.size() << " bytes";
            idle(50);
        }
        uart.Write(static_cast<uint8_t>(c));
        // The program has nothing more for a moment after a line's CR.
        if (c == '\r') idle(1);
    }
    while (!(uart.Lsr() & 0x40)) idle(50);
    for (int i = 0; i < 10; ++i) idle(50);
    std::erase(wire, '\0');
    EXPECT_EQ(wire, text);
}

TEST_F(PacedLineTest, AnIdleLineSavesNoCreditForABurst) {
    Attach(115200, 0x03);
    for (int i = 0; i < 20; ++i) m.Idle(50);
    EXPECT_NEAR(Send(1152), 100, 2);
}

TEST_F(PacedLineTest, InputArrivesAtTheLineRate) {
    Attach(19200, 0x03);
    caller->Type(std::string(1920, 'k'));
    const int64_t start = m.NowMs();
    size_t got = 0;
    while (got < 1920 && m.NowMs() - start < 5000) {
        uint8_t b;
        while (uart.Read(b)) ++got;
        m.Idle(1);
    }
    EXPECT_EQ(got, 1920u);
    EXPECT_NEAR(m.NowMs() - start, 1000, 2);
}

TEST_F(PacedLineTest, TheIdleWaitSleepsUntilTheNextByteIsDue) {
    Attach(1200, 0x03);  // 120 bytes a second: one every 8.33 ms
    uart.Write('a');
    uart.Write('b');
    const int64_t start = m.NowMs();
    m.Idle(1000);
    EXPECT_LE(m.NowMs() - start, 9);
    EXPECT_EQ(caller->TakeOutput(), "ab");
    // With nothing held back there is no deadline: the wait is the caller's.
    const int64_t then = m.NowMs();
    m.Idle(1000);
    EXPECT_EQ(m.NowMs() - then, 1000);
}

// A caller's end that keeps what it was sent after the line is gone.
struct Keeper final : pc::Line {
    explicit Keeper(std::string& into) : got(into) {}
    size_t Receive(uint8_t*, size_t) override { return 0; }
    size_t Send(const uint8_t* data, size_t n) override {
        got.append(reinterpret_cast<const char*>(data), n);
        return n;
    }
    pc::ModemSignals Signals() const override { return {.dcd = true, .cts = true, .dsr = true}; }
    void SetControl(bool, bool) override {}
    std::string& got;
};

TEST(LastWords, WhatTheDoorSaidLastReachesTheCallerWhenTheProgramEnds) {
    // At 2400 bit/s the end of the sysop's countdown is still in the chip
    // or the driver's buffer when the program ends.
    const std::string last = "5 4 3 2 1 Poff!";
    for (const bool fossil : {false, true}) {
        SCOPED_TRACE(fossil ? "FOSSIL" : "UART");
        std::string got;
        {
            pc::Machine m{std::make_unique<pc::TestClock>(1'000'000)};
            pc::PortSpec spec = Com1Spec();
            spec.speed = 2400;
            spec.fossil = fossil;
            if (fossil) spec.base = spec.irq = 0;
            ASSERT_EQ(m.Get<pc::ComPorts>().Attach(
                          spec, std::make_unique<PacedLine>(std::make_unique<Keeper>(got), m.clock())),
                      "");
            if (fossil) {
                for (const char c : last) {
                    pc::Registers r;
                    r.setAh(0x0B);
                    r.setAl(static_cast<uint8_t>(c));
                    m.Intr(0x14, r);
                }
            } else {
                PolledUart uart{m};
                uart.EnableFifo();
                for (const char c : last) uart.Write(static_cast<uint8_t>(c));
            }
        }
        EXPECT_EQ(got, last);
    }
}

}  // namespace
}  // namespace host
