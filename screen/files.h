// The DOS open mode every data file of the kit is opened with, and the test
// for a file's existence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/machine.h"

namespace screen {

struct FileSharing : pc::Service {
    explicit FileSharing(pc::Machine&) {}
    // Access in bits 0-2, sharing in bits 4-6; read/write, compatibility.
    uint8_t fileOpenMode = 0x02;
};

// The process-wide open mode, sticky until someone sets it again.
uint8_t& FileOpenMode();

// Read/write access with the sharing mode that lets others do what the
// flags say: 42h, 22h, 32h or 12h.
void SetFileSharing(bool othersMayRead, bool othersMayWrite);

// The longest file name the kit passes on: a ShortString's. DOS's own
// limit of 79 would cut an ordinary Linux path.
inline constexpr size_t MaxFileName = 255;

// True when DOS finds the name's attributes (the name cut to MaxFileName
// characters) and they mark neither a directory nor a volume label; never
// for a name with wildcards.
bool FileExists(std::string_view name);

}  // namespace screen
