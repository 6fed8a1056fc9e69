#include "host/line_factory.h"

#include <fcntl.h>
#include <unistd.h>

#include <poll.h>

#include "host/line_fd.h"
#include "host/line_listen.h"
#include "host/line_paced.h"
#include "host/line_telnet.h"
#include "host/line_tty.h"
#include "pc/keyboard.h"
#include "pc/parse_number.h"

namespace host {
namespace {

std::unique_ptr<pc::Line> OpenFdLine(std::string_view number, const pc::Clock& clock, std::string& error) {
    int fd = -1;
    if (!pc::ParseNumber(number, fd) || fd < 0) {
        error = "\"" + std::string(number) + "\" is not a descriptor number";
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) {
        error = "descriptor " + std::to_string(fd) + " is not open";
        return nullptr;
    }
    // Programs the door runs must not hold the caller's line.
    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    // The line remembers how the host handed the descriptor over before it
    // is changed, and gives it back that way.
    auto line = std::make_unique<FdLine>(fd, clock);
    if (::isatty(fd) && !MakeRawTty(fd, error)) {
        error = "descriptor " + std::to_string(fd) + ": " + error;
        return nullptr;
    }
    return line;
}

// The listener while the machine waits for its caller.
struct ListenerWait final : pc::Device {
    ListenerWait(pc::Machine& machine, int listenFd) : m(machine), fd(listenFd) { m.AddDevice(this); }
    ~ListenerWait() override { m.RemoveDevice(this); }
    ListenerWait(const ListenerWait&) = delete;
    ListenerWait& operator=(const ListenerWait&) = delete;
    void AddPollFds(std::vector<pollfd>& fds) override { fds.push_back(pollfd{fd, POLLIN, 0}); }
    pc::Machine& m;
    int fd;
};

// Waiting for the caller on the sysop's console: the message shows, the
// console keeps being served, Esc or Ctrl-C at the keyboard gives up, and
// the host's signals end the program through its exit path as at any
// other time.
std::unique_ptr<pc::Line> ListenOnConsole(std::string_view hostPort, pc::Machine& m, std::string& error) {
    auto announce = [&m](const std::string& message) {
        m.consoleWrite(2, message + " (Esc gives up)\r\n");
        m.PresentNow();
    };
    auto wait = [&m](int listenFd) {
        // Where the host's request cannot end the program now (interrupts
        // off), the wait is given up and the request is met afterwards.
        if (m.TerminationPending() && !m.InterruptsEnabled()) return false;
        ListenerWait listener(m, listenFd);
        m.Idle(200);
        pc::Keyboard& keys = m.Get<pc::Keyboard>();
        while (keys.HasKey()) {
            const uint8_t c = static_cast<uint8_t>(keys.Pop());
            if (c == 0x1B || c == 0x03) return false;
        }
        return !(m.TerminationPending() && !m.InterruptsEnabled());
    };
    return OpenListenLine(hostPort, m.clock(), error, announce, wait);
}

}  // namespace

std::unique_ptr<pc::Line> OpenLine(const pc::PortSpec& spec, pc::Machine& m, std::string& error) {
    const std::string_view backend = spec.backend;
    std::unique_ptr<pc::Line> line;
    if (backend.starts_with("listen:")) line = ListenOnConsole(backend.substr(7), m, error);
    else if (backend.starts_with("fd:")) line = OpenFdLine(backend.substr(3), m.clock(), error);
    else if (backend.starts_with("tty:")) line = OpenTtyLine(std::string(backend.substr(4)), m.clock(), error);
    else error = "\"" + std::string(backend) + "\" is not a line";
    if (!line) return nullptr;
    // Pacing goes under the telnet layer: it paces what goes on the wire.
    if (spec.paced) line = std::make_unique<PacedLine>(std::move(line), m.clock());
    if (spec.telnet) line = std::make_unique<TelnetLine>(std::move(line));
    return line;
}

std::string AttachComLines(pc::Machine& m) {
    pc::ComPorts& ports = m.Get<pc::ComPorts>();
    ports.report = [&m](const std::string& message) { m.consoleWrite(2, "krvsent: " + message + "\r\n"); };
    return ports.Attach(OpenLine);
}

}  // namespace host
