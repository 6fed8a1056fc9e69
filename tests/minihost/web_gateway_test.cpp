// The web gateway over loopback: a gateway forked for each connection as
// the board does it, a Beast client as the browser, and the test itself as
// the board, taking the caller's stream off the control socket.
#include "minihost/web_gateway.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "loopback_listener.h"
#include "minihost/gateway.h"
#include "minihost/web_page.h"
#include "minihost/web_request.h"

namespace minihost {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The text is built from the file's name, so a body shows which file was served, and "contents of"
// in a refusal would show that a page file had leaked.
std::string Contents(std::string_view file) { return "contents of " + std::string(file); }

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every byte value, `times` over.
std::string AllBytes(int times) {
    std::string s;
    // `b` is an int because a type of one byte could never reach 256. A thousand rounds give
    // 256,000 bytes.
    for (int t = 0; t < times; ++t)
        for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

// Reads exactly n bytes off the board's end of the stream, or what came
// before it ended.
std::string ReadBoard(int fd, size_t n) {
    std::string got;
    char buf[4096];
    // A stream read may return less than was asked for, hence the loop; the minimum keeps it from
    // taking bytes past n. When ReadBoard(fd, 1) returns "", the stream ended or failed with
    // nothing on it.
    while (got.size() < n) {
        const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

bool WriteBoard(int fd, std::string_view s) {
    // A write may take only part of the data, so the rest is offered again until nothing is left
    // or an error ends it.
    while (!s.empty()) {
        const ssize_t w = ::write(fd, s.data(), s.size());
        if (w <= 0) return false;
        s.remove_prefix(static_cast<size_t>(w));
    }
    return true;
}

// Parameterised cases are named by their `name`.
struct ByName {
    // A template, so that one functor serves each table of cases whether `name` is a C string or a
    // std::string. gtest needs the names within a suite to be unique.
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& p) const {
        return p.param.name;
    }
};

// A test adjusts `settings_` or `sendBuffer_` first, then calls StartGateway, because the forked
// child works on the copy it got at the fork. It then connects as the browser and, for a call,
// takes the board's end with TakeCaller. Each StartGateway serves one connection, so a second one
// needs a new gateway.
class WebGatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/web_gateway_XXXXXX";
        root_ = ::mkdtemp(tmpl);
        settings_.pageDir = root_ + "/page";
        // A page file's name may contain directories, so its parent is made before the file is
        // written.
        for (const PageFile& f : PageFiles()) {
            const std::filesystem::path p = settings_.pageDir + "/" + std::string(f.file);
            std::filesystem::create_directories(p.parent_path());
            std::ofstream(p) << Contents(f.file);
        }
        settings_.allowedOrigins = {"https://allowed.example"};
        // Long enough for the ordinary tests to stay clear of the deadline; the tests about time
        // set a shorter one before they start the gateway.
        settings_.requestTime = std::chrono::seconds(10);

        int port = 0;
        // The socket is open before any fork, so a client can connect before the child reaches
        // accept4: the kernel queues the connection until then.
        listen_ = testing::LoopbackListener(port);
        ASSERT_GE(listen_, 0);
        port_ = static_cast<uint16_t>(port);
        host_ = "127.0.0.1:" + std::to_string(port_);
    }

    void TearDown() override {
        // A test's local sockets are destroyed before TearDown, which lets a gateway still serving
        // them end. The wait also comes before the directory holding its log is removed.
        if (child_ > 0) Wait();
        if (control_ >= 0) ::close(control_);
        if (board_ >= 0) ::close(board_);
        ::close(listen_);
        std::filesystem::remove_all(root_);
    }

    // Forks the gateway for the next connection, as the board does; its log
    // goes to a file.
    void StartGateway() {
        std::string error;
        // Prepared in the parent, where a failure can stop the test with its message; the child
        // inherits the result through the fork.
        auto gateway = PrepareWebGateway(settings_, error);
        ASSERT_TRUE(gateway) << error;
        int control[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control), 0);
        const std::string log = root_ + "/gateway.log";
        child_ = ::fork();
        ASSERT_GE(child_, 0);
        // The child leaves through _exit below and never returns into gtest, so it doesn't run the
        // rest of the test, nor flush output buffers copied from the parent.
        if (child_ == 0) {
            ::alarm(30);  // a gateway that hangs fails the test, not the run
            // Truncated at each start, so after a second gateway in one test the log holds that
            // one's lines alone. It takes the place of the child's standard error.
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            ::close(control[0]);
            const int connection = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            // A slow link keeps the kernel's send buffer small.
            if (sendBuffer_) ::setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &sendBuffer_, sizeof sendBuffer_);
            ::close(listen_);
            ::_exit(ServeWebConnection(*gateway, connection, control[1]));
        }
        ::close(control[1]);
        // With the parent's copy of the other end closed, the child holds the last one. Its exit
        // then hangs up this socket, which is how TakeCaller learns that no caller is coming.
        control_ = control[0];
    }

    // The gateway's exit code, once it has ended.
    int Wait() {
        int status = 0;
        ::waitpid(child_, &status, 0);
        // Marks the child as reaped, so that GatewayLog and TearDown don't wait for it a second
        // time.
        child_ = -1;
        // A death by signal is told apart the way a shell does it: the alarm's SIGALRM, number 14,
        // gives 142.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string GatewayLog() {
        // The log is whole once the child has ended. The caller has to see to it that the gateway
        // can end, by closing its connection for instance, or this blocks until the alarm.
        if (child_ > 0) Wait();
        return ReadWhole(root_ + "/gateway.log");
    }

    // The caller's stream as the board gets it: -1 when the gateway ended
    // without handing one over.
    int TakeCaller() {
        pollfd p{control_, POLLIN, 0};
        // poll also returns 1 on a hangup, although only POLLIN is asked for, so a gateway that
        // has ended is noticed at once. The twenty seconds bound the wait for one that does
        // nothing.
        if (::poll(&p, 1, 20000) != 1) return -1;
        board_ = ReceiveCaller(control_);
        return board_;
    }

    tcp::socket Connect() {
        tcp::socket s(io_);
        s.connect({asio::ip::make_address("127.0.0.1"), port_});
        return s;
    }

    http::response<http::string_body> Get(tcp::socket& s, const std::string& target,
                                          http::verb method = http::verb::get) {
        // The 11 is HTTP/1.1, whose connections stay open by default, so one socket can carry
        // several requests in turn.
        http::request<http::empty_body> req{method, target, 11};
        req.set(http::field::host, host_);
        http::write(s, req);
        http::response_parser<http::string_body> parser;
        // An answer to HEAD gives a Content-Length but no body. Without this the parser would wait
        // for bytes that never come.
        parser.skip(method == http::verb::head);
        // The read may take in more than one answer's bytes. The leftover stays in `buffer_`, a
        // member for that reason, and the next Get on the connection starts with it.
        http::read(s, buffer_, parser);
        return parser.release();
    }

    // A WebSocket to the line from a page of this origin.
    websocket::stream<tcp::socket> OpenLine(const std::string& origin, beast::error_code& ec) {
        websocket::stream<tcp::socket> ws(Connect());
        // The Origin header comes from the browser in real use, so the client has to add it to the
        // handshake itself.
        ws.set_option(websocket::stream_base::decorator(
            [origin](websocket::request_type& req) { req.set(http::field::origin, origin); }));
        ws.binary(true);
        // A refused handshake comes back in `ec` instead of as an exception, and the caller
        // decides what that means.
        ws.handshake(host_, std::string(LinePath), ec);
        return ws;
    }

    // A caller on the line, handed to the board.
    websocket::stream<tcp::socket> Call() {
        StartGateway();
        beast::error_code ec;
        auto ws = OpenLine("http://" + host_, ec);
        // EXPECT and not ASSERT, since ASSERT returns without a value and can't stand in a
        // function that returns one.
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_GE(TakeCaller(), 0);
        return ws;
    }

    // What the caller receives until the call ends; its close code, or 0
    // when the connection ended without one.
    std::string ReadUntilClosed(websocket::stream<tcp::socket>& ws, int& code) {
        std::string got;
        beast::flat_buffer b;
        beast::error_code ec;
        // The error that ends the loop is the expected way out: a close frame gives error::closed,
        // a lost connection something else.
        while (!ec) {
            ws.read(b, ec);
            if (!ec) {
                EXPECT_TRUE(ws.got_binary());
            }
            // Each message is taken out of the buffer before the next read, which would otherwise
            // append to it and make the old bytes count twice.
            got += beast::buffers_to_string(b.data());
            b.consume(b.size());
        }
        code = ec == websocket::error::closed ? ws.reason().code : 0;
        return got;
    }

    // Sends raw bytes and reads the answer until the gateway closes.
    std::string Exchange(const std::string& request) {
        tcp::socket s = Connect();
        asio::write(s, asio::buffer(request));
        // Nothing here looks for the end of an answer, so the request has to be one after which
        // the gateway closes. On a connection kept open this would block until the gateway's
        // deadline or alarm.
        std::string got;
        beast::error_code ec;
        char buf[4096];
        while (!ec) got.append(buf, s.read_some(asio::buffer(buf), ec));
        return got;
    }

    std::string root_;
    WebSettings settings_;
    int sendBuffer_ = 0;  // the gateway's connection's, when set
    int listen_ = -1;
    uint16_t port_ = 0;
    std::string host_;
    // In these three, -1 means there is nothing to wait for or to close. Code that closes or reaps
    // one early sets it back, so that TearDown leaves it alone.
    pid_t child_ = -1;
    int control_ = -1;
    int board_ = -1;
    asio::io_context io_;
    beast::flat_buffer buffer_;
};

