// Web callers: one page (a terminal) and a WebSocket endpoint, on
// Boost.Beast. The board prepares it once before it forks a gateway per
// connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace minihost {

struct WebGateway;

// Bounds on what a web caller may send: a request's line and headers, and
// one WebSocket message (keys, a paste).
inline constexpr size_t WebMaxHeaderBytes = 8 * 1024;
inline constexpr size_t WebMaxMessageBytes = 64 * 1024;

struct WebSettings {
    std::string pageDir;                     // the installed page's files
    std::vector<std::string> allowedOrigins; // besides the page's own origin
    // Each HTTP request, and the WebSocket handshake, must be done in this.
    std::chrono::milliseconds requestTime{10000};
    // A caller silent this long is pinged; one silent twice as long is gone.
    std::chrono::milliseconds pingTime{30000};
};

// How long a response of so many bytes may take to go out: the request
// time and as long again as the body takes on a slow link (16 KB/s), so
// the page's larger files reach a caller on a mobile link whole.
std::chrono::milliseconds ResponseTime(std::chrono::milliseconds requestTime, size_t bodyBytes);

// The prepared server, or nullptr with a message.
std::unique_ptr<WebGateway, void (*)(WebGateway*)> PrepareWebGateway(const WebSettings& settings,
                                                                       std::string& error);

// In a forked child, for one accepted TCP connection: HTTP requests for the
// page's files, or the WebSocket handshake, the caller handed over
// `control` (see gateway.h), then the relay. Returns the child's exit code.
int ServeWebConnection(WebGateway& gateway, int connection, int control);

}  // namespace minihost
