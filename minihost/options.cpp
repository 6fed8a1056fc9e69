#include "minihost/options.h"

#include <charconv>
#include <string_view>

namespace minihost {

const char* const Usage =
    "usage: krv-minihost --listen HOST:PORT --door PROGRAM --host-dir DIR --node-dir DIR\n"
    "                    [--template MRVDOOR-FILE] [--config MEROVIA-CF-FILE] [--nodes N]\n"
    "                    [--log-dir DIR] [--name-seconds S] [--raw] [--door-arg ARG]...\n"
    "  --listen      where telnet callers connect (port 0: any free port, shown at start)\n"
    "  --door        the door program, started as PROGRAM -N<node> [ARG...]\n"
    "  --host-dir    the host's directory (MEROVIA): MRVDOOR.DA<n>, MEROVIA.CF<n>\n"
    "  --node-dir    the door's current directory, shared by all nodes (KRV_SENT.DAT)\n"
    "  --template    the door information record each call starts from (else built in)\n"
    "  --config      copied in as MEROVIA.CF<n> for a node that has none\n"
    "  --nodes       how many nodes, 1..10 (nodes 0..N-1; default 10)\n"
    "  --log-dir     the door's own output goes to DIR/NODE<n>.LOG (else to our stderr)\n"
    "  --name-seconds  how long a caller has to give a name (default 60)\n"
    "  --raw         plain TCP callers: no telnet, on our side or the door's\n";

namespace {

bool ToInt(std::string_view s, int& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

bool ParseListen(const std::string& value, Options& o) {
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos) return false;
    o.listenHost = value.substr(0, colon);
    int port = -1;
    if (!ToInt(std::string_view(value).substr(colon + 1), port) || port < 0 || port > 65535) return false;
    o.listenPort = port;
    return !o.listenHost.empty();
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--raw") {
            o.telnet = false;
            continue;
        }
        if (i + 1 >= argc) {
            error = arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unknown argument \"" + arg + "\"";
            return false;
        }
        const std::string value = argv[++i];
        if (arg == "--listen") {
            if (!ParseListen(value, o)) return error = "--listen wants HOST:PORT, not \"" + value + "\"", false;
        } else if (arg == "--door") {
            o.door = value;
        } else if (arg == "--door-arg") {
            o.doorArgs.push_back(value);
        } else if (arg == "--host-dir") {
            o.hostDir = value;
        } else if (arg == "--node-dir") {
            o.nodeDir = value;
        } else if (arg == "--template") {
            o.doorInfoTemplate = value;
        } else if (arg == "--config") {
            o.configTemplate = value;
        } else if (arg == "--log-dir") {
            o.logDir = value;
        } else if (arg == "--nodes") {
            if (!ToInt(value, o.nodes) || o.nodes < 1 || o.nodes > MaxNodes)
                return error = "--nodes wants 1..10, not \"" + value + "\"", false;
        } else if (arg == "--name-seconds") {
            if (!ToInt(value, o.nameSeconds) || o.nameSeconds < 1)
                return error = "--name-seconds wants a number of seconds, not \"" + value + "\"", false;
        } else {
            error = "unknown argument \"" + arg + "\"";
            return false;
        }
    }
    if (o.listenPort < 0) error = "--listen is missing";
    else if (o.door.empty()) error = "--door is missing";
    else if (o.hostDir.empty()) error = "--host-dir is missing";
    else if (o.nodeDir.empty()) error = "--node-dir is missing";
    return error.empty();
}

}  // namespace minihost
