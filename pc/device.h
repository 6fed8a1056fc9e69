// Something the machine services at its safe points: a line backend moving
// bytes between a socket and a UART model, the sysop's terminal feeding the
// keyboard. Pump() must be cheap when there is nothing to do: it runs at
// every safe point.
#pragma once

#include <poll.h>

#include <cstdint>
#include <vector>

namespace pc {

class Device {
public:
    virtual ~Device() = default;
    // Move whatever is ready, without blocking.
    virtual void Pump() {}
    // Descriptors the idle wait should wake for.
    virtual void AddPollFds(std::vector<pollfd>& /*fds*/) {}
    // Local ms at which this device next needs service, or -1.
    virtual int64_t NextDeadlineMs() const { return -1; }
};

}  // namespace pc
