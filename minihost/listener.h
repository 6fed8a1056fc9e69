// The board's listening TCP sockets and the addresses of its callers.
#pragma once

#include <sys/socket.h>

#include <string>

#include "minihost/options.h"

namespace minihost {

// A listening socket on the address (non-blocking, close-on-exec), with the
// port it got (the one asked for, or the kernel's pick for port 0); -1 with
// a message.
int ListenOn(const Address& a, int& port, std::string& error);

// The peer's address as text ("192.0.2.7", "2001:db8::7"), without the port.
std::string AddressText(const sockaddr_storage& peer);

}  // namespace minihost
