// One DOS write to a file, whole or not at all even when the door is
// killed during it. Internal to the DOS services.
#pragma once

#include <cstddef>

namespace pc::dos {

// Writes count bytes at the descriptor's position, as write(2) would, and
// returns how many went out (fewer on a full disk) with errno's value in
// `err` when none did. A process killed during write(2) stops between
// pages and leaves the file part old and part new; on DOS nothing ends a
// program in the middle of a DOS call. So the bytes go out from a helper
// process of their own, which a kill aimed at the door (or its process
// group) does not reach: it finishes the write and holds the file, with
// the door's sharing locks, until it has.
size_t WriteWhole(int fd, const void* buffer, size_t count, int& err);

}  // namespace pc::dos
