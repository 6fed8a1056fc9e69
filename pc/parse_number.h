// A setting's number: the whole text in the radix, nothing before or after
// it, no sign unless T has one.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

namespace pc {

template <class T>
bool ParseNumber(std::string_view s, T& out, int radix = 10) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, radix);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace pc
