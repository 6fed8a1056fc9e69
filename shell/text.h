// The character rules the shell's parsers share: DOS's blanks, its
// upper-casing (only a-z change), and where a name ends in a command text.
#pragma once

#include <string_view>

namespace shell {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

inline std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

// What ends a file name in a command text and COMSPEC's name. Unlike DOS,
// "/" is not among them: here it separates directories, as in host paths.
inline constexpr std::string_view NameEnds = ";,=+\"[]|<> \t";

}  // namespace shell
