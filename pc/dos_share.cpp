// Each open announces itself with shared (read) open-file-description locks
// on single bytes far beyond any real file offset: what access it has, what
// it denies, and whether it is a compatibility-mode open and of which
// process. A new open probes those bytes with F_OFD_GETLK, which reports
// the locks of every other open description, in this process or another,
// and never its own. The check and the announcement happen under a gate
// (an exclusive flock on the file, which any descriptor may take whatever
// its access), so two nodes opening at once cannot both pass. The kernel
// drops the locks when the last descriptor of the open goes, so a node that
// crashes never leaves a file held.
//
// The rules and codes are DOS's with SHARE loaded:
// - between two sharing-mode opens, an open fails when it wants an access
//   the other denies or denies an access the other has: error 5;
// - a sharing-mode open of a file held in compatibility mode fails: error 5;
// - a compatibility-mode open of a file held in a sharing mode, or held in
//   compatibility mode by another process, is a sharing violation, which
//   DOS raises as a critical error; answered with Fail, as nothing here
//   asks the user, the call returns error 32;
// - compatibility-mode opens by one process may be repeated at will;
// - a compatibility-mode open for reading of a read-only file is treated
//   as a deny-write open.
#include "pc/dos_share.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "pc/dos.h"

namespace pc::dos {
namespace {

// Lock bytes: far beyond any DOS file (4 GB) yet well inside off_t.
constexpr off_t LockBase = off_t{1} << 60;
enum : off_t {
    HasRead = LockBase,
    HasWrite,
    DeniesRead,
    DeniesWrite,
    SharingMode,  // any open in a sharing mode
    AnyOpen,
    CompatBase = LockBase + 64,  // + pid: a compatibility-mode open of that process
};
constexpr off_t PidLimit = off_t{1} << 23;  // above Linux's largest pid_max
constexpr off_t LockEnd = CompatBase + PidLimit;

bool Probe(int fd, off_t start, off_t len) {
    if (len <= 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

bool Taken(int fd, off_t byte) { return Probe(fd, byte, 1); }

bool Announce(int fd, off_t byte) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The gate is held for a few system calls only. A holder that never lets
// go (a node stopped right there) must not stop every later open for ever:
// after about a quarter of a second the open fails as one that met
// another's hold, which its caller waits out or reports.
constexpr int GateAttempts = 250;
constexpr long GatePauseNs = 1'000'000;

struct Gate {
    explicit Gate(int f) : fd(f) {
        for (int i = 0; i < GateAttempts; ++i) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR) return;  // no gate to be had: go on as before
            const timespec pause{0, GatePauseNs};
            ::nanosleep(&pause, nullptr);
        }
        shut = true;
    }
    ~Gate() {
        if (!shut) ::flock(fd, LOCK_UN);
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    int fd;
    bool shut = false;  // another holds the gate still
};

uint16_t Check(int fd, bool compat, bool reads, bool writes, bool deniesRead, bool deniesWrite) {
    const off_t pidByte = CompatBase + ::getpid();
    const bool compatElsewhere = Probe(fd, CompatBase, pidByte - CompatBase) || Probe(fd, pidByte + 1, LockEnd - pidByte - 1);
    if (compat) {
        if (Taken(fd, SharingMode) || compatElsewhere) return SharingViolation;
        return Ok;
    }
    if (compatElsewhere || Taken(fd, pidByte)) return AccessDenied;
    if ((reads && Taken(fd, DeniesRead)) || (writes && Taken(fd, DeniesWrite)) ||
        (deniesRead && Taken(fd, HasRead)) || (deniesWrite && Taken(fd, HasWrite)))
        return AccessDenied;
    return Ok;
}

}  // namespace

uint16_t ShareOpen(int fd, uint8_t mode, bool readOnlyFile) {
    const uint8_t access = mode & 0x07;
    uint8_t sharing = mode & 0x70;
    if (sharing == ShareCompat && access == AccessRead && readOnlyFile) sharing = ShareDenyWrite;
    const bool compat = sharing == ShareCompat;
    const bool reads = access != AccessWrite, writes = access != AccessRead;
    const bool deniesRead = sharing == ShareDenyAll || sharing == ShareDenyRead;
    const bool deniesWrite = sharing == ShareDenyAll || sharing == ShareDenyWrite;

    Gate gate(fd);
    if (gate.shut) return compat ? uint16_t{SharingViolation} : uint16_t{AccessDenied};
    if (const uint16_t e = Check(fd, compat, reads, writes, deniesRead, deniesWrite)) return e;
    bool ok = Announce(fd, AnyOpen);
    if (compat) {
        ok = ok && Announce(fd, CompatBase + ::getpid());
    } else {
        ok = ok && Announce(fd, SharingMode);
        if (reads) ok = ok && Announce(fd, HasRead);
        if (writes) ok = ok && Announce(fd, HasWrite);
        if (deniesRead) ok = ok && Announce(fd, DeniesRead);
        if (deniesWrite) ok = ok && Announce(fd, DeniesWrite);
    }
    // An open that cannot announce itself could not be kept out of others'
    // way, so it is refused.
    return ok ? uint16_t{Ok} : uint16_t{AccessDenied};
}

bool IsHeld(const std::string& hostPath) {
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = Taken(fd, AnyOpen);
    ::close(fd);
    return held;
}

}  // namespace pc::dos
