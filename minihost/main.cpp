// krv-minihost: a minimal BBS host for the door. It takes telnet callers
// on a TCP address, gives each a free node (0 to 9), asks the caller's
// name, writes the node's door information and starts the door with the
// connection; when the door ends it takes the caller back, says goodbye
// with the door's exit code and sent-by string, and hangs up.
#include <cstdio>
#include <string>

#include "minihost/host.h"
#include "minihost/options.h"

int main(int argc, char** argv) {
    minihost::Options options;
    std::string error;
    if (!minihost::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "krv-minihost: %s\n%s", error.c_str(), minihost::Usage);
        return 2;
    }
    minihost::Host host(options);
    if (!host.Start(error)) {
        std::fprintf(stderr, "krv-minihost: %s\n", error.c_str());
        return 1;
    }
    host.Run();
    return 0;
}
