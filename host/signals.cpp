#include "host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "pc/machine.h"

namespace host {
namespace {

// What a signal handler may touch: one flag per signal and a pipe whose
// byte wakes the idle wait.
volatile sig_atomic_t hangUp = 0, terminate = 0, interrupt = 0;
int wakeFds[2] = {-1, -1};

void OnSignal(int sig) {
    if (sig == SIGHUP) hangUp = 1;
    if (sig == SIGTERM) terminate = 1;
    if (sig == SIGINT) interrupt = 1;
    if (wakeFds[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFds[1], &b, 1);
    }
}

}  // namespace

SignalWatcher::SignalWatcher(pc::Machine& m) : machine_(m) {
    if (::pipe2(wakeFds, O_NONBLOCK | O_CLOEXEC) != 0) wakeFds[0] = wakeFds[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a vanished peer is carrier loss, not death
    machine_.AddDevice(this);
}

SignalWatcher::~SignalWatcher() {
    machine_.RemoveDevice(this);
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) signal(sig, SIG_DFL);
    for (int& fd : wakeFds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void SignalWatcher::Pump() {
    if (!(hangUp | terminate | interrupt)) return;
    char buf[64];
    while (wakeFds[0] >= 0 && ::read(wakeFds[0], buf, sizeof buf) > 0) {
    }
    // The console says why the door ends: nothing else will.
    if (hangUp) {
        hangUp = 0;
        machine_.consoleWrite(2, "SIGHUP: the door ends as for a lost carrier.\r\n");
        machine_.RequestTermination(HangUpSignalExitCode);
    }
    if (terminate) {
        terminate = 0;
        machine_.consoleWrite(2, "SIGTERM from the host: the door ends.\r\n");
        machine_.RequestTermination(TerminateSignalExitCode);
    }
    if (interrupt) {
        interrupt = 0;
        machine_.RequestBreak();
    }
}

void SignalWatcher::AddPollFds(std::vector<pollfd>& fds) {
    if (wakeFds[0] >= 0) fds.push_back({wakeFds[0], POLLIN, 0});
}

}  // namespace host
