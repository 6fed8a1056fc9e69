/*
 * Carries out DOS file, directory and date calls on the host's files. A name goes through Resolve,
 * which gives a host path and its stat data; OpenResolved makes an OpenFile from that and Install
 * puts it in the machine's handle table, where later calls find it through Lookup. The table holds
 * shared pointers, so duplicated handles share one OpenFile. An OpenFile with a negative fd is the
 * console, and the calls that work on a handle's file test for it before they touch the host. Host
 * errors become DOS codes in FromErrno, which, like Refuse, also records a reason in words.
 */
#include "pc/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "pc/dos_share.h"
#include "pc/dos_state.h"
#include "pc/dos_write.h"

namespace pc::dos {

// --- state -----------------------------------------------------------------

OpenFile::~OpenFile() {
    // Runs when the last handle sharing this file is gone. The sharing locks belong to the open
    // file description, so closing its last descriptor also releases them.
    if (fd >= 0) ::close(fd);
}

DosState::DosState(Machine& m) : machine(m) {
    // Handles 0 to 2 start out taken, so the first file a program opens gets handle 3.
    for (int i = 0; i < 3; ++i) {
        auto f = std::make_shared<OpenFile>();
        f->console = i;
        f->mode = i == 0 ? AccessRead : AccessWrite;
        handles[static_cast<size_t>(i)] = std::move(f);
    }
}

DosState& State() { return Machine::Current().Get<DosState>(); }

// Null covers both a number outside the table and a closed slot, so callers use it as their
// validity check. The pointer is borrowed: it lasts only while some handle still holds the file.
OpenFile* Lookup(uint16_t handle) {
    if (handle >= HandleCount) return nullptr;
    return State().handles[handle].get();
}

// Hands the code back so that a caller can record the reason and return in one statement.
uint16_t Refuse(uint16_t code, std::string_view reason) {
    State().errorReason = reason;
    return code;
}

// Errors without a case of their own, such as EACCES or EIO, come out as AccessDenied; the
// recorded text still tells them apart.
uint16_t FromErrno(int err) {
    State().errorReason = std::strerror(err);
    switch (err) {
        case ENOENT: return FileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return PathNotFound;
        case EMFILE:
        case ENFILE: return TooManyOpenFiles;
        case EBADF: return InvalidHandle;
        case EEXIST: return FileAlreadyExists;
        case ENOMEM: return InsufficientMemory;
        case EROFS: return WriteProtected;
        default: return AccessDenied;
    }
}

namespace {

// A drive that does not exist is a path that does not, to the file calls.
uint16_t PathError(const Resolved& r) {
    return Refuse(r.error == InvalidDrive ? uint16_t{PathNotFound} : r.error,
                  r.error == InvalidDrive ? "no such drive" : "a directory on the way is missing");
}

// Looks at the owner's write bit alone, not at what this process may do. A file without it counts
// as read-only even when the process runs as root and the host would let it write.
bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// The reserved device names DOS recognises in any directory, with or
// without an extension.
enum class Device { None, Nul, Con };
// The name is cut at its first dot, so NUL.TXT is the NUL device too. A name without parts is the
// root and has no last part to look at.
Device DeviceOf(const Resolved& r) {
    if (r.parts.empty()) return Device::None;
    const std::string& last = r.parts.back();
    const std::string base = last.substr(0, last.find('.'));
    if (SameName(base, "NUL")) return Device::Nul;
    if (SameName(base, "CON")) return Device::Con;
    return Device::None;
}

// The lowest free handle, as DOS hands them out.
uint16_t Install(std::shared_ptr<OpenFile> f, uint16_t& handle) {
    // With the table full, f is dropped on return, which closes the file unless another handle
    // shares it.
    auto& table = State().handles;
    for (size_t i = 0; i < HandleCount; ++i) {
        if (!table[i]) {
            table[i] = std::move(f);
            handle = static_cast<uint16_t>(i);
            return Ok;
        }
    }
    return TooManyOpenFiles;
}

bool HasFreeHandle() {
    for (const auto& h : State().handles)
        if (!h) return true;
    return false;
}

uint16_t OpenDevice(Device dev, uint8_t mode, uint16_t& handle) {
    auto f = std::make_shared<OpenFile>();
    f->mode = mode;
    if (dev == Device::Con) {
        // CON opened for reading acts like handle 0; opened for writing or for both it acts like
        // handle 1, so its output goes to standard output.
        f->console = (mode & 7) == AccessRead ? 0 : 1;
    } else {
        f->fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (f->fd < 0) return FromErrno(errno);
        // Write and Commit recognise the NUL device by this path.
        f->hostPath = "/dev/null";
    }
    return Install(std::move(f), handle);
}

// The sharing check refused the open: another open holds the file.
constexpr const char* HeldElsewhere = "held by another program";

// Opens (or with `create`, creates or empties) the file the name resolves
// to, holding it with the sharing mode of `mode`. With `exclusive` an
// existing file is an error, decided by the host in one step, so two
// processes creating one file cannot both succeed.
uint16_t OpenResolved(std::string_view name, uint8_t mode, bool create, mode_t perms, uint16_t& handle,
                      bool exclusive = false) {
    DosState& s = State();
    Resolved r = Resolve(s.drives, name);
    if (r.error) return PathError(r);
    if (r.wildcards) return create ? PathNotFound : FileNotFound;
    if (r.parts.empty()) return create ? AccessDenied : FileNotFound;  // the root
    // Comes before the tests for existence, because NUL and CON open in a directory that holds no
    // such file.
    if (const Device dev = DeviceOf(r); dev != Device::None) return OpenDevice(dev, mode, handle);
    if (r.brokenErrno) return Refuse(AccessDenied, std::strerror(r.brokenErrno));
    // Asked before the host is touched: if Install were the first to notice a full table, a create
    // would already have made or emptied the file.
    if (!HasFreeHandle()) return TooManyOpenFiles;
    if (r.exists && exclusive) return Refuse(FileAlreadyExists, std::strerror(EEXIST));
    if (r.exists) {
        if (S_ISDIR(r.st.st_mode)) return Refuse(AccessDenied, "a directory");
        if (!S_ISREG(r.st.st_mode)) return Refuse(AccessDenied, "not a regular file");
        // A create counts as writing here, since it would empty the file.
        if (ReadOnly(r.st) && (create || (mode & 7) != AccessRead)) return Refuse(AccessDenied, "read-only");
    } else if (!create) {
        return Refuse(FileNotFound, std::strerror(ENOENT));
    }

    auto f = std::make_shared<OpenFile>();
    f->mode = mode;
    f->hostPath = r.path;
    // A write-only open still reads on the host side where it can: the
    // sharing locks it takes need a readable descriptor. Reads through it
    // stay refused.
    const bool writeOnly = (mode & 7) == AccessWrite;
    const int access = (mode & 7) == AccessRead ? O_RDONLY : O_RDWR;
    const auto open = [&](int flags) {
        int fd = ::open(r.path.c_str(), O_CLOEXEC | flags | access, perms);
        // A file that may be written but not read refuses O_RDWR with EACCES, so it is tried once
        // more as write-only.
        if (fd < 0 && writeOnly && errno == EACCES) fd = ::open(r.path.c_str(), O_CLOEXEC | flags | O_WRONLY, perms);
        return fd;
    };
    // A create first tries to make the file itself: one it made is new and
    // empty, and is never emptied afterwards.
    bool made = false;
    if (create) {
        f->fd = open(O_CREAT | O_EXCL);
        made = f->fd >= 0;
        // The file was there already, so it is opened without O_EXCL. O_CREAT stays in case it is
        // deleted between the two attempts. As made remains false, the file is emptied below once
        // the sharing check has passed.
        if (!made && errno == EEXIST && !exclusive) f->fd = open(O_CREAT);
    } else {
        f->fd = open(0);
    }
    if (f->fd < 0) return FromErrno(errno);
    // An existing file is emptied only once the open is allowed to hold it,
    // so a create that loses to another node's open leaves its data alone.
    if (const uint16_t e = ShareOpen(f->fd, mode, !create && ReadOnly(r.st))) return Refuse(e, HeldElsewhere);
    if (create && !made && ::ftruncate(f->fd, 0) != 0) return FromErrno(errno);
    return Install(std::move(f), handle);
}

DateTime LocalTimeOf(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    DateTime d;
    // The C library counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    d.year = static_cast<uint16_t>(tm.tm_year + 1900);
    d.month = static_cast<uint8_t>(tm.tm_mon + 1);
    d.day = static_cast<uint8_t>(tm.tm_mday);
    d.dayOfWeek = static_cast<uint8_t>(tm.tm_wday);
    d.hour = static_cast<uint8_t>(tm.tm_hour);
    d.minute = static_cast<uint8_t>(tm.tm_min);
    d.second = static_cast<uint8_t>(tm.tm_sec);
    return d;
}

}  // namespace

// A directory gets neither the archive nor the read-only bit, whatever its permissions are.
uint8_t AttributesOf(std::string_view hostName, const struct stat& st) {
    uint8_t a = 0;
    if (S_ISDIR(st.st_mode)) {
        a |= AttrDirectory;
    } else {
        a |= AttrArchive;
        if (ReadOnly(st)) a |= AttrReadOnly;
    }
    // Host dot-files are what a DOS listing should not show by default.
    if (!hostName.empty() && hostName[0] == '.' && hostName != "." && hostName != "..") a |= AttrHidden;
    return a;
}

void PackedTimeOf(time_t t, uint16_t& time, uint16_t& date) {
    const DateTime d = LocalTimeOf(t);
    time = PackTime(d);
    date = PackDate(d);
}

// --- handles ---------------------------------------------------------------

uint16_t Open(std::string_view name, uint8_t mode, uint16_t& handle) {
    // Mode 42h splits into access 2 (read/write) and sharing 4 (deny none). Access above 2,
    // sharing above 4 and a set bit 3 are refused; bit 7 is not looked at.
    const uint8_t access = mode & 0x07, sharing = (mode >> 4) & 0x07;
    if (access > AccessReadWrite || sharing > 4 || (mode & 0x08)) return InvalidAccess;
    return OpenResolved(name, mode, false, 0, handle);
}

// Function 3Ch, or with `exclusive` 5Bh.
static uint16_t CreateFile(std::string_view name, uint16_t attributes, uint16_t& handle, bool exclusive) {
    if (attributes & (AttrVolume | AttrDirectory)) return AccessDenied;
    // The permissions matter only when the host makes a new file, and the umask still narrows
    // them. An existing file that is emptied keeps its own. The handle of a new read-only file can
    // still be written through, as permissions are checked at open time.
    const mode_t perms = (attributes & AttrReadOnly) ? 0444 : 0666;
    return OpenResolved(name, AccessReadWrite | ShareCompat, true, perms, handle, exclusive);
}

uint16_t Create(std::string_view name, uint16_t attributes, uint16_t& handle) {
    return CreateFile(name, attributes, handle, false);
}

uint16_t CreateNew(std::string_view name, uint16_t attributes, uint16_t& handle) {
    return CreateFile(name, attributes, handle, true);
}

uint16_t Close(uint16_t handle) {
    if (!Lookup(handle)) return InvalidHandle;
    // Empties this slot only; a duplicate keeps the file open.
    State().handles[handle].reset();
    return Ok;
}

uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    OpenFile* f = Lookup(handle);
    if (!f) return InvalidHandle;
    if ((f->mode & 7) == AccessWrite) return AccessDenied;
    // The console has no keyboard behind handle 0 here: it reads as empty.
    if (f->fd < 0) return Ok;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        // The host may return fewer bytes than asked for, so reading goes on until count is
        // reached or the file ends. A read cut short by a signal is simply repeated.
        const ssize_t n = ::read(f->fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // An error after some bytes have arrived returns those bytes as a success; it is reported
        // only when nothing was read.
        if (n < 0) return done ? uint16_t{Ok} : FromErrno(errno);
        if (n == 0) break;
        done = static_cast<uint16_t>(done + n);
    }
    return Ok;
}

