// A telnet caller on a real socket who sends requests for ever and never
// reads the answers: the door must sleep while the answers wait, not spin,
// and must see the caller leave.
#include <poll.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/line_fd.h"
#include "host/line_telnet.h"
#include "line_peer.h"
#include "pc/clock.h"

namespace host {
namespace {

using namespace telnet;

struct TelnetFloodTest : ::testing::Test {
    TelnetFloodTest() : line(std::make_unique<FdLine>(pair.door, clock)) {
        for (int i = 0; i < 4096; ++i) flood += std::string{char(IAC), char(WILL), char(5 + i % 3)};
    }
    // The caller floods until its kernel takes no more, while the door
    // pumps as its safe points do, reading whatever its UART has room for.
    void FloodUntilHeld() {
        for (int round = 0; round < 4000; ++round) {
            pair.PeerWrite(flood.data(), flood.size());
            uint8_t buf[16];
            line.Receive(buf, sizeof buf);
            line.Pump(sizeof buf);
            clock.Advance(1);
        }
    }
    // The door's safe points after the caller has stopped sending.
    void PumpAWhile() {
        for (int round = 0; round < 2000; ++round) {
            uint8_t buf[16];
            line.Receive(buf, sizeof buf);
            line.Pump(sizeof buf);
            clock.Advance(1);
        }
    }
    // Whether the idle wait, given what the line asks it to wait for, would
    // return at once.
    bool IdleWaitReturnsAtOnce() {
        std::vector<pollfd> fds;
        line.AddPollFds(fds, 16);
        const int64_t deadline = line.NextDeadlineMs();
        if (deadline >= 0 && deadline <= clock.LocalMs()) return true;
        return ::poll(fds.data(), fds.size(), 0) > 0;
    }

    pc::TestClock clock;
    TcpPair pair;
    TelnetLine line;
    std::string flood;
};

TEST_F(TelnetFloodTest, WhileTheAnswersWaitTheDoorSleeps) {
    FloodUntilHeld();
    ASSERT_GE(line.queued(), TelnetLine::MaxPending) << "the flood never filled the answer queue";
    PumpAWhile();
    EXPECT_GE(line.queued(), TelnetLine::MaxPending) << "the caller read nothing, yet the answers went";
    EXPECT_FALSE(IdleWaitReturnsAtOnce()) << "the idle wait would spin on a socket nobody reads";
}

TEST_F(TelnetFloodTest, TheCallerLeavingIsSeenWhileTheAnswersWait) {
    FloodUntilHeld();
    pair.ClosePeer();
    bool gone = false;
    for (int round = 0; round < 2000 && !gone; ++round) {
        uint8_t buf[16];
        line.Receive(buf, sizeof buf);
        line.Pump(sizeof buf);
        std::vector<pollfd> fds;
        line.AddPollFds(fds, 16);
        ::poll(fds.data(), fds.size(), 1);
        clock.Advance(10);
        gone = !line.Signals().dcd;
    }
    EXPECT_TRUE(gone) << "the carrier stayed up after the caller left";
}

}  // namespace
}  // namespace host
