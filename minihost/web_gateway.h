// Web callers: one page (a terminal) and a WebSocket endpoint, on
// Boost.Beast. The board prepares it once before it forks a gateway per
// connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace minihost {

struct WebGateway;

struct WebSettings {
    std::string pageDir;                     // the installed page's files
    std::vector<std::string> allowedOrigins; // besides the page's own origin
};

// The prepared server, or nullptr with a message.
std::unique_ptr<WebGateway, void (*)(WebGateway*)> PrepareWebGateway(const WebSettings& settings,
                                                                       std::string& error);

// In a forked child, for one accepted TCP connection: HTTP requests for the
// page's files, or the WebSocket handshake, the caller handed over
// `control` (see gateway.h), then the relay. Returns the child's exit code.
int ServeWebConnection(WebGateway& gateway, int connection, int control);

}  // namespace minihost
