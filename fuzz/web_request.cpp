// The web gateway's reading of a request, over any bytes a client sends:
// Beast's parser with the gateway's bound, then the route. Only a page file
// of the fixed table is ever served; the line is taken only on a WebSocket
// upgrade of its own path from an allowed origin; what goes to the log is
// printable.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "minihost/web_gateway.h"
#include "minihost/web_request.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckLogText(const std::string& text) {
    for (char c : text) Check(c >= 0x20 && c < 0x7f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace http = boost::beast::http;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> allowed = {"https://allowed.example"};

    // The first line, cut in two, is also an Origin and a Host.
    const std::string_view line = bytes.substr(0, bytes.find('\n'));
    static_cast<void>(minihost::OriginAllowed(line.substr(0, line.size() / 2), line.substr(line.size() / 2), allowed));
    CheckLogText(minihost::LogText(bytes));

    http::request_parser<http::empty_body> parser;
    parser.header_limit(minihost::WebMaxHeaderBytes);
    parser.eager(true);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec || !parser.is_header_done()) return 0;
    const minihost::WebRequest& request = parser.get();
    const minihost::Route route = minihost::RouteRequest(request, allowed);
    CheckLogText(route.why);
    switch (route.kind) {
        case minihost::Route::Kind::File: {
            bool listed = false;
            for (const minihost::PageFile& f : minihost::PageFiles()) listed = listed || &f == route.file;
            Check(listed);
            const std::string_view target = request.target();
            Check(target.substr(0, target.find('?')) == route.file->path);
            Check(request.method() == http::verb::get || request.method() == http::verb::head);
            break;
        }
        case minihost::Route::Kind::Line:
            Check(request.target() == minihost::LinePath);
            Check(boost::beast::websocket::is_upgrade(request));
            Check(minihost::OriginAllowed(request[http::field::origin], request[http::field::host], allowed));
            break;
        case minihost::Route::Kind::Refuse: Check(!route.why.empty()); break;
    }
    return 0;
}
