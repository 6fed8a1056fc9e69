// Starting the door for one node, with the caller's connection as its
// descriptor 3, and saying how it ended. The door starts either here, in a
// child of the board (no console), or on the node's console (see
// node_console.h), from the same command.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "minihost/options.h"

namespace minihost {

struct DoorStart {
    int node = 0;
    bool telnet = false;  // the caller speaks telnet (else a raw byte stream)
    bool fossil = false;  // the template asks for a FOSSIL line
};

// What starting the door takes, built before any fork: the door's
// directory, its arguments and what its environment gets (MEROVIA,
// DOOR_COM1).
struct DoorCommand {
    std::string dir;
    std::vector<std::string> argv;
    std::vector<std::string> env;  // NAME=VALUE
};

DoorCommand MakeDoorCommand(const Options& o, const DoorStart& s);

// The command as one message for a node's console, and back; false for
// bytes that are no command.
std::string EncodeDoorCommand(const DoorCommand& c);
bool DecodeDoorCommand(const std::string& bytes, DoorCommand& c);

// Where the door's own output goes: the node's log in the log directory,
// else a copy of our standard error; -1 with a message.
int OpenDoorOutput(const Options& o, int node, std::string& error);

// In a forked child: runs the door with the connection as descriptor 3 and
// its output (standard error) on `output`. With no console it gets a
// session of its own (the board's terminal signals are not its) and no
// standard input; on a console it keeps standard input and output, the
// node's terminal, and the terminal's process group. Never returns.
[[noreturn]] void ExecDoor(const DoorCommand& c, int connection, int output, bool console);

// The door started in a child of ours without a console: its process id,
// or -1 with a message.
pid_t StartDoor(const DoorCommand& c, int connection, int output, std::string& error);

// "ended with exit code N" or "was killed by signal N" for a wait status.
std::string DescribeEnd(int status);

}  // namespace minihost
