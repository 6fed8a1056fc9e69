#include "minihost/web_gateway.h"

namespace minihost {

struct WebGateway {};

std::unique_ptr<WebGateway, void (*)(WebGateway*)> PrepareWebGateway(const WebSettings&, std::string& error) {
    error = "web callers are not built into this krv-minihost";
    return {nullptr, [](WebGateway* g) { delete g; }};
}

int ServeWebConnection(WebGateway&, int, int) { return 1; }

}  // namespace minihost
