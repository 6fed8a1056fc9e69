/*
 * Builds the command that starts a door, packs it into bytes and back, and turns a forked child
 * into the door. A DoorCommand reaches ExecDoor either directly through StartDoor or after a trip
 * through EncodeDoorCommand and DecodeDoorCommand. ExecDoor rearranges descriptors in a fixed
 * order, since the connection must land on 3 before the standard ones are overwritten. A failed
 * step there ends the child with code 127, which the parent sees only in the wait status.
 */
#include "minihost/door_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace minihost {
namespace {

// The child reports with plain writes: stdio's buffers are copies of the
// parent's.
[[noreturn]] void Fail(const char* what) {
    // Taken first, because the writes below may change errno.
    const char* reason = std::strerror(errno);
    const char* parts[] = {"krv-minihost: door: ", what, ": ", reason, "\n"};
    for (const char* p : parts) {
        [[maybe_unused]] ssize_t n = ::write(2, p, std::strlen(p));
    }
    ::_exit(127);
}

}  // namespace

DoorCommand MakeDoorCommand(const Options& o, const DoorStart& s) {
    DoorCommand c;
    c.dir = o.nodeDir;
    c.argv = {o.door, "-N" + std::to_string(s.node)};
    c.argv.insert(c.argv.end(), o.doorArgs.begin(), o.doorArgs.end());
    // The number must match the descriptor ExecDoor puts the connection on. With both flags set
    // the line is "fd:3,telnet,fossil".
    std::string line = "fd:3";
    if (s.telnet) line += ",telnet";
    if (s.fossil) line += ",fossil";
    c.env = {"MEROVIA=" + o.hostDir, "DOOR_COM1=" + line};
    return c;
}

// The directory, the count of arguments, the arguments and the
// environment, each ended by a NUL.
std::string EncodeDoorCommand(const DoorCommand& c) {
    std::string bytes;
    auto put = [&](const std::string& s) { bytes.append(s).push_back('\0'); };
    put(c.dir);
    put(std::to_string(c.argv.size()));
    for (const auto& a : c.argv) put(a);
    for (const auto& e : c.env) put(e);
    return bytes;
}

// Splits at the NULs; a last piece without one is refused. On false, c may already be overwritten,
// as the environment is checked after it is filled.
bool DecodeDoorCommand(const std::string& bytes, DoorCommand& c) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos) return false;
        parts.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    if (parts.size() < 2) return false;
    char* end = nullptr;
    const unsigned long count = std::strtoul(parts[1].c_str(), &end, 10);
    // At least one argument is required, since ExecDoor runs argv[0]. The upper bound keeps the
    // iterators below inside parts: with 6 parts and a count of 2, parts 2 and 3 are arguments, 4
    // and 5 environment.
    if (parts[1].empty() || *end || count < 1 || count > parts.size() - 2) return false;
    c.dir = parts[0];
    c.argv.assign(parts.begin() + 2, parts.begin() + 2 + static_cast<long>(count));
    c.env.assign(parts.begin() + 2 + static_cast<long>(count), parts.end());
    for (const auto& e : c.env)
        if (e.find('=') == std::string::npos || e[0] == '=') return false;
    return true;
}

int OpenDoorOutput(const Options& o, int node, std::string& error) {
    const std::string log = o.logDir.empty() ? std::string() : o.logDir + "/NODE" + std::to_string(node) + ".LOG";
    // The copy is numbered 3 or higher, so it never takes a standard descriptor. The caller owns
    // the result.
    const int fd = log.empty() ? ::fcntl(2, F_DUPFD_CLOEXEC, 3) : ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) error = (log.empty() ? std::string("standard error") : log) + ": " + std::strerror(errno);
    return fd;
}

void ExecDoor(const DoorCommand& c, int connection, int output, bool console) {
    if (!console) ::setsid();
    // Ignored signals and the signal mask survive exec, so the door would otherwise inherit ours.
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGHUP, SIGCHLD}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(c.dir.c_str()) != 0) Fail("cannot enter the node directory");
    // The output first: descriptor 3 may be where it is now.
    if (output == 3 || connection == 2 || connection == 1) {
        const int moved = ::fcntl(output, F_DUPFD_CLOEXEC, 10);
        if (moved < 0) Fail("dup");
        output = moved;
    }
    if (connection != 3) {
        // The copy dup2 makes is not close-on-exec, so it stays open in the door.
        if (::dup2(connection, 3) < 0) Fail("dup2");
    } else {
        ::fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
    }
    if (!console) {
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0) Fail("/dev/null");
        ::dup2(output, 1);
    }
    ::dup2(output, 2);
    // putenv keeps the pointer itself, so c must live until execv.
    for (const auto& e : c.env) ::putenv(const_cast<char*>(e.c_str()));
    // Lines inherited from our own environment must not reach the door; only DOOR_COM1 is set
    // here.
    for (int com = 2; com <= 8; ++com) ::unsetenv(("DOOR_COM" + std::to_string(com)).c_str());
    // Our own descriptors are close-on-exec; this catches any other we
    // were started with.
    ::close_range(4, ~0U, 0);
    std::vector<char*> argv;
    for (const auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails, as success does not return.
    Fail("cannot start the door");
}

// A valid process id means only that the fork worked; the caller still has to wait for the child.
pid_t StartDoor(const DoorCommand& c, int connection, int output, std::string& error) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) ExecDoor(c, connection, output, false);
    return pid;
}

std::string DescribeEnd(int status) {
    if (WIFEXITED(status)) return "ended with exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "ended with status " + std::to_string(status);
}

}  // namespace minihost
