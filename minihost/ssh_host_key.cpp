#include "minihost/ssh_host_key.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace minihost {
namespace {

std::string Why() { return std::strerror(errno); }

// A key locked by a passphrase is refused rather than asked for: the board
// may run as a service with no terminal to ask on.
int NoPassphrase(const char*, char*, size_t, int, int, void*) { return -1; }

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Written beside its final name, then linked in: a start that dies half way
// leaves no half-written key, and a key that another start made meanwhile
// is the one kept.
bool StoreNewKey(const std::string& path, ssh_key key, std::string& error) {
    char* pem = nullptr;
    if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &pem) != SSH_OK)
        return error = "cannot encode the new SSH host key", false;
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());  // mode 0600, as the key must be
    bool ok = fd >= 0;
    if (!ok) error = "cannot write the SSH host key " + path + ": " + Why();
    if (ok && (!WriteAll(fd, pem, std::strlen(pem)) || ::fsync(fd) != 0)) {
        error = "cannot write the SSH host key " + path + ": " + Why();
        ok = false;
    }
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        error = "cannot write the SSH host key " + path + ": " + Why();
        ok = false;
    }
    if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        error = "cannot write the SSH host key " + path + ": " + Why();
        ok = false;
    }
    if (fd >= 0) ::unlink(temp.c_str());
    ::explicit_bzero(pem, std::strlen(pem));
    ssh_string_free_char(pem);
    return ok;
}

}  // namespace

ssh_key LoadOrMakeHostKey(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return error = "cannot read the SSH host key " + path + ": " + Why(), nullptr;
        ssh_key made = nullptr;
        if (ssh_pki_generate(SSH_KEYTYPE_RSA, HostKeyBits, &made) != SSH_OK)
            return error = "cannot make an SSH host key", nullptr;
        const bool stored = StoreNewKey(path, made, error);
        ssh_key_free(made);
        if (!stored) return nullptr;
    }
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(path.c_str(), nullptr, NoPassphrase, nullptr, &key) != SSH_OK)
        return error = "cannot read the SSH host key " + path + ": not a private key, or locked by a passphrase",
               nullptr;
    return key;
}

std::string HostKeyFingerprint(ssh_key key) {
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return "";
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    std::string fingerprint = text ? text : "";
    ssh_string_free_char(text);
    return fingerprint;
}

}  // namespace minihost
