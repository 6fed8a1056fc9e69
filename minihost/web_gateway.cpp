// One web caller's connection, in its own process: HTTP requests for the
// page's files until the page opens its WebSocket, then the relay between
// that and the stream handed to the board. Every wait is an asynchronous
// operation on one io_context, so the process sleeps in the kernel until a
// byte, a deadline or a signal comes.
#include "minihost/web_gateway.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <array>
#include <optional>

#include "minihost/gateway.h"
#include "minihost/log.h"
#include "minihost/web_request.h"

namespace minihost {

struct WebGateway {
    WebSettings settings;
    std::vector<std::string> contents;  // PageFiles() order
};

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Local = asio::local::stream_protocol;
using beast::error_code;

// Enough for a page load over one kept-alive connection, several times.
constexpr int MaxRequests = 100;
// A browser asks for the page's files at once; a connection left idle
// after that is closed soon, since each costs a process and counts
// against the board's bound on connections from one address.
constexpr std::chrono::milliseconds KeepAliveTime{1000};
// After SIGTERM the door has this long to say goodbye through us.
constexpr std::chrono::seconds StopTime{5};
// What one WebSocket message to the caller carries at most.
constexpr size_t RelayBytes = 64 * 1024;

constexpr std::string_view Policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// Beast keeps its HTTP errors in one category, so one member is enough to compare with. That also
// matches a plain end of stream and a partial message, which RequestFailed excludes itself.
bool IsParseError(const error_code& ec) {
    return ec.category() == http::make_error_code(http::error::bad_method).category();
}

// The handlers capture this, so the object must stay in place until run() returns; one thread runs
// them, so the flags need no lock. Requests and responses alternate on http_ until Upgrade moves
// the connection into ws_. Then ReadBoard and ReadCaller run side by side, and EndBoard, EndCaller
// and CloseCaller lower the flags Finish waits for.
class WebCall {
public:
    WebCall(asio::io_context& io, WebGateway& g, int control, tcp::socket socket)
        : io_(io), g_(g), control_(control), http_(std::move(socket)), board_(io), signals_(io, SIGTERM), stop_(io) {
        error_code ec;
        peer_ = PeerText(http_.socket().native_handle());
        http_.socket().set_option(tcp::no_delay(true), ec);
    }

    void Start() {
        signals_.async_wait([this](error_code ec, int) {
            if (!ec) OnStop();
        });
        ReadRequest();
    }

    int ExitCode() const { return exitCode_; }

private:
    void Log(const std::string& text) const { LogLine("web caller " + peer_ + ": " + text); }

    // Done once both sides have ended and the caller has had the close
    // frame: what else may still wait (a ping timer, a teardown) is dropped.
    void Finish() {
        if (callerOpen_ || boardOpen_ || closeInFlight_) return;
        signals_.cancel();
        stop_.cancel();
        io_.stop();
    }

    void ReadRequest() {
        // A parser takes one message, so each request gets a new one. in_ is kept, as it may
        // already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(WebMaxHeaderBytes);
        // With the default settings the first request has 10000 ms and later ones min(10000, 1000)
        // = 1000 ms, the wait for the first byte included.
        wait_ = requests_ == 0 ? g_.settings.requestTime : std::min(g_.settings.requestTime, KeepAliveTime);
        http_.expires_after(wait_);
        http::async_read(http_, in_, *parser_, [this](error_code ec, size_t) { OnRequest(ec); });
    }

    void OnRequest(error_code ec) {
        if (ec) return RequestFailed(ec);
        ++requests_;
        const WebRequest& request = parser_->get();
        Route route = RouteRequest(request, g_.settings.allowedOrigins);
        if (route.kind == Route::Kind::Line) return Upgrade();
        if (route.kind == Route::Kind::Refuse) {
            Log("refused: " + route.why);
            const bool keepAlive = route.status == http::status::not_found && request.keep_alive();
            return Answer(route.status, request.version(), keepAlive);
        }
        // route.file points into the table behind PageFiles(), so its distance from the start is
        // the index: /page.css is entry 1, and its text is contents[1].
        const size_t index = static_cast<size_t>(route.file - PageFiles().data());
        auto& res = response_.emplace(http::status::ok, request.version());
        res.set(http::field::content_type, route.file->type);
        res.set(http::field::cache_control, "no-cache");
        Headers(res);
        // HEAD announces the length a GET would have had while the body stays empty;
        // prepare_payload would announce 0.
        if (request.method() == http::verb::head) {
            res.content_length(g_.contents[index].size());
        } else {
            res.body() = g_.contents[index];
            res.prepare_payload();
        }
        // requests_ already counts this one, so the 100th response closes the connection.
        res.keep_alive(request.keep_alive() && requests_ < MaxRequests);
        Send();
    }

