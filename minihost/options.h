// The board's command line.
#pragma once

#include <string>
#include <vector>

namespace minihost {

inline constexpr int MaxNodes = 10;  // nodes 0..9, as -N<digit> allows

// Where one kind of caller connects; port -1: not served, 0: any free port.
struct Address {
    std::string host;
    int port = -1;
    bool Given() const { return port >= 0; }
};

struct Options {
    Address telnet{"127.0.0.1", -1};  // --listen
    Address ssh;                      // --ssh
    Address web;                      // --web
    std::string hostKey;              // empty: ssh_host_key in the host directory
    std::vector<std::string> webOrigins;  // besides the page's own origin
    std::string pageDir;              // empty: the installed page
    std::string door;               // the door program
    std::vector<std::string> doorArgs;  // given after -N<n>
    std::string hostDir;            // MEROVIA: MRVDOOR.DA<n>, MEROVIA.CF<n>
    std::string nodeDir;            // the door's current directory, one for all nodes
    std::string doorInfoTemplate;   // empty: the built-in record
    std::string configTemplate;     // copied to a node that has no MEROVIA.CF<n>
    std::string logDir;             // NODE<n>.LOG of the door's own output; empty: our stderr
    int nodes = MaxNodes;
    int nameSeconds = 60;           // to answer the name prompt
    int perAddress = 3;             // callers from one address at once
    bool telnetProtocol = true;     // --raw turns it off for the --listen callers
    bool headless = false;          // doors without consoles (also when tmux is missing)
    std::string board;              // the consoles' tmux socket and session names; empty: from the board's name
};

// The options, or false with a message (the usage text for a bad call).
bool ParseOptions(int argc, char** argv, Options& o, std::string& error);

// The page's files when --page-dir is not given: beside an installed
// program (BIN/../share/krvsent/web), else the source tree's copy.
std::string DefaultPageDir();

extern const char* const Usage;

}  // namespace minihost
