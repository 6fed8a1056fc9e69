// DOS file-name pieces: the directory part, the name part and the joining
// backslash. ":", "\" and "/" separate.
#pragma once

#include <string>
#include <string_view>

namespace transfer {

// Appends "\" unless the path is empty or ends in a separator.
std::string AddBackslash(std::string_view path);
// The part before the last separator; a trailing "\" or "/" is dropped
// unless it is the root (C:\DIR\F.TXT gives C:\DIR, C:\F.TXT gives C:\,
// C:F.TXT gives C:, /F.TXT gives /). Empty when there is no separator.
std::string JustPathName(std::string_view name);
// The part after the last separator, at most 64 characters.
std::string JustFileName(std::string_view name);
// Upper case; only "a" to "z" change.
std::string UpperCase(std::string_view s);

}  // namespace transfer
