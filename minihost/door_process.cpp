#include "minihost/door_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace minihost {
namespace {

// The child reports with plain writes: stdio's buffers are copies of the
// host's.
[[noreturn]] void Fail(const char* what) {
    const char* reason = std::strerror(errno);
    const char* parts[] = {"krv-minihost: door: ", what, ": ", reason, "\n"};
    for (const char* p : parts) {
        [[maybe_unused]] ssize_t n = ::write(2, p, std::strlen(p));
    }
    ::_exit(127);
}

}  // namespace

pid_t StartDoor(const Options& o, const DoorStart& s, std::string& error) {
    // What the child needs is built before the fork.
    const std::string nodeArg = "-N" + std::to_string(s.node);
    std::vector<std::string> args{o.door, nodeArg};
    args.insert(args.end(), o.doorArgs.begin(), o.doorArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string line = "fd:3";
    if (s.telnet) line += ",telnet";
    if (s.fossil) line += ",fossil";
    const std::string log = o.logDir.empty() ? std::string() : o.logDir + "/NODE" + std::to_string(s.node) + ".LOG";

    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return -1;
    }
    if (pid > 0) return pid;

    ::setsid();
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(o.nodeDir.c_str()) != 0) Fail("cannot enter the node directory");
    if (s.connection != 3) {
        if (::dup2(s.connection, 3) < 0) Fail("dup2");
    } else {
        ::fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
    }
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0) Fail("/dev/null");
    if (!log.empty()) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out < 0) Fail("cannot open the node's log");
        ::dup2(out, 1);
        ::dup2(out, 2);
    } else {
        ::dup2(2, 1);
    }
    ::setenv("MEROVIA", o.hostDir.c_str(), 1);
    for (int com = 2; com <= 8; ++com) ::unsetenv(("DOOR_COM" + std::to_string(com)).c_str());
    ::setenv("DOOR_COM1", line.c_str(), 1);
    // The host's own descriptors are close-on-exec; this catches any other
    // the host was started with.
    ::close_range(4, ~0U, 0);
    ::execv(o.door.c_str(), argv.data());
    Fail("cannot start the door");
}

std::string DescribeEnd(int status) {
    if (WIFEXITED(status)) return "ended with exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "ended with status " + std::to_string(status);
}

}  // namespace minihost
