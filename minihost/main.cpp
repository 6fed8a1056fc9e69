// krv-minihost: the board's front door. It takes telnet callers on a TCP
// address, SSH callers and web callers through their gateways, gives each
// a free node (0 to 9), asks the caller's name, writes the node's door
// information and starts the door with the connection; when the door ends
// it takes the caller back, says goodbye with the door's exit code and
// sent-by string, and hangs up.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "minihost/host.h"
#include "minihost/options.h"
#include "minihost/ssh_gateway.h"
#include "minihost/web_gateway.h"

namespace {

[[noreturn]] void Fail(const std::string& error) {
    std::fprintf(stderr, "krv-minihost: %s\n", error.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // As a node's console, the pane's command in the board's tmux server.
    if (argc == 4 && std::string(argv[1]) == "--node-console") return minihost::RunNodeConsole(argv[2], argv[3]);
    minihost::Options options;
    std::string error;
    if (!minihost::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "krv-minihost: %s\n%s", error.c_str(), minihost::Usage);
        return 2;
    }
    // The gateways are prepared once, before the board forks one per
    // connection; they live as long as the board.
    minihost::Gateways gateways;
    std::unique_ptr<minihost::SshGateway, void (*)(minihost::SshGateway*)> ssh{nullptr, nullptr};
    if (options.ssh.Given()) {
        ssh = minihost::PrepareSshGateway({options.hostKey}, gateways.sshFingerprint, error);
        if (!ssh) Fail(error);
        gateways.ssh = [&ssh](int connection, int control) {
            return minihost::ServeSshConnection(*ssh, connection, control);
        };
    }
    std::unique_ptr<minihost::WebGateway, void (*)(minihost::WebGateway*)> web{nullptr, nullptr};
    if (options.web.Given()) {
        web = minihost::PrepareWebGateway({options.pageDir, options.webOrigins}, error);
        if (!web) Fail(error);
        gateways.web = [&web](int connection, int control) {
            return minihost::ServeWebConnection(*web, connection, control);
        };
    }
    minihost::Host host(options, std::move(gateways));
    if (!host.Start(error)) Fail(error);
    host.Run();
    return 0;
}