    void RequestFailed(const error_code& ec) {
        // These two errors share the parse errors' category, so they are tested first; otherwise
        // both would be answered as a bad request.
        if (ec == http::error::header_limit) {
            Log("refused: a request header over " + std::to_string(WebMaxHeaderBytes) + " bytes");
            return Answer(http::status::request_header_fields_too_large, 11, false);
        }
        if (ec == http::error::unexpected_body) {
            Log("refused: a request with a body");
            return Answer(http::status::payload_too_large, 11, false);
        }
        if (IsParseError(ec) && ec != http::error::end_of_stream && ec != http::error::partial_message) {
            Log("refused: a bad request (" + ec.message() + ")");
            return Answer(http::status::bad_request, 11, false);
        }
        // A kept-alive connection left idle is ordinary; half a request is not.
        if ((ec == beast::error::timeout || ec == http::error::partial_message) && parser_->got_some())
            Log("closed: no whole request in " + std::to_string(wait_.count()) + " ms");
        EndHttp();
    }

    static void Headers(http::response<http::string_body>& res) {
        res.set("X-Content-Type-Options", "nosniff");
        res.set("Content-Security-Policy", Policy);
        res.set("Referrer-Policy", "no-referrer");
    }

    void Answer(http::status status, unsigned version, bool keepAlive) {
        auto& res = response_.emplace(status, version);
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        Headers(res);
        if (status == http::status::method_not_allowed) res.set(http::field::allow, "GET, HEAD");
        res.body() = std::string(http::obsolete_reason(status)) + "\n";
        res.prepare_payload();
        res.keep_alive(keepAlive);
        Send();
    }

    void Send() {
        // A new deadline, sized by the body, replaces the request's. response_ is a member because
        // it must live until the write completes.
        http_.expires_after(ResponseTime(g_.settings.requestTime, response_->body().size()));
        http::async_write(http_, *response_, [this](error_code ec, size_t) {
            if (!ec && response_->keep_alive()) return ReadRequest();
            EndHttp();
        });
    }

    void EndHttp() {
        error_code ec;
        http_.socket().shutdown(tcp::socket::shutdown_send, ec);
        http_.close();
        Finish();
    }

    void Upgrade() {
        // http_ is moved from and must not be used after this; OnStop looks at ws_ to know which
        // phase the call is in.
        ws_.emplace(std::move(http_));
        // The request's deadline is still set on the TCP stream and would cut the relay; the
        // WebSocket's own timeouts take over.
        beast::get_lowest_layer(*ws_).expires_never();
        websocket::stream_base::timeout timeout;
        timeout.handshake_timeout = g_.settings.requestTime;
        // Beast pings halfway through the idle timeout: with the default pingTime, a ping after 30
        // s of silence and the end after 60 s.
        timeout.idle_timeout = 2 * g_.settings.pingTime;
        timeout.keep_alive_pings = true;
        ws_->set_option(timeout);
        ws_->read_message_max(WebMaxMessageBytes);
        ws_->binary(true);
        ws_->auto_fragment(false);
        ws_->async_accept(parser_->release(), [this](error_code ec) {
            if (ec) {
                Log("refused: a bad WebSocket handshake (" + ec.message() + ")");
                return Finish();
            }
            StartRelay();
        });
    }

    void StartRelay() {
        // A SIGTERM during the handshake only set stopAsked_, since OnStop found neither side
        // open. The signal wait is not armed again, so the call has to end here.
        if (stopAsked_) return Finish();
        int fds[2] = {-1, -1};
        std::string error;
        if (!MakeCallerStream(fds, error) || !HandOverCaller(control_, fds[0], error)) {
            Log(error);
            for (int fd : fds)
                if (fd >= 0) ::close(fd);
            exitCode_ = 1;
            // CloseCaller does nothing while callerOpen_ is false, and the caller should still get
            // a close frame that says to try later.
            callerOpen_ = true;
            return CloseCaller(websocket::close_code::try_again_later);
        }
        ::close(fds[0]);
        // board_ owns the gateway's end from now on. A copy of the other end kept here would stop
        // ReadBoard from seeing end of file when the board hangs up.
        board_.assign(Local(), fds[1]);
        callerOpen_ = boardOpen_ = true;
        ReadBoard();
        ReadCaller();
    }

    // The board's side: what the door sends goes to the caller as it comes.
    void ReadBoard() {
        // The next read starts when this one's write is done, so toCaller_ is not overwritten
        // while in use and a slow caller holds the board back.
        board_.async_read_some(asio::buffer(toCaller_), [this](error_code ec, size_t n) {
            if (ec) return EndBoard();
            ws_->async_write(asio::buffer(toCaller_.data(), n), [this](error_code wec, size_t) {
                if (!wec) return ReadBoard();
                // The caller goes first: with callerOpen_ false, EndBoard's CloseCaller sends no
                // close frame over a connection that has just failed.
                EndCaller();
                EndBoard();
            });
        });
    }

