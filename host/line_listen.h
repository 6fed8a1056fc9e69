// The listen:HOST:PORT line: a TCP listener that waits for one caller. The
// line is made when the kit first reaches its port, and the call is
// answered then, before the kit looks at the port's registers, so the
// caller is connected (DCD up) when the kit checks for a carrier.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/line.h"

namespace host {

// "HOST:PORT", "[V6HOST]:PORT" or ":PORT" (every address).
bool ParseHostPort(std::string_view text, std::string& host, uint16_t& port, std::string& error);

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Port 0 takes any free port; port() tells which.
    bool Listen(const std::string& host, uint16_t port, std::string& error);
    uint16_t port() const { return port_; }
    // Waits until a caller is there; false gives up.
    using Wait = std::function<bool(int listenFd)>;
    // The next caller's connected socket; -1 with a message. Without a
    // wait function it blocks as long as it takes (a signal ends it).
    int Accept(std::string& error, const Wait& wait = {});

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Listens, says so (on standard error without an announce function), waits
// for the caller and closes the listener: one caller per door.
std::unique_ptr<pc::Line> OpenListenLine(std::string_view hostPort, const pc::Clock& clock, std::string& error,
                                         const std::function<void(const std::string&)>& announce = {},
                                         const TcpListener::Wait& wait = {});

}  // namespace host
