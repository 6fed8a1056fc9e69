// The board's SSH host key: one RSA key in a file of the host directory,
// made on the first start. RSA because every SSH client a caller may use
// knows it, BBS terminals with older SSH libraries included.
#pragma once

#include <libssh/libssh.h>

#include <string>

namespace minihost {

inline constexpr int HostKeyBits = 3072;

// The private key in `path`, made there first (mode 0600) when there is no
// such file; nullptr with a message. An existing file is never replaced.
ssh_key LoadOrMakeHostKey(const std::string& path, std::string& error);

// "SHA256:..." as OpenSSH's client and ssh-keygen -l show it.
std::string HostKeyFingerprint(ssh_key key);

}  // namespace minihost