uint16_t Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    OpenFile* f = Lookup(handle);
    if (!f) return InvalidHandle;
    // The console is exempt, so a write to handle 0 is accepted although its mode is read-only,
    // and goes to standard output.
    if ((f->mode & 7) == AccessRead && f->console < 0) return AccessDenied;
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (f->fd < 0) {
        const int to = f->console == 2 ? 2 : 1;
        Machine& m = State().machine;
        if (m.consoleWrite) m.consoleWrite(to, std::string_view(reinterpret_cast<const char*>(p), count));
        done = count;
        return Ok;
    }
    if (count == 0) {
        // The host call sets the size in either direction: at position 1000, a file of 400 bytes
        // grows to 1000.
        const off_t at = ::lseek(f->fd, 0, SEEK_CUR);
        if (at < 0 || ::ftruncate(f->fd, at) != 0) return FromErrno(errno);
        return Ok;
    }
    int err = 0;
    done = static_cast<uint16_t>(f->hostPath == "/dev/null" ? count : WriteWhole(f->fd, p, count, err));
    // A full disk is a short count, not an error, as DOS reports it.
    if (done == 0 && err != 0 && err != ENOSPC && err != EFBIG && err != EDQUOT) return FromErrno(err);
    return Ok;
}

uint16_t Seek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position) {
    position = 0;
    OpenFile* f = Lookup(handle);
    if (!f) return InvalidHandle;
    if (origin > FromEnd) return InvalidFunction;
    if (f->fd < 0) return Ok;
    // DOS keeps a 32-bit unsigned position and computes it modulo 2^32: a
    // move before the start lands far beyond the end, where reads find
    // nothing.
    uint32_t base = 0;
    if (origin == FromCurrent) {
        const off_t cur = ::lseek(f->fd, 0, SEEK_CUR);
        if (cur < 0) return FromErrno(errno);
        base = static_cast<uint32_t>(cur);
    } else if (origin == FromEnd) {
        struct stat st {};
        if (::fstat(f->fd, &st) != 0) return FromErrno(errno);
        base = static_cast<uint32_t>(st.st_size);
    }
    // From the start, an offset of -1 gives 4294967295. From position 100, an offset of -10 gives
    // 90, since the unsigned sum wraps round to the right value.
    const uint32_t target = base + static_cast<uint32_t>(offset);
    if (::lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) return FromErrno(errno);
    position = target;
    return Ok;
}