TEST_F(WebGatewayTest, EachPageFileIsServedWithItsType) {
    StartGateway();
    tcp::socket s = Connect();
    // The requests share one connection, so this also shows that the gateway goes on serving after
    // an answer.
    for (const PageFile& f : PageFiles()) {
        SCOPED_TRACE(f.path);
        const auto res = Get(s, std::string(f.path));
        EXPECT_EQ(res.result(), http::status::ok);
        EXPECT_EQ(res.body(), Contents(f.file));
        EXPECT_EQ(res[http::field::content_type], f.type);
        EXPECT_EQ(res["X-Content-Type-Options"], "nosniff");
    }
    const auto head = Get(s, "/", http::verb::head);
    EXPECT_EQ(head.result(), http::status::ok);
    // HEAD has to announce the length that GET would send: "contents of index.html" is 22 bytes.
    EXPECT_EQ(head[http::field::content_length], std::to_string(Contents("index.html").size()));
    // The query is left out when the path is looked up.
    EXPECT_EQ(Get(s, "/?from=bookmark").body(), Contents("index.html"));
}

TEST_F(WebGatewayTest, NothingElseIsServed) {
    StartGateway();
    tcp::socket s = Connect();
    // Climbing paths come plain, percent-encoded and half encoded. The others come close to a real
    // path: a file's name on disk instead of its address, other letter case, a trailing slash or
    // NUL, and a full URL. Each gets a 404, and the connection stays usable for the next one.
    for (const char* target :
         {"/../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc%2fpasswd", "/.%2e/.%2e/etc/passwd",
          "//etc/passwd", "/etc/passwd", "/index.html", "/node_modules/@xterm/xterm/lib/xterm.js",
          "/xterm.js/../dos.js", "/dos.js%00", "/DOS.JS", "/dos.js/", "http://127.0.0.1/dos.js", "*"}) {
        SCOPED_TRACE(target);
        const auto res = Get(s, target);
        EXPECT_EQ(res.result(), http::status::not_found);
        EXPECT_EQ(res.body().find("contents of"), std::string::npos);
        // "root:" is how a Unix password file usually begins.
        EXPECT_EQ(res.body().find("root:"), std::string::npos);
    }
    // The gateway would otherwise wait for another request, and GatewayLog for the gateway.
    s.close();
    EXPECT_NE(GatewayLog().find("refused: no page file \"/../etc/passwd\""), std::string::npos);
}

