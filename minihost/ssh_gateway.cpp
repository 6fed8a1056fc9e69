#include "minihost/ssh_gateway.h"

namespace minihost {

struct SshGateway {};

std::unique_ptr<SshGateway, void (*)(SshGateway*)> PrepareSshGateway(const SshSettings&, std::string&,
                                                                       std::string& error) {
    error = "SSH callers are not built into this krv-minihost";
    return {nullptr, [](SshGateway* g) { delete g; }};
}

int ServeSshConnection(SshGateway&, int, int) { return 1; }

}  // namespace minihost