uint16_t Delete(std::string_view name) {
    Resolved r = Resolve(State().drives, name);
    if (r.error) return PathError(r);
    if (r.wildcards || !r.exists) return FileNotFound;
    // On the host, deleting depends on the directory's permissions and not on the file's, so a
    // read-only file has to be refused here.
    if (!S_ISREG(r.st.st_mode) || ReadOnly(r.st)) return AccessDenied;
    // The host would also unlink a file that is open, so one that is held is refused before the
    // call.
    if (IsHeld(r.path)) return AccessDenied;
    if (::unlink(r.path.c_str()) != 0) return FromErrno(errno);
    return Ok;
}

uint16_t Commit(uint16_t handle) {
    OpenFile* f = Lookup(handle);
    if (!f) return InvalidHandle;
    // The console and NUL have nothing to write out.
    if (f->fd < 0 || f->hostPath == "/dev/null") return Ok;
    if (::fsync(f->fd) != 0) return FromErrno(errno);
    return Ok;
}

uint16_t GetAttributes(std::string_view name, uint16_t& attributes) {
    attributes = 0;
    Resolved r = Resolve(State().drives, name);
    if (r.error) return PathError(r);
    // Tested before existence, so a link that leads nowhere is reported as AccessDenied and not as
    // a missing file.
    if (r.brokenErrno) return Refuse(AccessDenied, std::strerror(r.brokenErrno));
    if (r.wildcards || !r.exists) return Refuse(FileNotFound, std::strerror(ENOENT));
    if (r.parts.empty()) return FileNotFound;  // the root has no entry of its own
    attributes = AttributesOf(r.parts.back(), r.st);
    return Ok;
}