struct BadRequestCase {
    const char* name;
    std::string request;
    const char* status;  // the answer's status line
    // Goes into a regular expression as it stands, so a character with a special meaning there
    // would need escaping.
    const char* log;     // in the gateway's log line
};

// A WebSocket handshake written out, with these headers besides.
std::string LineUpgrade(const std::string& host, const std::string& headers) {
    // Written by hand because Beast's client fills in the key and version itself and couldn't
    // leave them out or get them wrong.
    return "GET /line HTTP/1.1\r\nHost: " + host + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + headers +
           "\r\n";
}

// Host and origin agree here, so the origin check passes and what is refused is the handshake
// itself.
std::string LineUpgrade(const std::string& headers) { return LineUpgrade("h", "Origin: http://h\r\n" + headers); }

constexpr const char* GoodKey = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

class BadRequests : public WebGatewayTest, public ::testing::WithParamInterface<BadRequestCase> {};

TEST_P(BadRequests, AreAnsweredAndClosedWithALogLine) {
    StartGateway();
    const std::string answer = Exchange(GetParam().request);
    // The status line is what comes before the first line break. An empty answer gives "", which
    // matches no case.
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), GetParam().status);
    EXPECT_EQ(answer.find("contents of"), std::string::npos);
    // One line of the board's log, with its time and the client's address.
    const std::regex line(std::string(R"((^|\n)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ )"
                                      R"(krv-minihost: web caller 127\.0\.0\.1:\d+: )") +
                          GetParam().log);
    EXPECT_TRUE(std::regex_search(GatewayLog(), line)) << GatewayLog();
    // The child has been reaped by GatewayLog, so its control end is closed and this doesn't wait
    // out the timeout.
    EXPECT_EQ(TakeCaller(), -1);  // no caller reached the board
}

