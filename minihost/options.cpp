/*
 * Turns the command line into an Options record and supplies the usage text. ParseOptions walks
 * the arguments once, writing values into the caller's record as it goes, then checks that the
 * required ones came and fills in the defaults that depend on others. The helpers above it parse
 * numbers and addresses strictly, so a half-readable value is refused. DefaultPageDir looks at the
 * disk and is asked only when no page directory was given.
 */
#include "minihost/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <string_view>

namespace minihost {

// The header's extern declaration gives this const pointer external linkage. The defaults and the
// 1..10 quoted here are plain text: change them together with the values in options.h.
const char* const Usage =
    "usage: krv-minihost [--listen HOST:PORT] [--ssh HOST:PORT] [--web HOST:PORT]\n"
    "                    --door PROGRAM --host-dir DIR --node-dir DIR [OPTION]...\n"
    "  --listen      where telnet callers connect (port 0: any free port, shown at start)\n"
    "  --ssh         where SSH callers connect (any user name; the board asks the name)\n"
    "  --host-key    the SSH host key, made on first start (default: DIR/ssh_host_key of --host-dir)\n"
    "  --web         where web callers load the terminal page and connect\n"
    "  --web-origin  another origin whose pages may connect (repeatable; default: the page's own)\n"
    "  --page-dir    the page's files (default: the installed page)\n"
    "  --door        the door program, started as PROGRAM -N<node> [ARG...]\n"
    "  --door-arg    one more argument for the door (repeatable)\n"
    "  --host-dir    the host's directory (MEROVIA): MRVDOOR.DA<n>, MEROVIA.CF<n>\n"
    "  --node-dir    the door's current directory, shared by all nodes (KRV_SENT.DAT)\n"
    "  --template    the door information record each call starts from (else built in)\n"
    "  --config      copied in as MEROVIA.CF<n> for a node that has none\n"
    "  --nodes       how many nodes, 1..10 (nodes 0..N-1; default 10)\n"
    "  --log-dir     the door's own output goes to DIR/NODE<n>.LOG (else to our stderr)\n"
    "  --name-seconds  how long a caller has to give a name (default 60)\n"
    "  --per-address N  callers from one address at once, all kinds together (default 3;\n"
    "                behind a proxy every caller has the proxy's address)\n"
    "  --raw         plain TCP callers on --listen: no telnet, on our side or the door's\n"
    "  --board       NAME of the node consoles: tmux -L NAME attach -t NAME-node<n>\n"
    "                (default: the board's name, e.g. the-sample-board)\n"
    "  --headless    no node consoles: the doors run without a sysop's screen\n"
    "At least one of --listen, --ssh and --web is needed.\n";

namespace {

// The whole text must be a decimal number: "12x" stops before the end and fails, as do "", " 12",
// "+12" and a number too big for int. "-5" passes, so callers check the range. After a failure
// `out` may have changed: "12x" leaves 12 in it.
bool ToInt(std::string_view s, int& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Splits at the last colon, so an IPv6 host may hold colons of its own: "[::1]:2323" gives host
// "::1" and port 2323. `a` is written only on success.
bool ParseAddress(const std::string& value, Address& a) {
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = value.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int port = -1;
    if (!ToInt(std::string_view(value).substr(colon + 1), port) || port < 0 || port > 65535) return false;
    // ":2323" ends here: listening on every address has to be asked for by name.
    if (host.empty()) return false;
    a = {host, port};
    return true;
}

// stat follows symbolic links, so a link to a directory counts; a path that cannot be read does
// not.
bool IsDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string DefaultPageDir() {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        // readlink writes no terminating zero, so the length has to come from n.
        std::string dir(exe, static_cast<size_t>(n));
        // Keeps the slash: "/usr/bin/krv-minihost" becomes "/usr/bin/", ready for a relative path
        // to be appended.
        dir.erase(dir.rfind('/') + 1);
        const std::string installed = dir + KRV_INSTALLED_PAGE_DIR;
        if (IsDir(installed)) return installed;
    }
    return KRV_SOURCE_PAGE_DIR;
}

// `error` must be empty on entry, since the final check takes any text in it as a failure. After
// false, `o` may be partly filled or hold a rejected number.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The options without a value come before the check for one, so that they may stand last.
        if (arg == "--raw") {
            o.telnetProtocol = false;
            continue;
        }
        if (arg == "--headless") {
            o.headless = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unknown argument \"" + arg + "\"";
            return false;
        }
        // Taken as it stands, even with leading dashes: "--door-arg --raw" hands --raw to the
        // door. A repeated option overwrites its earlier value, except the two that append to
        // lists.
        const std::string value = argv[++i];
        Address* address = arg == "--listen" ? &o.telnet : arg == "--ssh" ? &o.ssh : arg == "--web" ? &o.web : nullptr;
        if (address) {
            if (!ParseAddress(value, *address)) return error = arg + " wants HOST:PORT, not \"" + value + "\"", false;
        } else if (arg == "--host-key") {
            o.hostKey = value;
        } else if (arg == "--web-origin") {
            o.webOrigins.push_back(value);
        } else if (arg == "--page-dir") {
            o.pageDir = value;
        } else if (arg == "--board") {
            // The name becomes part of a tmux target, where ':' and '.' are separators.
            if (value.empty() || value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") != std::string::npos)
                return error = "--board wants letters, digits, - and _, not \"" + value + "\"", false;
            o.board = value;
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
            // The range is tested only once ToInt has succeeded.
            if (!ToInt(value, o.nodes) || o.nodes < 1 || o.nodes > MaxNodes)
                return error = "--nodes wants 1..10, not \"" + value + "\"", false;
        } else if (arg == "--per-address") {
            if (!ToInt(value, o.perAddress) || o.perAddress < 1)
                return error = "--per-address wants a number of callers, not \"" + value + "\"", false;
        } else if (arg == "--name-seconds") {
            if (!ToInt(value, o.nameSeconds) || o.nameSeconds < 1)
                return error = "--name-seconds wants a number of seconds, not \"" + value + "\"", false;
        } else {
            error = "unknown argument \"" + arg + "\"";
            return false;
        }
    }
    // Port 0 counts as given. Only the first thing missing is reported.
    if (!o.telnet.Given() && !o.ssh.Given() && !o.web.Given()) error = "--listen, --ssh or --web is missing";
    else if (o.door.empty()) error = "--door is missing";
    else if (o.hostDir.empty()) error = "--host-dir is missing";
    else if (o.nodeDir.empty()) error = "--node-dir is missing";
    if (!error.empty()) return false;
    // Has to follow the check above, as the default is built from hostDir.
    if (o.hostKey.empty()) o.hostKey = o.hostDir + "/ssh_host_key";
    if (o.pageDir.empty()) o.pageDir = DefaultPageDir();
    return true;
}

}  // namespace minihost
