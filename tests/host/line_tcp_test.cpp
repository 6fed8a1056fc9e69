// A TCP caller on a real socket behind the UART: bulk data both ways, a
// flood while the door reads nothing, and the caller going away.
#include <netinet/tcp.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/line_fd.h"
#include "line_peer.h"
#include "pc/machine.h"

namespace host {
namespace {

// COM1 on the door's end of a TCP connection (or of a local socket pair).
struct SocketLine {
    explicit SocketLine(bool local = false) : pair(local ? TcpPair(TcpPair::Local{}) : TcpPair()) {
        auto line = std::make_unique<FdLine>(pair.door, m.clock());
        fd = line.get();
        EXPECT_EQ(m.Get<pc::ComPorts>().Attach(Com1Spec(), std::move(line)), "");
        uart.EnableFifo();
    }
    pc::Machine m{std::make_unique<pc::TestClock>()};
    TcpPair pair;
    FdLine* fd = nullptr;
    PolledUart uart{m};
};

struct TcpLineTest : ::testing::Test, SocketLine {};

TEST_F(TcpLineTest, AMegabyteEachWayArrivesByteForByte) {
    const std::string toCaller = Pattern(1 << 20, 1), fromCaller = Pattern(1 << 20, 2);
    std::string gotByCaller, gotByDoor;
    size_t sent = 0, peerSent = 0;
    // An interrupt routine that empties the receive FIFO and refills the
    // transmit FIFO, as a driver's does.
    m.SetIntVec(0x0C, [&](pc::Registers&) {
        for (uint8_t iir = m.In(0x3FA); !(iir & 1); iir = m.In(0x3FA)) {
            if ((iir & 0x06) == 0x04) {
                uint8_t b;
                while (uart.Read(b)) gotByDoor += static_cast<char>(b);
            } else if ((iir & 0x06) == 0x02) {
                for (int i = 0; i < 16 && sent < toCaller.size(); ++i) uart.Write(static_cast<uint8_t>(toCaller[sent++]));
                if (sent == toCaller.size()) m.Out(0x3F9, 0x01);
            }
        }
        m.Out(0x20, 0x20);
    });
    const bool flag = m.DisableInterrupts();
    m.Out(0x3F9, 0x03);
    m.Out(0x21, m.In(0x21) & ~0x10);
    m.RestoreInterrupts(flag);
    for (long round = 0; round < 10'000'000; ++round) {
        if (peerSent < fromCaller.size())
            peerSent += pair.PeerWrite(fromCaller.data() + peerSent, std::min<size_t>(65536, fromCaller.size() - peerSent));
        pair.PeerRead(gotByCaller);
        if (gotByCaller.size() == toCaller.size() && gotByDoor.size() == fromCaller.size()) break;
        m.Idle(0);
    }
    ASSERT_EQ(gotByCaller.size(), toCaller.size());
    ASSERT_EQ(gotByDoor.size(), fromCaller.size());
    EXPECT_TRUE(gotByCaller == toCaller);
    EXPECT_TRUE(gotByDoor == fromCaller);
}

TEST_F(TcpLineTest, AFloodWaitsInTheKernelWhileTheDoorReadsNothing) {
    // A small send buffer on the caller's side keeps the kernel's share of
    // the flood small too, so a line that kept reading would show.
    const int small = 64 * 1024;
    ::setsockopt(pair.peer, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const std::string flood = Pattern(10 << 20, 3);
    size_t written = 0;
    for (int round = 0; round < 100; ++round) {
        written += pair.PeerWrite(flood.data() + written, flood.size() - written);
        for (int i = 0; i < 1000; ++i) m.Idle(0);
    }
    // The UART's FIFO and the line's small input buffer are all we took.
    EXPECT_LT(written, size_t{4} << 20);
    const size_t stalled = written;
    for (int i = 0; i < 10000; ++i) m.Idle(0);
    EXPECT_EQ(written + pair.PeerWrite(flood.data() + written, flood.size() - written), stalled);

    // The door starts reading: the flood arrives from its first byte, in
    // order, and the caller can write again.
    std::string got;
    const size_t check = 256 * 1024;
    for (long round = 0; round < 10'000'000 && got.size() < check; ++round) {
        uint8_t b;
        while (got.size() < check && uart.Read(b)) got += static_cast<char>(b);
    }
    ASSERT_EQ(got.size(), check);
    EXPECT_TRUE(got == flood.substr(0, check));
    EXPECT_GT(pair.PeerWrite(flood.data() + written, flood.size() - written), 0u);
}

TEST_F(TcpLineTest, TheCallerClosingDropsCarrier) {
    m.Out(0x3F9, 0);
    uart.Msr();
    ASSERT_TRUE(uart.Msr() & 0x80);
    pair.PeerWrite("bye", 3);
    pair.ClosePeer();
    std::string got;
    for (int i = 0; i < 100000 && (uart.Msr() & 0x80); ++i) {
        uint8_t b;
        while (uart.Read(b)) got += static_cast<char>(b);
        m.Idle(0);
    }
    uint8_t b;
    while (uart.Read(b)) got += static_cast<char>(b);
    EXPECT_EQ(got, "bye");  // what was sent before hanging up still arrives
    EXPECT_FALSE(uart.Msr() & 0x80);
    EXPECT_FALSE(fd->connected());
}

TEST_F(TcpLineTest, ACallerWhoVanishesMidWriteDropsCarrierAndNothingBlocks) {
    const std::string screen = Pattern(1 << 20, 4);
    size_t sent = 0;
    bool closed = false;
    for (long round = 0; round < 10'000'000 && sent < screen.size(); ++round) {
        if (uart.CanWrite()) {
            for (int i = 0; i < 16 && sent < screen.size(); ++i) uart.Write(static_cast<uint8_t>(screen[sent++]));
        }
        if (!closed && sent > 10'000) {
            // Unread data makes the close a reset. (The line lets the
            // kernel hold only a few KB for a caller who does not read.)
            pair.ClosePeer();
            closed = true;
        }
        m.Idle(0);
    }
    EXPECT_EQ(sent, screen.size());
    for (int i = 0; i < 100 && fd->connected(); ++i) m.Idle(0);
    EXPECT_FALSE(uart.Msr() & 0x80);
    EXPECT_TRUE(uart.Lsr() & 0x40);  // the transmitter empties into nowhere
}

TEST_F(TcpLineTest, DtrHeldLowHangsUpAndABriefDropDoesNot) {
    uart.SetMcr(0x08);  // DTR and RTS down
    uart.SetMcr(0x0B);
    for (int i = 0; i < 5; ++i) m.Idle(100);
    EXPECT_TRUE(fd->connected());
    EXPECT_TRUE(uart.Msr() & 0x80);

    const int64_t start = m.NowMs();
    uart.SetMcr(0x08);
    while (fd->connected() && m.NowMs() - start < 1000) m.Idle(1000);
    EXPECT_FALSE(fd->connected());
    EXPECT_EQ(m.NowMs() - start, pc::DtrHangUpMs);  // the idle wait slept exactly until then
    std::string got;
    EXPECT_FALSE(pair.PeerRead(got));  // the caller sees the connection end
}

TEST_F(TcpLineTest, OutputLeavesWithoutDelayedAcknowledgements) {
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    // The line owns the door's end; its number is still the one accepted.
    ASSERT_EQ(::getsockopt(pair.door, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0);
}

TEST_F(TcpLineTest, BatchedOutputIsWrittenOnceTheProgramStopsWriting) {
    uart.Write('h');
    uart.Write('i');
    std::string got;
    pair.PeerRead(got);
    EXPECT_EQ(got, "");  // still batched: no system call per byte
    for (unsigned i = 0; i < FdLine::QuietPumps + 1; ++i) m.SafePoint();
    for (int i = 0; i < 1000 && got.size() < 2; ++i) pair.PeerRead(got);
    EXPECT_EQ(got, "hi");
}

// What the door sets on a handed-over socket to be woken when held output
// may resume: a TCP socket's not-sent mark, a local socket's send buffer.
struct HandOverCase {
    const char* name;
    bool local;
    int level, option;
    friend void PrintTo(const HandOverCase& c, std::ostream* os) { *os << c.name; }
};

struct SocketHandOver : ::testing::TestWithParam<HandOverCase> {};

TEST_P(SocketHandOver, TheHostGetsItsSocketBackAsItWas) {
    // A host that goes on writing to its caller after the door must not be
    // held to the door's bound.
    pc::TestClock clock;
    TcpPair pair = GetParam().local ? TcpPair(TcpPair::Local{}) : TcpPair();
    const int host = ::dup(pair.door);
    auto option = [&] {
        int v = 0;
        socklen_t len = sizeof v;
        EXPECT_EQ(::getsockopt(host, GetParam().level, GetParam().option, &v, &len), 0);
        return v;
    };
    const int before = option();
    {
        FdLine line(pair.door, clock);
        EXPECT_NE(option(), before);
    }
    EXPECT_EQ(option(), before);
    ::close(host);
}

INSTANTIATE_TEST_SUITE_P(Sockets, SocketHandOver,
                         ::testing::Values(HandOverCase{"TcpNotSentMark", false, IPPROTO_TCP, TCP_NOTSENT_LOWAT},
                                           HandOverCase{"LocalSendBuffer", true, SOL_SOCKET, SO_SNDBUF}),
                         [](const ::testing::TestParamInfo<HandOverCase>& p) { return std::string(p.param.name); });

// The same on a TCP socket and on a gateway's local socket.
struct QueueCase {
    const char* name;
    bool local;
    friend void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }
};

struct KernelQueueTest : ::testing::TestWithParam<QueueCase>, SocketLine {
    KernelQueueTest() : SocketLine(GetParam().local) {}
};

TEST_P(KernelQueueTest, ACallerWhoTakesNothingLeavesTheRestInTheUartNotInTheKernel) {
    // The caller reads nothing: a line that emptied the UART into the
    // kernel's send queue would take megabytes (a local socket some 200
    // KB), which no purge of the port's output could call back.
    const std::string screen = Pattern(1 << 20, 5);
    size_t sent = 0;
    for (int round = 0; round < 20000; ++round) {
        while (sent < screen.size() && uart.CanWrite()) uart.Write(static_cast<uint8_t>(screen[sent++]));
        m.Idle(1);
    }
    // What the caller's own receive buffer took, and a few KB more; a
    // local socket has no receive buffer of its own.
    EXPECT_LT(sent, GetParam().local ? FdLine::MaxInFlight + 4096 : size_t{256} << 10);
    EXPECT_LE(fd->kernelQueued(), FdLine::MaxInFlight);
    EXPECT_FALSE(uart.Msr() & 0x10);  // CTS down: the port holds the rest
    // Once the caller reads, the rest follows byte for byte.
    std::string got;
    for (long round = 0; round < 10'000'000 && got.size() < screen.size(); ++round) {
        while (sent < screen.size() && uart.CanWrite()) uart.Write(static_cast<uint8_t>(screen[sent++]));
        pair.PeerRead(got);
        m.Idle(0);
    }
    EXPECT_TRUE(got == screen);
}

TEST_P(KernelQueueTest, AHeldDoorIsWokenByTheKernelWhenTheCallerHasTakenHalf) {
    // A fast caller takes the bound in a fraction of a millisecond: a door
    // held back must sleep in the kernel until the queue has drained, not
    // on a timer of whole milliseconds that leaves the caller idle.
    const std::string screen = Pattern(4 << 20, 7);
    size_t sent = 0;
    for (int round = 0; round < 20000 && (uart.Msr() & 0x10); ++round) {
        while (sent < screen.size() && uart.CanWrite()) uart.Write(static_cast<uint8_t>(screen[sent++]));
        m.Idle(1);
    }
    ASSERT_FALSE(uart.Msr() & 0x10);  // held
    std::vector<pollfd> fds;
    fd->AddPollFds(fds, 16);
    ASSERT_EQ(fds.size(), 1u);
    ASSERT_TRUE(fds[0].events & POLLOUT);
    EXPECT_EQ(::poll(fds.data(), 1, 0), 0);  // no wake-up while the caller takes nothing
    std::string got;
    for (int i = 0; i < 1000; ++i) pair.PeerRead(got);  // all the kernel holds
    fds[0].revents = 0;
    EXPECT_EQ(::poll(fds.data(), 1, 5000), 1);
    EXPECT_TRUE(fds[0].revents & POLLOUT);
}

TEST_P(KernelQueueTest, BeforeItsRateIsMeasuredAFastCallersBoundOnlyGrows) {
    // A new call has no rate yet. Cutting the bound to its least at the
    // first look held a fast caller to a KB or two at a time for the
    // whole first sample (a loopback rz: most of a 16 MB send, in writes
    // of 4 KB); the bound grows instead each time the caller has taken
    // all of it.
    const std::string screen = Pattern(1 << 20, 9);
    size_t sent = 0, least = FdLine::MaxInFlight, lastLimit = fd->inFlightLimit();
    bool shrank = false;
    std::string got;
    auto look = [&] {
        shrank |= fd->inFlightLimit() < lastLimit;
        lastLimit = fd->inFlightLimit();
        least = std::min(least, lastLimit);
    };
    for (int round = 0; round < 100000 && got.size() < screen.size(); ++round) {
        // After each byte: on TCP loopback a cut bound doubles back within
        // one round.
        while (sent < screen.size() && uart.CanWrite()) {
            uart.Write(static_cast<uint8_t>(screen[sent++]));
            look();
        }
        pair.PeerRead(got);
        m.Idle(0);  // the test clock stands still: no sample ends
        look();
    }
    EXPECT_TRUE(got == screen);
    EXPECT_FALSE(shrank) << "down to " << least;
    EXPECT_EQ(fd->inFlightLimit(), FdLine::MaxInFlight);
}

TEST(LocalSocketLine, ASlowCallersBoundFollowsItsRate) {
    // A gateway whose caller takes 100 bytes a millisecond: once the rate
    // is measured the kernel is handed about what that caller takes in
    // the bound's time, not several times more than a purge can call back.
    SocketLine line(true);
    constexpr size_t PerMs = 100, ForRate = PerMs * FdLine::InFlightMs;
    const std::string screen = Pattern(400'000, 11);
    size_t sent = 0, most = 0;
    std::string got;
    for (int ms = 0; ms < 3000; ++ms) {
        while (sent < screen.size() && line.uart.CanWrite()) line.uart.Write(static_cast<uint8_t>(screen[sent++]));
        line.m.Idle(1);
        char buf[PerMs];
        const ssize_t n = ::recv(line.pair.peer, buf, sizeof buf, 0);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        if (ms >= 1000) most = std::max(most, line.fd->inFlightLimit());
    }
    EXPECT_EQ(got, screen.substr(0, got.size()));
    EXPECT_GT(most, ForRate / 2);
    EXPECT_LE(most, 2 * ForRate);
}

INSTANTIATE_TEST_SUITE_P(Sockets, KernelQueueTest,
                         ::testing::Values(QueueCase{"Tcp", false}, QueueCase{"LocalSocket", true}),
                         [](const ::testing::TestParamInfo<QueueCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace host
