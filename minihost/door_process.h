// Starting the door for one node, with the caller's connection as its
// descriptor 3, and saying how it ended.
#pragma once

#include <sys/types.h>

#include <string>

#include "minihost/options.h"

namespace minihost {

struct DoorStart {
    int node = 0;
    int connection = -1;  // becomes the door's descriptor 3
    bool telnet = false;  // the caller speaks telnet (else a raw byte stream)
    bool fossil = false;  // the template asks for a FOSSIL line
};

// The door's process id, or -1 with a message. The door runs in the node
// directory in a session of its own (the host's terminal signals are not
// its), with MEROVIA and DOOR_COM1 set, no standard input, and its output
// in the node's log or our standard error.
pid_t StartDoor(const Options& o, const DoorStart& s, std::string& error);

// "ended with exit code N" or "was killed by signal N" for a wait status.
std::string DescribeEnd(int status);

}  // namespace minihost