// Exchange reads to the end of the connection, so each case also shows that the gateway closes
// after its answer. The oversized header's filler is as long as the whole limit, so the lines
// around it take it over.
INSTANTIATE_TEST_SUITE_P(
    Table, BadRequests,
    ::testing::Values(
        BadRequestCase{"Garbage", "HELLO THERE\r\n\r\n", "HTTP/1.1 400 Bad Request", "refused: a bad request"},
        BadRequestCase{"OversizedHeader",
                       "GET / HTTP/1.1\r\nHost: h\r\nX-Filler: " + std::string(WebMaxHeaderBytes, 'a') + "\r\n\r\n",
                       "HTTP/1.1 431 Request Header Fields Too Large", "refused: a request header over"},
        BadRequestCase{"RequestWithABody", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello",
                       "HTTP/1.1 413 Payload Too Large", "refused: a request with a body"},
        BadRequestCase{"OtherMethod", "DELETE / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
                       "HTTP/1.1 405 Method Not Allowed", "refused: the method DELETE"},
        BadRequestCase{"LineWithoutUpgrade", "GET /line HTTP/1.1\r\nHost: h\r\nOrigin: http://h\r\n\r\n",
                       "HTTP/1.1 426 Upgrade Required", "refused: a plain request for the WebSocket's path"},
        BadRequestCase{"HandshakeWithoutKey", LineUpgrade("Sec-WebSocket-Version: 13\r\n"),
                       "HTTP/1.1 400 Bad Request", "refused: a bad WebSocket handshake"},
        BadRequestCase{"HandshakeOfAnotherVersion",
                       LineUpgrade(std::string(GoodKey) + "Sec-WebSocket-Version: 8\r\n"),
                       "HTTP/1.1 426 Upgrade Required", "refused: a bad WebSocket handshake"}),
    ByName());

TEST_F(WebGatewayTest, HalfARequestIsClosedAtTheDeadline) {
    settings_.requestTime = std::chrono::milliseconds(200);
    StartGateway();
    // The blank line that ends a header is missing, so the request is never whole. The gateway
    // closes without sending an answer.
    EXPECT_EQ(Exchange("GET / HTTP/1.1\r\nHost: h\r\n"), "");
    EXPECT_NE(GatewayLog().find("closed: no whole request in 200 ms"), std::string::npos) << GatewayLog();
}

