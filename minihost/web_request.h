// What the web gateway does with one HTTP request: serve one of the page's
// files, take the caller's WebSocket, or refuse, and why.
#pragma once

#include <boost/beast/http.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "minihost/web_page.h"

namespace minihost {

namespace http = boost::beast::http;
using WebRequest = http::request<http::empty_body>;

struct Route {
    enum class Kind { File, Line, Refuse } kind = Kind::Refuse;
    const PageFile* file = nullptr;  // Kind::File
    http::status status = http::status::not_found;  // Kind::Refuse
    std::string why;                 // Kind::Refuse, for the log
};

Route RouteRequest(const WebRequest& request, const std::vector<std::string>& allowedOrigins);

// A WebSocket's Origin is the page's own when it names the host the
// request was sent to (the Host header), either scheme, default ports
// implied; or one of `allowed` ("https://bbs.example.org").
bool OriginAllowed(std::string_view origin, std::string_view host, const std::vector<std::string>& allowed);

// Outside text fit for a log line: printable ASCII, the rest as \xNN, cut
// short.
std::string LogText(std::string_view text);

}  // namespace minihost
