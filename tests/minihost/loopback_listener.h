// A listening socket on 127.0.0.1 and a free port, as the board opens its
// own, but blocking: the tests' forked gateways wait in accept for the
// client the test then connects.
#pragma once

#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>

#include "minihost/listener.h"

namespace minihost::testing {

inline int LoopbackListener(int& port) {
    std::string error;
    const int fd = ListenOn(Address{"127.0.0.1", 0}, port, error);
    EXPECT_GE(fd, 0) << error;
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace minihost::testing
