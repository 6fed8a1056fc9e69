// Each node's console: a tmux session of its own ("<board>-node<n>", on a
// tmux socket named after the board) whose pane runs krv-minihost's node
// console mode. The tmux server starts the pane and shares no descriptors
// with the board, so the two speak over a unix socket in a private
// directory: the board hands the console a caller's connection and the
// door's command, the console runs the door on its terminal and reports
// the door's process id and, later, how it ended. The sysop attaches with
// tmux to watch a node, uses the sysop's keys there and detaches again; a
// node nobody watches runs all the same.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "minihost/door_process.h"

namespace minihost {

// The messages between the board and a node's console, one a packet.
namespace console {
inline constexpr char Call[] = "call";        // board: the command, then the connection and output
inline constexpr char Started[] = "started";  // console: " <pid>"
inline constexpr char Failed[] = "failed";    // console: " <why>"
inline constexpr char Ended[] = "ended";      // console: " <wait status>"
inline constexpr size_t MaxMessage = 65536;
}  // namespace console

// What a console said, for the board to act on.
struct ConsoleEvent {
    enum class Kind { None, Started, Failed, Ended, Lost } kind = Kind::None;
    pid_t pid = -1;
    int status = 0;
    std::string text;
};

// "the-sample-board" for "The Sample Board": what tmux takes as a session
// and socket name (letters, digits and dashes); "board" for a name with
// none of them.
std::string ConsoleName(const std::string& boardName);

class NodeConsoles {
public:
    NodeConsoles() = default;
    ~NodeConsoles();
    NodeConsoles(const NodeConsoles&) = delete;
    NodeConsoles& operator=(const NodeConsoles&) = delete;

    // Makes the private directory and a tmux session for each node, then
    // waits until every console has connected; false with a message.
    bool Start(const std::string& name, const std::string& boardName, int nodes, std::string& error);
    // Ends the sessions (a sysop attached is detached) and removes the
    // directory.
    void Close();

    bool Ready(int node) const { return nodes_[static_cast<size_t>(node)].agent >= 0; }
    // "tmux -L <name> attach -t <name>-node<n>"
    std::string AttachCommand(int node) const;

    // Hands the console the call; false with a message when it is gone.
    bool Call(int node, const DoorCommand& c, int connection, int output, std::string& error);

    // What to poll, with the node each entry is for.
    void AddPolls(std::vector<pollfd>& fds, std::vector<int>& nodes) const;
    // After the poll: a console that connected is taken, one with news
    // says it.
    ConsoleEvent Handle(int node, int64_t now);
    // A console that was lost is started again a while later; the time
    // that is due, or 0.
    int64_t Maintain(int64_t now);
    // The board's descriptors, to be closed in a child that is not a
    // console's.
    void CloseInChild() const;

private:
    struct Node {
        std::string socketPath;
        int listening = -1;
        int agent = -1;
        int64_t restartAt = 0;  // lost: when to start its session again
    };
    bool StartSession(size_t node, std::string& error);
    std::string SessionName(size_t node) const;

    std::string name_, boardName_, dir_, self_;
    std::vector<Node> nodes_;
};

// The node console mode, as the pane's command: connects to the board on
// the socket, shows the title while no caller is on, runs each door the
// board hands over and reports on it. Ends when the board goes or the
// terminal closes (after the door in progress has ended). The exit code.
int RunNodeConsole(const std::string& socketPath, const std::string& title);

}  // namespace minihost
