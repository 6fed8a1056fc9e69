// DOS services (INT 21h), as function calls with DOS's own results: 0 for
// success or the DOS error code. Names are DOS names: drive letters, "\" or
// "/" separators, case-insensitive lookup, mapped onto the host file system
// (drive C: is the host's root unless DOOR_DRIVE_<letter> names another
// directory; a name with no drive is relative to the current directory).
// Sharing modes are enforced between processes with open file description
// locks, so a file held deny-write by one node cannot be opened for writing
// by another until it is closed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"

namespace pc::dos {

enum Error : uint16_t {
    Ok = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    InsufficientMemory = 8,
    InvalidEnvironment = 10,
    InvalidFormat = 11,
    InvalidAccess = 12,
    InvalidDrive = 15,
    NoMoreFiles = 18,
    WriteProtected = 19,
    SharingViolation = 32,
    LockViolation = 33,
    FileAlreadyExists = 80,
};

// Open mode: access in bits 0-2, sharing in bits 4-6.
enum OpenMode : uint8_t {
    AccessRead = 0x00,
    AccessWrite = 0x01,
    AccessReadWrite = 0x02,
    ShareCompat = 0x00,
    ShareDenyAll = 0x10,
    ShareDenyWrite = 0x20,
    ShareDenyRead = 0x30,
    ShareDenyNone = 0x40,
};

enum Attribute : uint8_t {
    AttrReadOnly = 0x01,
    AttrHidden = 0x02,
    AttrSystem = 0x04,
    AttrVolume = 0x08,
    AttrDirectory = 0x10,
    AttrArchive = 0x20,
};

enum SeekOrigin : uint8_t { FromStart = 0, FromCurrent = 1, FromEnd = 2 };

inline constexpr uint16_t StdIn = 0, StdOut = 1, StdErr = 2;

// A sharing conflict fails as DOS with SHARE fails it: error 5 when the new
// open is in a sharing mode, error 32 (a sharing violation, the critical
// error answered with Fail) when it is in compatibility mode. Opening a
// directory, or a read-only file for writing, is error 5; so is every use
// of a name that leads nowhere (a symbolic link to nothing, or a loop of
// them), which DOS has no other word for. Handles 0-2 are the console: 1
// and 2 write through Machine::consoleWrite, 0 reads as empty. A process
// has 20 handles.
uint16_t Open(std::string_view name, uint8_t mode, uint16_t& handle);              // 3Dh
// Opens read/write in compatibility mode. An existing file is emptied only
// once the open is allowed, so a create that loses to another open changes
// nothing; a file the call makes itself is never emptied afterwards, where
// another node may have written to it meanwhile.
uint16_t Create(std::string_view name, uint16_t attributes, uint16_t& handle);     // 3Ch
// Fails with FileAlreadyExists when the file is there (5Bh).
uint16_t CreateNew(std::string_view name, uint16_t attributes, uint16_t& handle);  // 5Bh
uint16_t Close(uint16_t handle);                                                    // 3Eh
uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);       // 3Fh
// A count of 0 truncates the file at the current position, as on DOS. A
// write to a file goes out whole or not at all, even if the door is killed
// during it: nothing ends a DOS program in the middle of a DOS call.
uint16_t Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done);  // 40h
uint16_t Seek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position);  // 42h
uint16_t Delete(std::string_view name);                                             // 41h
// Writes what was written through the handle out to the disk (68h).
uint16_t Commit(uint16_t handle);                                                   // 68h
uint16_t GetAttributes(std::string_view name, uint16_t& attributes);               // 4300h
uint16_t GetFileTime(uint16_t handle, uint16_t& time, uint16_t& date);             // 5700h
uint16_t Duplicate(uint16_t handle, uint16_t& copy);                                // 45h
uint16_t ForceDuplicate(uint16_t handle, uint16_t target);                          // 46h
// The host descriptor behind a handle, for what must hand it to a child
// program; -1 for a bad handle or the console.
int HostDescriptor(uint16_t handle);

// Not a DOS function: the host's reason for the last file call that failed,
// in words ("a directory", "Too many levels of symbolic links", "held by
// another program"), for messages to the sysop. DOS's codes say less than
// the host knows: a loop of links and a permission are both error 5.
std::string LastErrorReason();

// The disk transfer area of a search (4Eh/4Fh), with the host side of the
// search kept alongside.
struct FindRecord {
    uint8_t attribute = 0;  // of the entry found
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
    std::string name;  // 8.3 name as found, upper-case
    // search state
    std::string hostDir, pattern;
    uint8_t searchAttributes = 0;
    std::vector<std::string> entries;
    size_t next = 0;
};
uint16_t FindFirst(std::string_view pattern, uint8_t attributes, FindRecord& f);  // 4Eh
uint16_t FindNext(FindRecord& f);                                                 // 4Fh

DateTime GetDateTime();  // 2Ah and 2Ch
uint8_t GetCurrentDrive();                                 // 19h, 0 = A:
uint16_t SetCurrentDrive(uint8_t drive);                   // 0Eh, 0 = A:
uint16_t GetCurrentDirectory(uint8_t drive, std::string& dir);  // 47h, drive 0 = default; no drive or leading "\"
uint16_t ChangeDirectory(std::string_view name);           // 3Bh

// The name mapping itself, for what must reach the host by path (a child
// program, a serial device): the existing host path of a DOS name, matched
// case-insensitively, or for a name that does not exist yet the path it
// would be created at. Empty when a directory on the way is missing.
std::optional<std::string> HostPath(std::string_view dosName);

// Points a drive letter at a host directory (its current directory back at
// the root), as DOOR_DRIVE_<letter> does when the machine starts.
uint16_t MapDrive(char letter, std::string_view hostDir);

// Packed DOS date and time of a host time stamp (local time).
uint16_t PackDate(const DateTime& t);
uint16_t PackTime(const DateTime& t);

}  // namespace pc::dos
