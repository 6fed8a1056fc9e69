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

TEST(Gateway, AGatewayThatEndsWithoutACallerGivesNone) {
    ControlPair control;
    ::close(control.fds[1]);
    control.fds[1] = -1;
    // An EAGAIN some earlier read left behind must not make the end look
    // like a gateway that has not written yet: the board would poll its
    // control socket, at its end for good, again and again.
    errno = EAGAIN;
    EXPECT_EQ(ReceiveCaller(control.fds[0]), -1);
    EXPECT_NE(errno, EAGAIN);
}

TEST(Gateway, KindsHaveTheirLogNames) {
    EXPECT_STREQ(KindName(CallerKind::Telnet), "telnet");
    EXPECT_STREQ(KindName(CallerKind::Ssh), "ssh");
    EXPECT_STREQ(KindName(CallerKind::Web), "web");
}

}  // namespace
}  // namespace minihost
