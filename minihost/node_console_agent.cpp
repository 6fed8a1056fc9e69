// The pane's side of a node's console (see node_console.h).
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "minihost/door_process.h"
#include "minihost/fd_passing.h"
#include "minihost/node_console.h"

namespace minihost {
namespace {

void Show(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(1, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal is gone: nobody to tell
        at += static_cast<size_t>(n);
    }
}

void ShowIdle(const std::string& title, const std::string& last) {
    std::string text = "\x1b[0m\x1b[H\x1b[2J" + title + ": no caller on this node.\r\n";
    if (!last.empty()) text += "The last call: the door " + last + ".\r\n";
    text += "\r\nA caller's door shows here; the sysop's keys work while it runs.\r\n"
            "Detach with Ctrl-B d: the node goes on without a watcher.\r\n";
    Show(text);
}

void Report(int board, const std::string& text) {
    if (!SendWithFds(board, text, {})) {
        // The board is gone; what it would have heard no longer matters.
    }
}

// Runs one call: the door on this terminal, the board told its process
// id and, once it ended, how. Waits for the door whatever happens to the
// terminal meanwhile: the board must hear how the call ended.
std::string RunCall(int board, const std::string& message, const std::vector<int>& fds) {
    DoorCommand c;
    const size_t tag = message.find('\0');
    if (message.substr(0, tag) != console::Call || tag == std::string::npos || fds.size() != 2 ||
        !DecodeDoorCommand(message.substr(tag + 1), c)) {
        Report(board, std::string(console::Failed) + " the board's message is no call");
        return "";
    }
    // Keys pressed while nobody was on are not the door's.
    ::tcflush(0, TCIFLUSH);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(board);
        ExecDoor(c, fds[0], fds[1], true);
    }
    if (pid < 0) {
        Report(board, std::string(console::Failed) + " fork: " + std::strerror(errno));
        return "";
    }
    Report(board, std::string(console::Started) + " " + std::to_string(pid));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Report(board, std::string(console::Ended) + " " + std::to_string(status));
    return DescribeEnd(status);
}

}  // namespace

int RunNodeConsole(const std::string& socketPath, const std::string& title) {
    // The sysop's keys at an idle console end nothing; a closed terminal
    // is seen as such. The door gets every signal back at its defaults.
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGPIPE}) ::signal(sig, SIG_IGN);
    const int board = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof a.sun_path) return 2;
    std::strcpy(a.sun_path, socketPath.c_str());
    if (board < 0 || ::connect(board, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        Show("krv-minihost: cannot reach the board at " + socketPath + ": " + std::strerror(errno) + "\r\n");
        ::sleep(5);  // long enough to be read by a sysop attached
        return 1;
    }
    // Keys typed while idle are neither echoed nor waited on line by line.
    termios idle{};
    const bool tty = ::tcgetattr(0, &idle) == 0;
    if (tty) {
        idle.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
        idle.c_cc[VMIN] = 1;
        idle.c_cc[VTIME] = 0;
        ::tcsetattr(0, TCSANOW, &idle);
    }
    ShowIdle(title, "");
    for (;;) {
        pollfd fds[2] = {{board, POLLIN, 0}, {0, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (fds[1].revents) {
            char buf[256];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return 0;  // the terminal closed
        }
        if (!fds[0].revents) continue;
        std::string message;
        std::vector<int> passed;
        if (ReceiveWithFds(board, message, passed, console::MaxMessage, 0) <= 0) return 0;  // the board is gone
        const std::string end = RunCall(board, message, passed);
        for (int fd : passed) ::close(fd);
        if (tty) ::tcsetattr(0, TCSANOW, &idle);
        ShowIdle(title, end);
    }
}

}  // namespace minihost
