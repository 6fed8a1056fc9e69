/*
 * Decides, from the request's fields alone, whether it gets a page file, becomes the caller's line
 * or is refused with a status and a reason. RouteRequest takes the line's path first, where the
 * Origin has to match the request's own Host or a configured origin; other targets need GET or
 * HEAD and an entry in the page table. Origins are compared in a normalized form, and request text
 * goes into a reason through LogText.
 */
#include "minihost/web_request.h"

#include <boost/beast/websocket/rfc6455.hpp>
#include <cctype>

namespace minihost {
namespace {

constexpr size_t LogTextMax = 80;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A host with its port, the scheme's default port left out, so that
// "example.org", "example.org:80" and "EXAMPLE.org" compare equal.
std::string Authority(std::string_view hostAndPort, std::string_view scheme) {
    std::string a = Lower(hostAndPort);
    const std::string_view defaultPort = scheme == "https" ? ":443" : ":80";
    // With https, "Example.org:443" becomes "example.org"; with http the ":443" stays.
    if (a.ends_with(defaultPort)) a.resize(a.size() - defaultPort.size());
    return a;
}

bool PlainAuthority(std::string_view a) { return !a.empty() && a.find_first_of("/?#@ \t\\") == std::string_view::npos; }

struct Origin {
    std::string scheme, authority;
    bool operator==(const Origin&) const = default;
};

// "scheme://host[:port]", with a trailing slash forgiven in a setting.
bool ParseOrigin(std::string_view text, Origin& o) {
    const size_t sep = text.find("://");
    if (sep == std::string_view::npos) return false;
    o.scheme = Lower(text.substr(0, sep));
    std::string_view rest = text.substr(sep + 3);
    if (rest.ends_with('/')) rest.remove_suffix(1);
    if ((o.scheme != "http" && o.scheme != "https") || !PlainAuthority(rest)) return false;
    o.authority = Authority(rest, o.scheme);
    return true;
}

Route Refuse(http::status status, std::string why) {
    // kind and file keep Route's defaults, so the default kind has to be the refusing one.
    Route r;
    r.status = status;
    r.why = std::move(why);
    return r;
}

}  // namespace

bool OriginAllowed(std::string_view origin, std::string_view host, const std::vector<std::string>& allowed) {
    Origin o;
    if (!ParseOrigin(origin, o)) return false;
    // Host carries no scheme, so the origin's own decides which default port is dropped.
    if (PlainAuthority(host) && Authority(host, o.scheme) == o.authority) return true;
    for (const std::string& a : allowed) {
        Origin other;
        if (ParseOrigin(a, other) && other == o) return true;
    }
    return false;
}

Route RouteRequest(const WebRequest& request, const std::vector<std::string>& allowedOrigins) {
    const std::string_view target = request.target();
    const http::verb method = request.method();
    // The match is exact: a GET for "/line?x" goes on to the page table and ends as not found.
    if (target == LinePath) {
        if (method != http::verb::get || !boost::beast::websocket::is_upgrade(request))
            return Refuse(http::status::upgrade_required, "a plain request for the WebSocket's path");
        const std::string_view origin = request[http::field::origin];
        // Browsers let a page open a WebSocket to another site, so this check is what keeps other
        // sites' pages off the line.
        if (!OriginAllowed(origin, request[http::field::host], allowedOrigins))
            return Refuse(http::status::forbidden,
                          origin.empty() ? "a WebSocket without an Origin"
                                         : "a WebSocket from the origin \"" + LogText(origin) + "\"");
        return {Route::Kind::Line, nullptr, http::status::ok, {}};
    }
    if (method != http::verb::get && method != http::verb::head)
        return Refuse(http::status::method_not_allowed, "the method " + LogText(request.method_string()));
    const PageFile* file = FindPageFile(target);
    if (!file) return Refuse(http::status::not_found, "no page file \"" + LogText(target) + "\"");
    return {Route::Kind::File, file, http::status::ok, {}};
}

std::string LogText(std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text.substr(0, LogTextMax)) {
        const auto b = static_cast<unsigned char>(c);
        // Backslash and quote are escaped too, so a quoted reason stays unambiguous. A line feed
        // becomes \x0a: 0x0a >> 4 is 0, and 0x0a & 15 is 10, the digit a.
        if (b >= 0x20 && b < 0x7f && b != '\\' && b != '"') {
            out += c;
        } else {
            out += "\\x";
            out += Hex[b >> 4];
            out += Hex[b & 15];
        }
    }
    if (text.size() > LogTextMax) out += "...";
    return out;
}

}  // namespace minihost
