/*
 * Prepares a serial tty for use as a line and maps UART settings onto termios. OpenTtyLine opens
 * the device, checks that it is a tty and puts it in raw mode before handing the descriptor to
 * FdLine. ApplyTtyParams sets frame and speed on an already open descriptor, using NearestTtySpeed
 * for the rate. Both termios functions read the current settings and change them, so flags they
 * don't touch survive.
 */
#include "host/line_tty.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>

#include "host/line_fd.h"

namespace host {

bool MakeRawTty(int fd, std::string& error) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        error = std::string("cannot read the tty's settings: ") + std::strerror(errno);
        return false;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // Without CRTSCTS the kernel does not hold output back for CTS.
    t.c_cflag &= ~(HUPCL | CRTSCTS);
    // VMIN 0 would make a read with nothing waiting return 0, which looks
    // like a hang-up; with 1 and a non-blocking descriptor it says EAGAIN.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        error = std::string("cannot put the tty in raw mode: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Only a strictly smaller difference replaces the best, so a tie goes to the lower rate: 450 gives
// 300, not 600. Rates above the table give 115200, and 0 gives 50.
speed_t NearestTtySpeed(uint32_t bps) {
    static constexpr struct {
        uint32_t bps;
        speed_t code;
    } speeds[] = {{50, B50},     {75, B75},     {110, B110},   {134, B134},     {150, B150},
                  {200, B200},   {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
                  {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
                  {57600, B57600}, {115200, B115200}};
    speed_t best = B115200;
    uint32_t bestDiff = UINT32_MAX;
    for (const auto& s : speeds) {
        // Subtracts the smaller from the larger, as an unsigned difference would otherwise wrap.
        const uint32_t diff = s.bps > bps ? s.bps - bps : bps - s.bps;
        if (diff < bestDiff) {
            bestDiff = diff;
            best = s.code;
        }
    }
    return best;
}

void ApplyTtyParams(int fd, const pc::LineParams& p) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return;
    const speed_t speed = NearestTtySpeed(p.bitsPerSecond);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    // The old frame must be cleared first: the size is a multi-bit field in which CS5 is zero on
    // Linux, so OR alone could not select it.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (p.dataBits) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
    }
    switch (p.parity) {
        case 'O': t.c_cflag |= PARENB | PARODD; break;
        case 'E': t.c_cflag |= PARENB; break;
        // CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark (1),
        // clear for space (0).
        case 'M': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 'S': t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    if (p.stopBits == 2) t.c_cflag |= CSTOPB;
    ::tcsetattr(fd, TCSANOW, &t);  // a pty ignores what it cannot do
}

std::unique_ptr<pc::Line> OpenTtyLine(const std::string& path, const pc::Clock& clock, std::string& error) {
    // O_NONBLOCK keeps the open from waiting for carrier, as CLOCAL is not set until MakeRawTty;
    // O_NOCTTY keeps the tty from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!::isatty(fd)) {
        ::close(fd);
        error = path + " is not a tty";
        return nullptr;
    }
    if (!MakeRawTty(fd, error)) {
        error = path + ": " + error;
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FdLine>(fd, clock);
}

}  // namespace host
