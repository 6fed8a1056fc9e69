// The UART driver with a real TCP caller: a megabyte each way through the
// rings, the interrupt routine and RTS/CTS flow control, byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/port_layer.h"
#include "comm/uart_driver.h"
#include "host/line_fd.h"
#include "host/line_peer.h"

namespace comm {
namespace {

// Both ends run in this one thread: each round offers bytes to the driver, drains its input, moves
// the peer's bytes, then idles the machine.
TEST(UartOverTcp, AMegabyteEachWayArrivesByteForByte) {
    pc::Machine m{std::make_unique<pc::TestClock>()};
    host::TcpPair pair;
    ASSERT_EQ(m.Get<pc::ComPorts>().Attach(host::Com1Spec(), std::make_unique<host::FdLine>(pair.door, m.clock())), "");
    SerialStartUp();
    UartStartUp();
    ComPort* port = nullptr;
    AttachPort(port, 0, 5000, 5000);
    ASSERT_EQ(GetCommStatus(), 0);
    EnableHardwareFlow(port, 4000, 500, PaceWithRts | SendOnCts);
    ASSERT_TRUE(CarrierPresent(port));

    const std::string toCaller = host::Pattern(1 << 20, 1), fromCaller = host::Pattern(1 << 20, 2);
    std::string gotByCaller, gotByDoor;
    size_t sent = 0, peerSent = 0;
    // The round limit turns a stalled transfer into a failed size check below rather than an
    // endless loop.
    for (long round = 0; round < 5'000'000; ++round) {
        if (sent < toCaller.size()) {
            // Asking for no more than the free output space also keeps the count within the 16-bit
            // argument. Progress follows `written`, so a short write resumes at the first byte not
            // taken.
            const size_t want = std::min<size_t>(OutputFree(port), toCaller.size() - sent);
            uint16_t written = 0;
            if (want) WriteBlock(port, reinterpret_cast<const uint8_t*>(toCaller.data() + sent), static_cast<uint16_t>(want), written);
            ASSERT_EQ(GetCommStatus(), 0);
            sent += written;
        }
        uint8_t c = 0;
        while (InputReady(port)) {
            ReadChar(port, c);
            ASSERT_EQ(GetCommStatus(), 0) << "after " << gotByDoor.size() << " bytes";
            gotByDoor.push_back(static_cast<char>(c));
        }
        if (peerSent < fromCaller.size())
            peerSent += pair.PeerWrite(fromCaller.data() + peerSent, std::min<size_t>(65536, fromCaller.size() - peerSent));
        pair.PeerRead(gotByCaller);
        // Sizes alone end the loop; the contents are compared once, afterwards.
        if (gotByCaller.size() == toCaller.size() && gotByDoor.size() == fromCaller.size()) break;
        m.Idle(1);
    }
    ASSERT_EQ(gotByCaller.size(), toCaller.size());
    ASSERT_EQ(gotByDoor.size(), fromCaller.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two megabyte-long strings.
    EXPECT_TRUE(gotByCaller == toCaller);
    EXPECT_TRUE(gotByDoor == fromCaller);
    EXPECT_EQ(port->lostChars, 0);
    ClosePort(port);
}

}  // namespace
}  // namespace comm
