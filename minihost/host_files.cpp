/*
 * Builds the record a door reads at the start of a call, stores it, and reads back what the door
 * left. A record starts as BuiltInDoorInfo or as bytes that LoadDoorInfoTemplate accepted, gets
 * the call's fields in DoorInfoForCall and can go to disk through WriteWholeFile. The length check
 * belongs before the stamping, which makes none of its own. No state is kept between calls.
 */
#include "minihost/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "session/host_records.h"

namespace minihost {
namespace {

namespace di = session::doorinfo;

constexpr size_t DoorInfoSize = session::DoorInfoRecord::Size;

std::string Errno() { return std::strerror(errno); }

// Closes the descriptor on every way out of a scope; -1 from a failed open is left alone. Keep it
// a local, since a copy would close the same number twice.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// The exact spelling wins when several entries differ only in case; otherwise the first match in
// directory order is taken. With no match or no readable directory the exact path comes back, so a
// caller can still create the file.
std::string HostFile(const std::string& dir, const std::string& name) {
    const std::string exact = dir + "/" + name;
    if (::access(exact.c_str(), F_OK) == 0) return exact;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return exact;
    while (const dirent* e = ::readdir(d.get()))
        if (::strcasecmp(e->d_name, name.c_str()) == 0) return dir + "/" + e->d_name;
    return exact;
}

std::string DoorInfoName(int node) { return "MRVDOOR.DA" + std::to_string(node); }
std::string ConfigName(int node) { return "MEROVIA.CF" + std::to_string(node); }

std::vector<uint8_t> BuiltInDoorInfo() {
    std::vector<uint8_t> r(DoorInfoSize, 0);
    session::SetString(r, di::location, "Somewhere");
    session::SetNumber(r, di::securityLevel, 10);
    session::SetNumber(r, di::timesCalled, 1);
    session::SetNumber(r, di::pageLength, 24);
    session::SetNumber(r, di::timePerDay, 60);
    session::SetNumber(r, di::minutesRemaining, 60);
    session::SetNumber(r, di::baudRate, 115200);
    return r;
}

bool LoadDoorInfoTemplate(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    if (!ReadWholeFile(path, out, error)) return false;
    if (out.size() < DoorInfoSize) {
        error = path + " is shorter than one door information record (" + std::to_string(DoorInfoSize) + " bytes)";
        return false;
    }
    return true;
}

// The record is taken by value, so the template stays unchanged for the next call. It must hold at
// least DoorInfoSize bytes, because the span is made without a check.
std::vector<uint8_t> DoorInfoForCall(std::vector<uint8_t> record, const std::string& name, int node) {
    const std::span<uint8_t> first(record.data(), DoorInfoSize);
    session::SetString(first, di::userName, name);
    session::SetNumber(first, di::localLogin, 0);
    session::SetNumber(first, di::comPort, 1);
    session::SetNumber(first, di::ansi, 1);
    session::SetNumber(first, di::nodeNumber, node);
    return record;
}

bool WantsFossil(const std::vector<uint8_t>& record) {
    return record.size() >= DoorInfoSize && session::GetNumber(record, di::commType) == 3;
}

bool IsDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The temporary name is in the same directory, so the rename stays within one file system and
// replaces the old file in one step. On failure the old file is untouched and the temporary one
// removed.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    const std::string temp = path + ".new";
    bool ok = false;
    {
        Fd f{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
        if (f.fd < 0) return error = "cannot create " + temp + ": " + Errno(), false;
        size_t done = 0;
        // A write may take only part: if 4096 of 10000 bytes go out, the next round starts at 4096
        // and asks for 5904.
        while (done < bytes.size()) {
            const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // The data must reach the disk before the rename, or a crash could leave the final name on
        // an incomplete file.
        ok = done == bytes.size() && ::fsync(f.fd) == 0;
        if (!ok) error = "cannot write " + temp + ": " + Errno();
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temp + " to " + path + ": " + Errno();
        ok = false;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return error = "cannot open " + path + ": " + Errno(), false;
    uint8_t buf[16384];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error = "cannot read " + path + ": " + Errno(), false;
        if (n == 0) return true;
        out.insert(out.end(), buf, buf + n);
    }
}

std::optional<std::string> SentByOf(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, error) || bytes.size() < DoorInfoSize) return std::nullopt;
    return session::GetString(bytes, di::sentBy);
}

}  // namespace minihost
