// SSH callers: a server on libssh's server API. The board prepares it once
// (host key, listening settings) before it forks a gateway per connection.
#pragma once

#include <memory>
#include <string>

namespace minihost {

struct SshGateway;

struct SshSettings {
    std::string hostKeyPath;  // made on first start if missing (mode 0600)
    // From the connection to the caller's shell: key exchange, the user
    // name, the session's requests. A person may first have to accept a
    // new host key in the client.
    int loginSeconds = 60;
};

// The prepared server and the host key's fingerprint, or nullptr with a
// message.
std::unique_ptr<SshGateway, void (*)(SshGateway*)> PrepareSshGateway(const SshSettings& settings,
                                                                       std::string& fingerprint,
                                                                       std::string& error);

// In a forked child, for one accepted TCP connection: the SSH handshake,
// the session channel, the caller handed over `control` (see gateway.h),
// then the relay. Returns the child's exit code. Refusals and failures are
// logged to standard error, one line each.
int ServeSshConnection(SshGateway& gateway, int connection, int control);

}  // namespace minihost
