// The board: listening sockets for telnet callers and for the gateways (SSH,
// a web page), up to ten nodes, each caller asked for a name, given a node
// and handed to the door, then taken back and sent off. One thread, one
// poll; the doors and the gateways are child processes reaped as they end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "minihost/gateway.h"
#include "minihost/name_reader.h"
#include "minihost/node_console.h"
#include "minihost/options.h"

namespace minihost {

// Serves one accepted connection on a gateway's address, in a child forked
// for it (see gateway.h), and returns the child's exit code.
using ServeConnection = std::function<int(int connection, int control)>;

// The gateways prepared before the board starts; an empty one is a kind of
// caller the board does not serve.
struct Gateways {
    ServeConnection ssh;
    ServeConnection web;
    std::string sshFingerprint;  // shown at start
};

class Host {
public:
    Host(Options o, Gateways g);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Checks the installation and opens the listening sockets; false with
    // a message.
    bool Start(std::string& error);
    // Serves callers until SIGTERM or SIGINT and every door has ended.
    void Run();

private:
    enum class State {
        AskingName,  // the node is the caller's; the name is being typed
        EndOfName,   // the line ended with CR: a LF or NUL may follow
        InDoor,      // the door has the connection
        Closing,     // the last words go out, then the connection closes
    };
    struct Connection {
        int fd = -1;
        CallerKind kind = CallerKind::Telnet;
        bool telnet = false;  // we and the door speak telnet on it
        std::string address;
        State state = State::AskingName;
        int node = -1;
        pid_t door = -1;
        NameReader reader;
        std::string name;
        std::string out;
        int64_t deadline = 0;
        int emptyAnswers = 0;
        int nameBytes = 0;
        bool writeShut = false;
        int64_t since = 0;    // when the caller came
        bool logged = false;  // the call's line is written
    };
    struct Listener {
        int fd = -1;
        CallerKind kind = CallerKind::Telnet;
    };
    // A child serving one connection on a gateway's address; its control
    // socket stays open until it hands over a caller or ends.
    struct GatewayChild {
        pid_t pid = -1;
        int control = -1;
        CallerKind kind = CallerKind::Ssh;
        std::string address;
        int64_t deadline = 0;  // to hand over a caller or end, as a caller has to give a name
    };

    bool OpenListener(const Address& a, CallerKind kind, const std::string& what, std::string& error);
    void Accept(const Listener& l);
    void Welcome(int fd, CallerKind kind, const std::string& address);
    void StartGateway(int fd, CallerKind kind, const std::string& address);
    [[noreturn]] void RunGateway(const ServeConnection& serve, int fd, int control);
    void TakeCaller(GatewayChild& g);
    void Serve(Connection& c, short revents);
    void ReadName(Connection& c);
    void EndOfName(Connection& c);
    void StartCall(Connection& c);
    void Reap();
    void Goodbye(Connection& c, const std::string& end);
    void OnConsole(int node, const ConsoleEvent& e);
    void Refuse(Connection& c, const std::string& text, const std::string& why);
    void LogCall(Connection& c, const std::string& end, const std::optional<std::string>& sentBy = std::nullopt);
    void CloseNow(Connection& c);
    void Flush(Connection& c);
    void BeginStop();
    void KillChildren(int sig);
    void Expire(Connection& c, int64_t now);
    void Expire(GatewayChild& g, int64_t now);
    int64_t NameDeadline() const;
    int FreeNode() const;
    void Prompt(Connection& c);
    std::string BoardName(int node) const;
    std::string Who(const Connection& c) const;
    int CallersFrom(const std::string& address) const;
    int HandshakesFrom(const std::string& address) const;
    size_t Handshakes() const;  // from all addresses
    // Why a new connection is closed at once, and what a telnet caller is
    // told; nothing when there is room for it.
    struct NoRoom {
        const char* why = nullptr;
        const std::string* text = nullptr;
    };
    NoRoom RoomFor(CallerKind kind, const std::string& address) const;

    Options o_;
    Gateways g_;
    std::vector<uint8_t> template_;
    std::vector<Listener> listeners_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<GatewayChild> gateways_;
    Connection* nodes_[MaxNodes] = {};
    bool consoles_ = false;  // the doors run on the nodes' consoles
    NodeConsoles console_;
    bool stopping_ = false;
    int64_t stopDeadline_ = 0;
    int64_t acceptPausedUntil_ = 0;
};

}  // namespace minihost