TEST_F(WebGatewayTest, ALargeFileReachesACallerOnASlowLinkWhole) {
    // The request time is short here; the file takes a caller on a slow
    // link many times as long, as xterm.js does on a mobile link.
    settings_.requestTime = std::chrono::milliseconds(100);
    const PageFile& big = PageFiles().front();
    // By ResponseTime's rule, 128 KiB at 16 KiB a second takes 8000 ms, and with the request time
    // 8100 ms are allowed. The pause below uses 300 ms of that, which is already past the bare
    // request time.
    const std::string body(128 * 1024, 'x');
    std::ofstream(settings_.pageDir + "/" + std::string(big.file), std::ios::trunc) << body;
    // Set before the fork, since the child applies it to the connection it accepts. Together with
    // the small receive buffer it keeps the kernel from swallowing the file, so that the gateway
    // really has to wait.
    sendBuffer_ = 4096;
    StartGateway();
    tcp::socket s = Connect();
    const int small = 4096;
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Sent as raw bytes so that the test decides when to start reading.
    const std::string request = "GET " + std::string(big.path) + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
    asio::write(s, asio::buffer(request));
    // The caller takes nothing for three request times (what the buffers
    // between hold is a small part of the file), then all of it.
    std::this_thread::sleep_for(3 * settings_.requestTime);
    // Reading stops once the body is found whole, since the connection may stay open after it and
    // give no end to wait for.
    std::string got;
    beast::error_code ec;
    char buf[4096];
    while (!ec && got.find(body) == std::string::npos) got.append(buf, s.read_some(asio::buffer(buf), ec));
    EXPECT_NE(got.find(body), std::string::npos) << "the file was cut off after " << got.size() << " bytes";
}

TEST(ResponseTime, IsTheRequestTimeAndTheBodyAtSixteenKilobytesASecond) {
    using std::chrono::milliseconds;
    // 300 KiB is 18.75 seconds at 16 KiB a second, so 18750 + 100 = 18850 ms: parts of a second
    // count and aren't rounded away. An empty body leaves the request time alone.
    const struct {
        size_t bytes;
        milliseconds expected;
    } cases[] = {{0, milliseconds(100)}, {16 * 1024, milliseconds(1100)}, {300 * 1024, milliseconds(18850)}};
    for (const auto& c : cases) EXPECT_EQ(ResponseTime(milliseconds(100), c.bytes), c.expected) << c.bytes << " bytes";
}

struct OriginCase {
    const char* name;
    std::string origin;  // "{HOST}" stands for the gateway's own address
    bool accepted;
};

class Origins : public WebGatewayTest, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(Origins, DecideWhoGetsTheLine) {
    StartGateway();
    std::string origin = GetParam().origin;
    // The port is known only once SetUp has run, so the table can't contain it. The 6 is the
    // length of "{HOST}".
    if (const size_t at = origin.find("{HOST}"); at != std::string::npos) origin.replace(at, 6, host_);
    if (GetParam().accepted) {
        beast::error_code ec;
        auto ws = OpenLine(origin, ec);
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_GE(TakeCaller(), 0);
        return;
    }
    // The refused cases go out as raw text, so that the header can be left out altogether when the
    // origin is empty. An empty header line would be a different case.
    const std::string originLine = origin.empty() ? "" : "Origin: " + origin + "\r\n";
    // Host, key and version are all good here, which leaves the origin as the one reason for the
    // 403.
    const std::string answer = Exchange(LineUpgrade(host_, originLine + GoodKey + "Sec-WebSocket-Version: 13\r\n"));
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(TakeCaller(), -1);
    EXPECT_NE(GatewayLog().find("refused: a WebSocket"), std::string::npos);
}

// An origin counts as a whole: the scheme, the name and the port each have to match. An allowed
// name at the start of a longer one isn't enough, and neither is the right name over plain http.
INSTANTIATE_TEST_SUITE_P(Table, Origins,
                         ::testing::Values(OriginCase{"ThePagesOwn", "http://{HOST}", true},
                                           OriginCase{"AllowedInTheSettings", "https://allowed.example", true},
                                           OriginCase{"AnotherSite", "http://evil.example", false},
                                           OriginCase{"AnotherPort", "http://127.0.0.1:1", false},
                                           OriginCase{"AllowedNameInsideAnother",
                                                      "https://allowed.example.evil.example", false},
                                           OriginCase{"AllowedNameWithoutTls", "http://allowed.example", false},
                                           OriginCase{"Opaque", "null", false},
                                           OriginCase{"Missing", "", false}),
                         ByName());

