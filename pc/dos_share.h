// Sharing modes between opens of one file, whichever process made them.
// Internal to the DOS services.
#pragma once

#include <cstdint>
#include <string>

namespace pc::dos {

// Checks an open with DOS open mode `mode` on `fd` against every other open
// of the same file and, when allowed, takes the locks that announce it. 0 or
// the DOS error code. `readOnlyFile`: the file carries the read-only
// attribute (compatibility mode treats such opens more kindly).
uint16_t ShareOpen(int fd, uint8_t mode, bool readOnlyFile);

// True when some open anywhere holds the file.
bool IsHeld(const std::string& hostPath);

}  // namespace pc::dos
