// The per-machine state of the DOS services: the drives and current
// directories, and the process's handle table. Internal to pc/dos*.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <ctime>

#include "pc/dos_names.h"
#include "pc/machine.h"

namespace pc::dos {

// One open of a file (DOS's system file table entry): handles duplicated
// from it share it, and with it the file position and the sharing locks.
struct OpenFile {
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    int fd = -1;        // the host descriptor; -1 for the console
    int console = -1;   // 0, 1 or 2 for a standard device handle
    uint8_t mode = 0;   // the DOS open mode it was opened with
    std::string hostPath;
};

// DOS gives each process 20 handles.
inline constexpr size_t HandleCount = 20;

struct DosState : Service {
    explicit DosState(Machine& m);
    Machine& machine;
    Drives drives;
    std::array<std::shared_ptr<OpenFile>, HandleCount> handles;
    // The host's reason for the last call that failed (LastErrorReason).
    std::string errorReason;
};

DosState& State();

// The open behind a handle, or nullptr for a bad handle.
OpenFile* Lookup(uint16_t handle);

// An errno as the DOS error code a program would see for it; the host's
// words for it become the reason of the failure.
uint16_t FromErrno(int err);

// Fails a call with a DOS code, keeping the host's reason in words.
uint16_t Refuse(uint16_t code, std::string_view reason);

// The DOS attributes of a host entry, and its packed modification time.
uint8_t AttributesOf(std::string_view hostName, const struct stat& st);
void PackedTimeOf(time_t t, uint16_t& time, uint16_t& date);

}  // namespace pc::dos
