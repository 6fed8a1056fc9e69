// DOS names onto host paths: drive letters, "\" or "/" separators, "." and
// "..", each component looked up without regard to case. Internal to the
// DOS services; the kit uses pc::dos::HostPath.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos {

// Where each drive sits on the host and the current directory of each
// (host component names below the drive's root, as found on disk).
struct Drives {
    Drives();
    std::array<std::string, 26> roots;  // empty: no such drive
    std::array<std::vector<std::string>, 26> cwd;
    uint8_t current = 2;  // C:
};

struct Resolved {
    uint16_t error = 0;   // PathNotFound or InvalidDrive when the way is missing
    uint8_t drive = 0;
    std::vector<std::string> parts;  // below the drive's root, as on disk
    std::string path;                // the host path
    bool exists = false;
    bool wildcards = false;  // the last component holds * or ?
    // The directory holds the last component's name, but it leads nowhere
    // (a symbolic link to nothing, or a loop of them): the errno of its
    // stat, else 0.
    int brokenErrno = 0;
    struct stat st {};
};

// Resolves a DOS name. The last component need not exist: it is then kept
// as given (less any trailing dots, which DOS ignores).
Resolved Resolve(const Drives& d, std::string_view dosName);

std::string HostPathOf(const std::string& root, const std::vector<std::string>& parts);

// A name's character as DOS compares it: ASCII letters upper-cased.
inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-insensitive ASCII equality, as DOS compares names.
bool SameName(std::string_view a, std::string_view b);

}  // namespace pc::dos
