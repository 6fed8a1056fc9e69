// The hand-over of a caller's stream from a gateway to the board.
#include "minihost/gateway.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace minihost {
namespace {

struct ControlPair {
    int fds[2] = {-1, -1};
    ControlPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~ControlPair() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

TEST(Gateway, TheBoardReceivesAStreamThatReachesTheGateway) {
    ControlPair control;
    int stream[2];
    std::string error;
    ASSERT_TRUE(MakeCallerStream(stream, error)) << error;
    ASSERT_TRUE(HandOverCaller(control.fds[1], stream[0], error)) << error;
    ::close(stream[0]);

    const int board = ReceiveCaller(control.fds[0]);
    ASSERT_GE(board, 0);
    ASSERT_EQ(::write(board, "hi", 2), 2);
    char got[2] = {};
    ASSERT_EQ(::read(stream[1], got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "hi");
    ::close(board);
    ::close(stream[1]);
}

// Without a caller the board must tell "nothing yet" (EAGAIN, the socket
// polled on) from "never" (the socket closed), whatever errno an earlier
// call left behind.
TEST(Gateway, AGatewayThatEndsOrSendsNoHandOverGivesNoneAndIsNotWaitedFor) {
    struct Case {
        const char* what;
        const char* sent;  // before the gateway's end of the socket closes
    };
    for (const Case c : {Case{"an end without a word", ""}, Case{"a message that is no hand-over", "X"},
                         Case{"a hand-over without a stream", "C"}}) {
        SCOPED_TRACE(c.what);
        ControlPair control;
        if (*c.sent) {
            ASSERT_EQ(::write(control.fds[1], c.sent, 1), 1);
        }
        ::close(control.fds[1]);
        control.fds[1] = -1;
        errno = EAGAIN;  // as a poll or a read that found nothing leaves it
        EXPECT_EQ(ReceiveCaller(control.fds[0]), -1);
        EXPECT_NE(errno, EAGAIN);
    }
}

TEST(Gateway, AGatewayStillInItsHandshakeIsWaitedFor) {
    ControlPair control;
    errno = 0;
    EXPECT_EQ(ReceiveCaller(control.fds[0]), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST(Gateway, KindsHaveTheirLogNames) {
    EXPECT_STREQ(KindName(CallerKind::Telnet), "telnet");
    EXPECT_STREQ(KindName(CallerKind::Ssh), "ssh");
    EXPECT_STREQ(KindName(CallerKind::Web), "web");
}

}  // namespace
}  // namespace minihost
