// The board: one listening socket, up to ten nodes, each caller asked for a
// name, given a node and handed to the door, then taken back and sent off.
// One thread, one poll; the doors are child processes reaped as they end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "minihost/name_reader.h"
#include "minihost/options.h"

namespace minihost {

class Host {
public:
    explicit Host(Options o);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Checks the installation and opens the listening socket; false with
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
    };

    void Accept();
    void Serve(Connection& c, short revents);
    void ReadName(Connection& c);
    void EndOfName(Connection& c);
    void StartCall(Connection& c);
    void Reap();
    void Goodbye(Connection& c, int status);
    void Refuse(Connection& c, const std::string& text);
    void CloseNow(Connection& c);
    void Flush(Connection& c);
    void BeginStop();
    void KillDoors(int sig);
    void Expire(Connection& c, int64_t now);
    int FreeNode() const;
    void Prompt(Connection& c);
    std::string BoardName(int node) const;

    Options o_;
    std::vector<uint8_t> template_;
    int listenFd_ = -1;
    std::vector<std::unique_ptr<Connection>> connections_;
    Connection* nodes_[MaxNodes] = {};
    bool stopping_ = false;
    int64_t stopDeadline_ = 0;
    int64_t acceptPausedUntil_ = 0;
};

}  // namespace minihost
