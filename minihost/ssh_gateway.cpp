#include "minihost/ssh_gateway.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <set>

#include "minihost/clock.h"
#include "minihost/gateway.h"
#include "minihost/log.h"
#include "minihost/ssh_host_key.h"
#include "minihost/ssh_relay.h"

namespace minihost {

struct SshGateway {
    ssh_bind bind = nullptr;
    int loginSeconds = 60;
    ~SshGateway() { ssh_bind_free(bind); }
};

namespace {

// How long the caller's client may take to see the end of the call (the
// last bytes, the exit status, the close) and hang up itself.
constexpr int64_t ClosingMs = 5000;
// What a client sends that we log: at most this much of it, printable.
constexpr size_t LoggedTextBytes = 40;
// Caller's bytes the gateway holds unread at most: far more than the
// channel's window lets a client send ahead (libssh grants about 1.2 MB).
constexpr uint32_t MaxUnreadBytes = 4 << 20;

void FreeGateway(SshGateway* g) { delete g; }

std::string Printable(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p && out.size() < LoggedTextBytes; ++p)
        out += (*p >= 0x20 && *p < 0x7f) ? *p : '?';
    return out;
}

// One caller's way in: what the client asked for and was given before the
// board takes over.
struct Login {
    std::string peer;
    ssh_channel channel = nullptr;
    ssh_channel_callbacks_struct channelCallbacks{};
    ssh_server_callbacks_struct serverCallbacks{};
    bool shell = false;
    std::set<std::string> refused;  // kinds already logged
};

void Log(const Login& l, const std::string& text) { LogLine("ssh " + l.peer + ": " + text); }

// Each kind is logged once: a client that repeats a request cannot fill the
// board's log.
void Refuse(Login& l, const std::string& kind, const std::string& detail = "") {
    if (l.refused.insert(kind).second) Log(l, kind + detail + " refused");
}

// Any user name is let in, as boards do: the board asks the caller's name
// itself once the caller is in. A password is never looked at.
int LetIn(ssh_session, const char*, void*) { return SSH_AUTH_SUCCESS; }
int LetInWithPassword(ssh_session, const char*, const char*, void*) { return SSH_AUTH_SUCCESS; }
int LetInWithKey(ssh_session, const char*, ssh_key, char, void*) { return SSH_AUTH_SUCCESS; }

// The agent request asks for no answer; refusing it is opening no channel
// back to the caller's agent.
void OnAgentForwarding(ssh_session, ssh_channel, void* data) {
    Refuse(*static_cast<Login*>(data), "agent forwarding");
}

// Every packet of the caller's bytes, as libssh holds them: `len` bytes
// unread; the count returned is dropped. Extended data (a client's
// "stderr") has no place in a call: kept, it would pile up unread and,
// once it had spent the window, hold back every key behind it. A client
// that sends past its window loses what it sent too much, so that it
// cannot fill our memory either.
int OnCallerData(ssh_session, ssh_channel, void*, uint32_t len, int isStderr, void* data) {
    Login& l = *static_cast<Login*>(data);
    if (isStderr) {
        Refuse(l, "extended data");
        return static_cast<int>(len);
    }
    if (len <= MaxUnreadBytes) return 0;
    Refuse(l, "data past the window");
    return static_cast<int>(len - MaxUnreadBytes);
}

int OnChannelOpen(Login& l, ssh_message m) {
    if (ssh_message_subtype(m) != SSH_CHANNEL_SESSION) {
        Refuse(l, ssh_message_subtype(m) == SSH_CHANNEL_DIRECT_TCPIP ? "port forwarding" : "a channel of another kind");
        return 1;
    }
    if (l.channel) {
        Refuse(l, "a second session");
        return 1;
    }
    l.channel = ssh_message_channel_request_open_reply_accept(m);
    if (!l.channel) return 0;
    ssh_callbacks_init(&l.channelCallbacks);
    l.channelCallbacks.userdata = &l;
    l.channelCallbacks.channel_auth_agent_req_function = OnAgentForwarding;
    l.channelCallbacks.channel_data_function = OnCallerData;
    ssh_set_channel_callbacks(l.channel, &l.channelCallbacks);
    return 0;
}

int OnChannelRequest(Login& l, ssh_message m) {
    if (ssh_message_channel_request_channel(m) != l.channel) return 1;
    switch (ssh_message_subtype(m)) {
    case SSH_CHANNEL_REQUEST_PTY:  // the door's bytes go out the same with or without one
        if (l.shell) return 1;
        ssh_message_channel_request_reply_success(m);
        return 0;
    case SSH_CHANNEL_REQUEST_SHELL:
        if (l.shell) return 1;
        l.shell = true;
        ssh_message_channel_request_reply_success(m);
        return 0;
    case SSH_CHANNEL_REQUEST_WINDOW_CHANGE:  // the door's screen is 80x25 in any window
        ssh_message_channel_request_reply_success(m);
        return 0;
    case SSH_CHANNEL_REQUEST_EXEC: Refuse(l, "exec"); return 1;
    case SSH_CHANNEL_REQUEST_SUBSYSTEM:
        Refuse(l, "subsystem", " \"" + Printable(ssh_message_channel_request_subsystem(m)) + "\"");
        return 1;
    case SSH_CHANNEL_REQUEST_X11: Refuse(l, "X11 forwarding"); return 1;
    default: return 1;  // environment, signals, breaks: nothing the door takes
    }
}

// Every request the callbacks above do not answer comes here; 0: answered,
// 1: libssh sends its refusal.
int OnMessage(ssh_session, ssh_message m, void* data) {
    Login& l = *static_cast<Login*>(data);
    switch (ssh_message_type(m)) {
    case SSH_REQUEST_AUTH:
        if (ssh_message_subtype(m) != SSH_AUTH_METHOD_INTERACTIVE) return 1;
        ssh_message_auth_reply_success(m, 0);
        return 0;
    case SSH_REQUEST_CHANNEL_OPEN: return OnChannelOpen(l, m);
    case SSH_REQUEST_CHANNEL: return OnChannelRequest(l, m);
    case SSH_REQUEST_GLOBAL:
        if (ssh_message_subtype(m) == SSH_GLOBAL_REQUEST_TCPIP_FORWARD) Refuse(l, "port forwarding");
        return 1;
    default: return 1;
    }
}

struct SessionOwner {
    ssh_session session = ssh_new();
    ssh_event event = nullptr;
    ~SessionOwner() {
        if (event) {
            ssh_event_remove_session(event, session);
            ssh_event_free(event);
        }
        ssh_disconnect(session);
        ssh_free(session);
    }
};

// The key exchange, the user name and the session's requests up to the
// shell, within the login time. False (logged) when the caller never got
// that far.
bool LogIn(Login& l, SessionOwner& s, int seconds) {
    const int64_t deadline = NowMs() + int64_t{seconds} * 1000;
    long timeout = seconds;
    ssh_options_set(s.session, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_callbacks_init(&l.serverCallbacks);
    l.serverCallbacks.userdata = &l;
    l.serverCallbacks.auth_none_function = LetIn;
    l.serverCallbacks.auth_password_function = LetInWithPassword;
    l.serverCallbacks.auth_pubkey_function = LetInWithKey;
    ssh_set_server_callbacks(s.session, &l.serverCallbacks);
    ssh_set_message_callback(s.session, OnMessage, &l);
    ssh_set_auth_methods(s.session, SSH_AUTH_METHOD_NONE | SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE |
                                        SSH_AUTH_METHOD_PUBLICKEY);
    if (ssh_handle_key_exchange(s.session) != SSH_OK) {
        const std::string why = ssh_get_error(s.session);
        Log(l, "key exchange failed: " + (why.empty() ? "no answer within " + std::to_string(seconds) + " s" : why));
        return false;
    }
    ssh_set_blocking(s.session, 0);
    s.event = ssh_event_new();
    if (!s.event || ssh_event_add_session(s.event, s.session) != SSH_OK) return Log(l, "cannot poll the session"), false;
    while (!l.shell) {
        if (!ssh_is_connected(s.session) || (l.channel && ssh_channel_is_closed(l.channel))) {
            if (l.refused.empty()) Log(l, "left before starting a shell");
            return false;
        }
        const int64_t left = deadline - NowMs();
        if (left <= 0) return Log(l, "no shell within " + std::to_string(seconds) + " s: closed"), false;
        if (ssh_event_dopoll(s.event, static_cast<int>(left)) == SSH_ERROR && ssh_is_connected(s.session))
            return Log(l, std::string("broken: ") + ssh_get_error(s.session)), false;
    }
    return true;
}

// The board ended the call: the last bytes, an exit status and the close go
// to the caller, whose client then hangs up.
void EndCall(ssh_session session, ssh_channel channel, ssh_event event) {
    ssh_channel_send_eof(channel);
    ssh_channel_request_send_exit_status(channel, 0);
    ssh_channel_close(channel);
    const int64_t until = NowMs() + ClosingMs;
    for (int64_t now = NowMs(); ssh_is_connected(session) && now < until; now = NowMs())
        if (ssh_event_dopoll(event, static_cast<int>(until - now)) == SSH_ERROR) break;
}

}  // namespace

std::unique_ptr<SshGateway, void (*)(SshGateway*)> PrepareSshGateway(const SshSettings& settings,
                                                                       std::string& fingerprint,
                                                                       std::string& error) {
    std::unique_ptr<SshGateway, void (*)(SshGateway*)> gateway(nullptr, FreeGateway);
    ssh_key key = LoadOrMakeHostKey(settings.hostKeyPath, error);
    if (!key) return gateway;
    fingerprint = HostKeyFingerprint(key);
    gateway.reset(new SshGateway);
    gateway->loginSeconds = settings.loginSeconds;
    gateway->bind = ssh_bind_new();
    // The bind owns the key from here on.
    if (!gateway->bind || ssh_bind_options_set(gateway->bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
        ssh_key_free(key);
        error = "cannot set up the SSH server";
        gateway.reset();
    }
    return gateway;
}

int ServeSshConnection(SshGateway& gateway, int connection, int control) {
    Login l;
    l.peer = PeerText(connection);
    const int one = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // keys echo at once

    SessionOwner s;
    if (!s.session || ssh_bind_accept_fd(gateway.bind, s.session, connection) != SSH_OK)
        return Log(l, "cannot start an SSH session"), 1;
    if (!LogIn(l, s, gateway.loginSeconds)) return 1;

    int stream[2];
    std::string error;
    if (!MakeCallerStream(stream, error)) return Log(l, error), 1;
    const bool handed = HandOverCaller(control, stream[0], error);
    ::close(stream[0]);
    if (!handed) {
        ::close(stream[1]);
        return Log(l, error), 1;
    }
    const RelayEnd end = RelayCaller(s.session, l.channel, s.event, stream[1]);
    ::close(stream[1]);
    if (end == RelayEnd::BoardDone) EndCall(s.session, l.channel, s.event);
    return 0;
}

}  // namespace minihost