TEST(WebOrigin, DefaultPortsAndCaseCompareEqual) {
    const std::vector<std::string> allowed = {"https://Board.example/"};
    struct Case {
        const char* origin;
        const char* host;
        bool allowed;
    };
    for (const Case& c : {Case{"http://bbs.example", "bbs.example:80", true},
                          Case{"https://bbs.example", "bbs.example", true},
                          Case{"https://bbs.example:443", "BBS.example", true},
                          Case{"https://bbs.example", "bbs.example:80", false},
                          Case{"http://[::1]:8080", "[::1]:8080", true},
                          Case{"https://board.example", "elsewhere", true},
                          Case{"https://board.example:8443", "elsewhere", false},
                          Case{"ws://bbs.example", "bbs.example", false},
                          Case{"http://bbs.example/path", "bbs.example", false},
                          Case{"http://user@bbs.example", "bbs.example", false},
                          Case{"http://", "", false}}) {
        EXPECT_EQ(OriginAllowed(c.origin, c.host, allowed), c.allowed) << c.origin << " to " << c.host;
    }
}

TEST_F(WebGatewayTest, EveryByteValuePassesUntouchedBothWays) {
    auto ws = Call();
    const std::string toCaller = AllBytes(1000);
    // 256,000 bytes may be more than the sockets between hold, so the write can block until the
    // caller reads. On one thread the two would wait for each other.
    std::thread board([&] { EXPECT_TRUE(WriteBoard(board_, toCaller)); });
    std::string got;
    beast::flat_buffer b;
    // Counted in bytes, because the gateway may divide the stream into messages anywhere and the
    // call stays open afterwards.
    while (got.size() < toCaller.size()) {
        ws.read(b);
        EXPECT_TRUE(ws.got_binary());
        got += beast::buffers_to_string(b.data());
        b.consume(b.size());
    }
    board.join();
    // Compared inside EXPECT_TRUE so that a failure doesn't print both strings of raw bytes.
    EXPECT_TRUE(got == toCaller);

    const std::string fromCaller = AllBytes(1000);
    std::string atBoard;
    std::thread reader([&] { atBoard = ReadBoard(board_, fromCaller.size()); });
    // Messages of exactly the permitted size have to pass. With the limit at 65536, the 256,000
    // bytes go as three full messages and one of 59,392.
    for (size_t at = 0; at < fromCaller.size(); at += WebMaxMessageBytes)
        ws.write(asio::buffer(fromCaller.data() + at, std::min(WebMaxMessageBytes, fromCaller.size() - at)));
    // `atBoard` belongs to the reader thread until this join, and may be looked at only after it.
    reader.join();
    EXPECT_TRUE(atBoard == fromCaller);
}

struct RefusedMessageCase {
    const char* name;
    bool text;
    size_t size;
    int code;
    // Accepts an end without a close code, which ReadUntilClosed reports as 0. Any other code
    // still has to match.
    bool mayReset;
    const char* log;
};

class RefusedMessages : public WebGatewayTest, public ::testing::WithParamInterface<RefusedMessageCase> {};

TEST_P(RefusedMessages, CloseTheCallAndReachNoDoor) {
    auto ws = Call();
    ws.text(GetParam().text);
    // Keeps the message in one frame, so that its header announces the full size at once.
    ws.auto_fragment(false);
    beast::error_code ec;
    // The gateway may close while the message is still being sent. With `ec` a failed write is let
    // pass, and the checks below decide.
    ws.write(asio::buffer(std::string(GetParam().size, 'x')), ec);
    int code = -1;
    ReadUntilClosed(ws, code);
    // The gateway drops an oversized message's rest unread, so the close
    // frame may be overtaken by the connection's reset.
    if (!(GetParam().mayReset && code == 0)) {
        EXPECT_EQ(code, GetParam().code);
    }
    EXPECT_EQ(ReadBoard(board_, 1), "");  // the door's line dropped, with nothing on it
    EXPECT_NE(GatewayLog().find(GetParam().log), std::string::npos) << GatewayLog();
}

// The oversized message is one byte over the limit, 65537. Together with the full-sized messages
// that pass in the test above, it fixes the limit from both sides.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedMessages,
    ::testing::Values(RefusedMessageCase{"Text", true, 5, websocket::close_code::policy_error, false,
                                         "closed: a text message"},
                      RefusedMessageCase{"Oversized", false, WebMaxMessageBytes + 1, websocket::close_code::too_big,
                                         true, "closed: a message over 65536 bytes"}),
    ByName());

