// The host's signals, turned into requests to the program at the PC's next
// safe point, so the door still ends through its exit path and hands the
// host its records back: SIGHUP is the line hanging up (exit code 99, as
// for a lost carrier), SIGTERM the host stopping the door (exit code 255,
// as Ctrl-Break at the console), SIGINT without a terminal Ctrl-Break. The
// console (standard error) says which signal ended the door.
#pragma once

#include "pc/device.h"

namespace pc {
class Machine;
}

namespace host {

inline constexpr uint16_t HangUpSignalExitCode = 99;
inline constexpr uint16_t TerminateSignalExitCode = 255;

class SignalWatcher final : public pc::Device {
public:
    explicit SignalWatcher(pc::Machine& m);
    ~SignalWatcher() override;
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    void Pump() override;
    void AddPollFds(std::vector<pollfd>& fds) override;

private:
    pc::Machine& machine_;
};

}  // namespace host