uint16_t GetFileTime(uint16_t handle, uint16_t& time, uint16_t& date) {
    time = date = 0;
    OpenFile* f = Lookup(handle);
    if (!f) return InvalidHandle;
    // The console has no time stamp of its own, so it reports the current time.
    if (f->fd < 0) {
        const DateTime now = GetDateTime();
        time = PackTime(now);
        date = PackDate(now);
        return Ok;
    }
    struct stat st {};
    if (::fstat(f->fd, &st) != 0) return FromErrno(errno);
    PackedTimeOf(st.st_mtime, time, date);
    return Ok;
}

uint16_t Duplicate(uint16_t handle, uint16_t& copy) {
    if (!Lookup(handle)) return InvalidHandle;
    // Both handles now refer to one OpenFile, so they share the file position, and a seek through
    // one moves the other.
    return Install(State().handles[handle], copy);
}

uint16_t ForceDuplicate(uint16_t handle, uint16_t target) {
    if (!Lookup(handle) || target >= HandleCount) return InvalidHandle;
    auto& table = State().handles;
    // Whatever target held before is released here, and closed if no other handle shares it.
    table[target] = table[handle];
    return Ok;
}

int HostDescriptor(uint16_t handle) {
    const OpenFile* f = Lookup(handle);
    return f ? f->fd : -1;
}