    // The caller's side: binary messages, their bytes to the board as they are.
    void ReadCaller() {
        ws_->async_read(fromCaller_, [this](error_code ec, size_t) {
            if (ec) {
                if (ec == websocket::error::message_too_big)
                    Log("closed: a message over " + std::to_string(WebMaxMessageBytes) + " bytes");
                else if (ec == beast::error::timeout)
                    Log("closed: no answer to pings");
                else if (ec == websocket::condition::protocol_violation)
                    Log("closed: a broken frame (" + ec.message() + ")");
                return EndCaller();
            }
            if (ws_->got_text()) {
                Log("closed: a text message (the line takes binary ones)");
                // CloseCaller has to come before EndCaller, which lowers the flag it tests;
                // closeInFlight_ then keeps Finish waiting until the close is done.
                CloseCaller(websocket::close_code::policy_error);
                return EndCaller();
            }
            asio::async_write(board_, fromCaller_.data(), [this](error_code wec, size_t) {
                // The write uses this memory, so it is emptied once the write is done. async_read
                // appends, so bytes left here would go to the board twice.
                fromCaller_.consume(fromCaller_.size());
                if (wec) return EndBoard();
                ReadCaller();
            });
        });
    }

    // The door's end of the call: its last words are out, the caller is
    // told the call is over.
    void EndBoard() {
        // A read, a write or the stop timer can lead here. Closing board_ cancels its pending
        // read, whose handler calls EndBoard again and returns at this test.
        if (!boardOpen_) return;
        boardOpen_ = false;
        error_code ec;
        board_.close(ec);
        CloseCaller(websocket::close_code::normal);
        Finish();
    }

    // The caller's end: the door sees its line drop.
    void EndCaller() {
        if (!callerOpen_) return;
        callerOpen_ = false;
        error_code ec;
        // Shut down, not closed: ReadBoard then meets end of file and brings about EndBoard, which
        // closes the socket and lowers boardOpen_.
        board_.shutdown(Local::socket::shutdown_both, ec);
        Finish();
    }

    void CloseCaller(websocket::close_code code) {
        // closing_ stays set, so the first code given is the one sent; closeInFlight_ covers just
        // the time until the close completes.
        if (closing_ || !callerOpen_) return;
        closing_ = closeInFlight_ = true;
        ws_->async_close(code, [this](error_code) {
            closeInFlight_ = false;
            EndCaller();
            // EndCaller returns early if the caller had ended already, as after a text message, so
            // Finish is called here too.
            Finish();
        });
    }

    void OnStop() {
        stopAsked_ = true;
        if (!ws_) return EndHttp();
        // Either the handshake is under way, and StartRelay will see stopAsked_, or just the close
        // is outstanding.
        if (!callerOpen_ && !boardOpen_) return;
        stop_.expires_after(StopTime);
        stop_.async_wait([this](error_code ec) {
            if (ec) return;
            // If the door hangs up sooner, Finish cancels this timer. Otherwise going_away must be
            // asked for before EndBoard, whose own normal close then has no effect.
            CloseCaller(websocket::close_code::going_away);
            EndBoard();
        });
    }

    asio::io_context& io_;
    WebGateway& g_;
    const int control_;
    std::string peer_;
    beast::tcp_stream http_;
    beast::flat_buffer in_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::optional<http::response<http::string_body>> response_;
    int requests_ = 0;
    std::chrono::milliseconds wait_{};  // for the request being read
    std::optional<websocket::stream<beast::tcp_stream>> ws_;
    Local::socket board_;
    std::array<char, RelayBytes> toCaller_{};
    beast::flat_buffer fromCaller_;
    asio::signal_set signals_;
    asio::steady_timer stop_;
    bool callerOpen_ = false, boardOpen_ = false, closing_ = false, closeInFlight_ = false;
    bool stopAsked_ = false;
    int exitCode_ = 0;
};

}  // namespace

std::chrono::milliseconds ResponseTime(std::chrono::milliseconds requestTime, size_t bodyBytes) {
    constexpr uint64_t SlowLinkBytesPerSecond = 16 * 1024;
    // Multiplying before dividing keeps the milliseconds: 163840 bytes give 163840 * 1000 / 16384
    // = 10000 ms, so 20000 ms in all with the default request time.
    return requestTime + std::chrono::milliseconds(uint64_t{bodyBytes} * 1000 / SlowLinkBytesPerSecond);
}

std::unique_ptr<WebGateway, void (*)(WebGateway*)> PrepareWebGateway(const WebSettings& settings,
                                                                       std::string& error) {
    std::unique_ptr<WebGateway, void (*)(WebGateway*)> g{new WebGateway{settings, {}},
                                                          [](WebGateway* p) { delete p; }};
    if (!LoadPage(settings.pageDir, g->contents, error)) g.reset();
    return g;
}

int ServeWebConnection(WebGateway& gateway, int connection, int control) {
    asio::io_context io;
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    tcp::socket socket(io);
    error_code ec;
    if (::getsockname(connection, reinterpret_cast<sockaddr*>(&local), &len) == 0)
        socket.assign(local.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), connection, ec);
    else
        ec = error_code(errno, boost::system::system_category());
    // The socket did not take over the descriptor, so it is closed by hand.
    if (ec) {
        LogLine("web caller: " + ec.message());
        ::close(connection);
        return 1;
    }
    // Declared after io, so it is destroyed before the context its sockets and timers belong to.
    WebCall call(io, gateway, control, std::move(socket));
    call.Start();
    io.run();
    return call.ExitCode();
}

}  // namespace minihost
