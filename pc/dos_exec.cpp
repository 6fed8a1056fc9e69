#include "pc/dos_exec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "pc/dos.h"
#include "pc/dos_state.h"
#include "pc/environment.h"

namespace pc::dos {
namespace {

// A descriptor owned for the length of one run.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The host descriptor a child's standard handle is: the file behind the
// handle, the process's own descriptor for a console handle, /dev/null for
// a closed one. Copied above 2 and close-on-exec, so that placing one onto
// 0-2 in the child can never overwrite another still to be placed.
int ChildDescriptor(uint16_t handle) {
    int source = -1;
    if (const OpenFile* f = Lookup(handle)) source = f->fd >= 0 ? f->fd : f->console;
    if (source < 0) return ::open("/dev/null", handle == StdIn ? O_RDONLY | O_CLOEXEC : O_WRONLY | O_CLOEXEC);
    return ::fcntl(source, F_DUPFD_CLOEXEC, 3);
}

uint16_t SpawnError(int err) {
    switch (err) {
        case ENOEXEC: return Refuse(InvalidFormat, std::strerror(err));
        case E2BIG: return Refuse(InvalidEnvironment, std::strerror(err));
        case ENOMEM: return Refuse(InsufficientMemory, std::strerror(err));
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY: return Refuse(AccessDenied, std::strerror(err));
        default: return FromErrno(err);
    }
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    p.reserve(strings.size() + 1);
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// While the child runs, the keys that signal the terminal's foreground
// (Ctrl-C, Ctrl-\, Ctrl-Z) are the child's: the door ignores them, as a
// shell does around the command it waits for.
class TerminalKeysIgnored {
public:
    TerminalKeysIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (size_t i = 0; i < Signals.size(); ++i) ::sigaction(Signals[i], &ignore, &saved_[i]);
    }
    ~TerminalKeysIgnored() {
        for (size_t i = 0; i < Signals.size(); ++i) ::sigaction(Signals[i], &saved_[i], nullptr);
    }
    TerminalKeysIgnored(const TerminalKeysIgnored&) = delete;
    TerminalKeysIgnored& operator=(const TerminalKeysIgnored&) = delete;

private:
    static constexpr std::array<int, 3> Signals = {SIGINT, SIGQUIT, SIGTSTP};
    std::array<struct sigaction, 3> saved_{};
};

// An interactive shell takes the terminal's foreground for its own jobs and
// gives it back when it exits; one that was killed cannot. Take it back,
// or the door's next write to the terminal would stop it.
//
// A terminal that hung up while the child had it sent its hang-up signal
// to the child's group only; the door sends it to itself, so that it ends
// as it would have had it been in the foreground.
void ReclaimTerminal(bool onTerminal) {
    if (!onTerminal) return;
    // Asked before anything else: a hung-up terminal is no longer a tty.
    pollfd tty{STDIN_FILENO, POLLIN, 0};
    if (::poll(&tty, 1, 0) > 0 && (tty.revents & POLLHUP)) {
        ::raise(SIGHUP);
        return;
    }
    const pid_t ours = ::getpgrp();
    if (::tcgetpgrp(STDIN_FILENO) == ours) return;
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &block, &old);
    ::tcsetpgrp(STDIN_FILENO, ours);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The host's requests to end the door (SIGTERM, SIGHUP) do not wait for
// the child: while it runs they are caught here, and once the child has
// ended they are raised again for the door's own handlers, so the door then
// ends through its exit path as at any other time. SIGCHLD wakes the wait.
volatile sig_atomic_t endRequest = 0;
void RecordEndRequest(int sig) { endRequest = sig; }
void ChildChanged(int) {}

class EndRequestsCaught {
public:
    EndRequestsCaught() {
        endRequest = 0;
        sigset_t set;
        sigemptyset(&set);
        for (int sig : Signals) sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &savedMask_);
        waitMask_ = savedMask_;
        for (int sig : Signals) sigdelset(&waitMask_, sig);
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < Signals.size(); ++i) {
            sa.sa_handler = Signals[i] == SIGCHLD ? ChildChanged : RecordEndRequest;
            ::sigaction(Signals[i], &sa, &saved_[i]);
        }
    }
    ~EndRequestsCaught() {
        for (size_t i = 0; i < Signals.size(); ++i) ::sigaction(Signals[i], &saved_[i], nullptr);
        ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
        if (endRequest) ::raise(endRequest);
    }
    EndRequestsCaught(const EndRequestsCaught&) = delete;
    EndRequestsCaught& operator=(const EndRequestsCaught&) = delete;