std::string LastErrorReason() { return State().errorReason; }

// --- names, drives and directories ----------------------------------------

std::optional<std::string> HostPath(std::string_view dosName) {
    Resolved r = Resolve(State().drives, dosName);
    if (r.error) return std::nullopt;
    return r.path;
}

uint16_t MapDrive(char letter, std::string_view hostDir) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return InvalidDrive;
    const auto i = static_cast<size_t>(letter - 'A');
    DosState& s = State();
    s.drives.roots[i] = std::string(hostDir);
    // The old directory parts belonged to the previous root and may not exist under the new one.
    // Whether hostDir itself exists is not checked here.
    s.drives.cwd[i].clear();
    return Ok;
}

DateTime GetDateTime() { return State().machine.Now(); }

uint8_t GetCurrentDrive() { return State().drives.current; }

uint16_t SetCurrentDrive(uint8_t drive) {
    DosState& s = State();
    // An empty root marks a letter with no directory mapped to it.
    if (drive >= 26 || s.drives.roots[drive].empty()) return InvalidDrive;
    s.drives.current = drive;
    return Ok;
}

uint16_t GetCurrentDirectory(uint8_t drive, std::string& dir) {
    dir.clear();
    DosState& s = State();
    // Drive 0 is the current one and 1 is A:, so 3 gives index 2, which is C:.
    const uint8_t d = drive == 0 ? s.drives.current : static_cast<uint8_t>(drive - 1);
    if (d >= 26 || s.drives.roots[d].empty()) return InvalidDrive;
    for (const std::string& part : s.drives.cwd[d]) {
        if (!dir.empty()) dir += '\\';
        // Only the letters a to z are raised; other bytes pass through as they are. The parts
        // "games" and "data" come out as GAMES\DATA.
        for (char c : part) dir += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return Ok;
}

uint16_t ChangeDirectory(std::string_view name) {
    DosState& s = State();
    Resolved r = Resolve(s.drives, name);
    if (r.error || r.wildcards || !r.exists || !S_ISDIR(r.st.st_mode)) return PathNotFound;
    // The directory is set on the drive the name resolved to, and the current drive stays as it
    // is: a name on D: changes D:'s directory even while C: is current.
    s.drives.cwd[r.drive] = r.parts;
    return Ok;
}

// --- dates -----------------------------------------------------------------

uint16_t PackDate(const DateTime& t) {
    if (t.year < 1980) return (1 << 5) | 1;  // DOS cannot date before 1980
    // The year has seven bits, so 127 (2107) is the latest that fits, and later years are held
    // there.
    const unsigned y = t.year > 2107 ? 127 : t.year - 1980;
    // For 15 March 2024 the year part is 44, and 44 * 512 + 3 * 32 + 15 = 22639, or 586Fh.
    return static_cast<uint16_t>((y << 9) | ((t.month & 0x0F) << 5) | (t.day & 0x1F));
}

uint16_t PackTime(const DateTime& t) {
    // Seconds are stored in steps of two to fit five bits: 13:45:31 packs to 13 * 2048 + 45 * 32 +
    // 15 = 28079 and reads back as 13:45:30.
    return static_cast<uint16_t>(((t.hour & 0x1F) << 11) | ((t.minute & 0x3F) << 5) | ((t.second / 2) & 0x1F));
}

}  // namespace pc::dos
