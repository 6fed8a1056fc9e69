// The minimal host's command line.
#pragma once

#include <string>
#include <vector>

namespace minihost {

inline constexpr int MaxNodes = 10;  // nodes 0..9, as -N<digit> allows

struct Options {
    std::string listenHost = "127.0.0.1";
    int listenPort = -1;            // 0: any free port, shown at start
    std::string door;               // the door program
    std::vector<std::string> doorArgs;  // given after -N<n>
    std::string hostDir;            // MEROVIA: MRVDOOR.DA<n>, MEROVIA.CF<n>
    std::string nodeDir;            // the door's current directory, one for all nodes
    std::string doorInfoTemplate;   // empty: the built-in record
    std::string configTemplate;     // copied to a node that has no MEROVIA.CF<n>
    std::string logDir;             // NODE<n>.LOG of the door's own output; empty: our stderr
    int nodes = MaxNodes;
    int nameSeconds = 60;           // to answer the name prompt
    bool telnet = true;
};

// The options, or false with a message (the usage text for a bad call).
bool ParseOptions(int argc, char** argv, Options& o, std::string& error);

extern const char* const Usage;

}  // namespace minihost
