#include "transfer/file_names.h"

namespace transfer {
namespace {

// DOS's file services take "/" between directories as well as "\", and so
// do the names a sysop types on a Linux board.
bool IsSeparator(char c) { return c == ':' || c == '\\' || c == '/'; }

size_t LastSeparator(std::string_view name) { return name.find_last_of(":\\/"); }

}  // namespace

std::string AddBackslash(std::string_view path) {
    std::string out(path);
    if (!out.empty() && !IsSeparator(out.back())) out += '\\';
    return out;
}

std::string JustPathName(std::string_view name) {
    const size_t at = LastSeparator(name);
    if (at == std::string_view::npos) return {};
    if (name[at] == ':') return std::string(name.substr(0, at + 1));
    // The root keeps its separator.
    if (at == 0 || name[at - 1] == ':') return std::string(name.substr(0, at + 1));
    return std::string(name.substr(0, at));
}

std::string JustFileName(std::string_view name) {
    const size_t at = LastSeparator(name);
    const std::string_view rest = at == std::string_view::npos ? name : name.substr(at + 1);
    return std::string(rest.substr(0, 64));
}

std::string UpperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace transfer