struct BrokenFrameCase {
    const char* name;
    std::string frame;  // as the caller's side writes it on the connection
};

void PrintTo(const BrokenFrameCase& c, std::ostream* os) { *os << c.name; }

// A masked client frame of one payload byte, its first byte given.
std::string Frame(char first) { return {first, '\x81', 1, 2, 3, 4, 'x' ^ 1}; }

class BrokenFrames : public WebGatewayTest, public ::testing::WithParamInterface<BrokenFrameCase> {};

TEST_P(BrokenFrames, CloseTheCallWithALogLine) {
    auto ws = Call();
    // Written to the TCP socket underneath, because Beast's own framing wouldn't produce a frame
    // like these. Reading goes on through `ws`, which understands the gateway's close frame.
    asio::write(ws.next_layer(), asio::buffer(GetParam().frame));
    int code = -1;
    ReadUntilClosed(ws, code);
    EXPECT_EQ(code, websocket::close_code::protocol_error);
    EXPECT_EQ(ReadBoard(board_, 1), "");
    EXPECT_NE(GatewayLog().find("closed: a broken frame"), std::string::npos) << GatewayLog();
}

// The first byte holds the flags and the opcode: 0x82 is a final binary frame, 0x80 a final
// continuation, 0xc2 binary with RSV1, 0x83 the undefined opcode 3, and 0x09 a ping without the
// final flag. Frame's second byte, 0x81, is the mask bit and a length of 1, and its payload is 'x'
// combined with the mask's first byte.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenFrames,
    ::testing::Values(BrokenFrameCase{"Unmasked", {'\x82', 1, 'x'}},
                      BrokenFrameCase{"ContinuationWithoutAStart", Frame('\x80')},
                      // RSV1: a compressed message, where no compression was agreed.
                      BrokenFrameCase{"Compressed", Frame('\xc2')},
                      BrokenFrameCase{"UnknownOpcode", Frame('\x83')},
                      BrokenFrameCase{"FragmentedPing", Frame('\x09')}),
    ByName());

TEST_F(WebGatewayTest, TheDoorsLastWordsArriveBeforeTheClose) {
    auto ws = Call();
    ASSERT_TRUE(WriteBoard(board_, "Goodbye!\r\n"));
    ::close(board_);
    // The descriptor is closed already, and TearDown must not close its number again.
    board_ = -1;
    int code = -1;
    // What was written before the close has to come out ahead of the end of the stream, and the
    // gateway turns that end into a normal close.
    EXPECT_EQ(ReadUntilClosed(ws, code), "Goodbye!\r\n");
    EXPECT_EQ(code, websocket::close_code::normal);
    EXPECT_EQ(Wait(), 0);
}

TEST_F(WebGatewayTest, ACallerWhoLeavesDropsTheDoorsLine) {
    // Both ways of leaving must look the same to the board: its stream ends with nothing on it,
    // and the gateway exits with 0.
    for (const bool withCloseFrame : {true, false}) {
        SCOPED_TRACE(withCloseFrame ? "close frame" : "connection dropped");
        auto ws = Call();
        // close() carries out the WebSocket's closing handshake; the other branch drops the TCP
        // connection without a word.
        if (withCloseFrame) ws.close(websocket::close_code::normal);
        else ws.next_layer().close();
        EXPECT_EQ(ReadBoard(board_, 1), "");
        EXPECT_EQ(Wait(), 0);
        ::close(board_);
        // The second round's Call stores new descriptors in `board_` and `control_`, so the old
        // ones have to be closed before it.
        board_ = -1;
        ::close(control_);
        control_ = -1;
    }
}

TEST_F(WebGatewayTest, OnSigtermTheDoorStillSaysGoodbye) {
    auto ws = Call();
    ::kill(child_, SIGTERM);
    // Written after the signal was sent: a gateway that simply died of SIGTERM would lose this
    // text. The call goes on until the board closes its own end.
    ASSERT_TRUE(WriteBoard(board_, "Board closing.\r\n"));
    ::close(board_);
    board_ = -1;
    int code = -1;
    EXPECT_EQ(ReadUntilClosed(ws, code), "Board closing.\r\n");
    EXPECT_EQ(code, websocket::close_code::normal);
}

}  // namespace
}  // namespace minihost
