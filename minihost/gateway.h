// Callers the board does not speak to itself (SSH, a web page) are served by
// a gateway: a child process forked for one accepted connection. It speaks
// the caller's protocol and, once a caller is in, hands the board a plain
// byte stream (one end of a socket pair) over its control socket, then
// relays between that stream and the caller until either side ends. To the
// board and to the door the stream is a raw caller, like a telnet caller
// without the telnet layer.
#pragma once

#include <string>

namespace minihost {

enum class CallerKind { Telnet, Ssh, Web };

// "telnet", "ssh" or "web", as the board's log writes it.
const char* KindName(CallerKind kind);

// The far end of a gateway's connection as its log lines name it
// ("192.0.2.7:50123", "[2001:db8::7]:50123"), or "?".
std::string PeerText(int connection);

// A connected stream pair: fds[0] goes to the board, fds[1] stays with the
// gateway. Both close on exec; false with a message.
bool MakeCallerStream(int fds[2], std::string& error);

// In the gateway: passes the board's end of the stream over the control
// socket (SCM_RIGHTS). The gateway closes its copy afterwards.
bool HandOverCaller(int control, int stream, std::string& error);

// In the board: the stream a gateway handed over, or -1: with errno EAGAIN
// when nothing has come yet, with another errno when the gateway ended (or
// broke the protocol) without one. Call it when the control socket is
// readable.
int ReceiveCaller(int control);

}  // namespace minihost