    bool Received() const { return endRequest != 0; }
    // Sleeps until one of the signals arrives or timeoutMs have passed
    // (negative: no limit).
    void Wait(int64_t timeoutMs) const {
        const timespec ts{static_cast<time_t>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000000};
        ::ppoll(nullptr, 0, timeoutMs < 0 ? nullptr : &ts, &waitMask_);
    }

private:
    static constexpr std::array<int, 3> Signals = {SIGTERM, SIGHUP, SIGCHLD};
    std::array<struct sigaction, 3> saved_{};
    sigset_t savedMask_{}, waitMask_{};
};

int64_t MonotonicMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

// How long a child asked to end is given before it is killed, and how long
// a killed one is waited for.
constexpr int64_t EndGraceMs = 1000;

// Asks the child to end as a terminal that hangs up does: a shell ends on
// it, and hangs up its own jobs.
void HangUpChild(pid_t child) {
    ::kill(child, SIGHUP);
    const pid_t group = ::getpgid(child);
    if (group > 0 && group != ::getpgrp()) ::kill(-group, SIGHUP);
    ::kill(child, SIGCONT);
}

// Waits for the child. A child stopped from the keyboard is continued at
// once: there is no job control to hand it to, and the door would wait for
// it for ever. When the host asks the door to end, the child is hung up,
// then killed if it has not ended within a second; one that does not go
// even then is left behind after another second.
int WaitFor(pid_t child, const EndRequestsCaught& requests) {
    int64_t endBy = -1;
    bool killed = false;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(child, &status, WNOHANG | WUNTRACED);
        if (r < 0 && errno != EINTR) return 0;
        if (r == child) {
            if (WIFSTOPPED(status)) {
                ::kill(child, SIGCONT);
                continue;
            }
            if (WIFSIGNALED(status)) return (EndedByBreak << 8) | (WTERMSIG(status) & 0xFF);
            return WEXITSTATUS(status) & 0xFF;
        }
        if (requests.Received() && endBy < 0) {
            HangUpChild(child);
            endBy = MonotonicMs() + EndGraceMs;
        }
        if (endBy >= 0 && MonotonicMs() >= endBy) {
            if (killed) return (EndedByBreak << 8) | SIGKILL;
            ::kill(child, SIGKILL);
            killed = true;
            endBy = MonotonicMs() + EndGraceMs;
        }
        requests.Wait(endBy < 0 ? -1 : endBy - MonotonicMs());
    }
}

}  // namespace

bool IsExecutable(std::string_view dosName) {
    const Resolved r = Resolve(State().drives, dosName);
    if (r.error || r.wildcards || !r.exists || !S_ISREG(r.st.st_mode)) return false;
    return ::access(r.path.c_str(), X_OK) == 0;
}

uint16_t Exec(const ExecBlock& block, uint16_t& returnCode) {
    returnCode = 0;
    DosState& s = State();
    const Resolved program = Resolve(s.drives, block.program);
    if (program.error) return Refuse(PathNotFound, "a directory on the way is missing");
    if (program.wildcards || !program.exists) return Refuse(FileNotFound, std::strerror(ENOENT));
    if (!S_ISREG(program.st.st_mode)) return Refuse(AccessDenied, "not a regular file");

    std::vector<std::string> argv{program.path};
    argv.insert(argv.end(), block.arguments.begin(), block.arguments.end());
    std::vector<std::string> envp = block.environment ? *block.environment : s.machine.Get<Environment>().entries;
    std::vector<char*> argvPtrs = Pointers(argv), envpPtrs = Pointers(envp);
    const std::string cwd = HostPathOf(s.drives.roots[s.drives.current], s.drives.cwd[s.drives.current]);

    std::array<Fd, 3> standard;
    for (uint16_t h = 0; h < 3; ++h) {
        standard[h].fd = ChildDescriptor(h);
        if (standard[h].fd < 0) return FromErrno(errno);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int h = 0; h < 3; ++h) posix_spawn_file_actions_adddup2(&actions, standard[static_cast<size_t>(h)].fd, h);
    // The door's other files (the caller's socket among them) stay the door's.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // The child starts with every signal at its default and none blocked,
    // whatever the door has ignored (a broken pipe) or caught.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    Machine& m = s.machine;
    const bool onTerminal = ::isatty(STDIN_FILENO);
    m.PresentNow();
    m.frontend().Suspend();
    int err = 0;
    {
        TerminalKeysIgnored keysToChild;
        EndRequestsCaught endRequests;
        pid_t child = -1;
        err = ::posix_spawn(&child, program.path.c_str(), &actions, &attributes, argvPtrs.data(), envpPtrs.data());
        if (err == 0) returnCode = static_cast<uint16_t>(WaitFor(child, endRequests));
    }
    ReclaimTerminal(onTerminal);
    m.frontend().Resume();

    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return err == 0 ? uint16_t{Ok} : SpawnError(err);
}

}  // namespace pc::dos
