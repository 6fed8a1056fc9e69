/*
 * Splits a DOS command tail into words at blanks, one index moving through the text. For a host
 * shell the scan stops at the first "/C", because what follows must stay one argument with its
 * inner spacing intact.
 */
#include "shell/host_arguments.h"

#include "shell/text.h"

namespace shell {
namespace {

// The next word from position i on, i moved past it; empty at the end.
std::string_view NextWord(std::string_view s, size_t& i) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !IsBlank(s[i])) ++i;
    return s.substr(start, i - start);
}

std::string_view Trim(std::string_view s) {
    s = TrimLeft(s);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<std::string> TailWords(std::string_view tail) {
    std::vector<std::string> words;
    size_t i = 0;
    for (std::string_view w = NextWord(tail, i); !w.empty(); w = NextWord(tail, i)) words.emplace_back(w);
    return words;
}

std::vector<std::string> HostShellWords(std::string_view tail) {
    std::vector<std::string> words;
    size_t i = 0;
    for (std::string_view w = NextWord(tail, i); !w.empty(); w = NextWord(tail, i)) {
        if (EqualsNoCase(w, "/C")) {
            words.emplace_back("-c");
            // Here `i` stands just past the switch: "/c dir /w" gives "-c" and "dir /w", while a
            // bare "/c" gives "-c" alone.
            if (const std::string_view command = Trim(tail.substr(i)); !command.empty()) words.emplace_back(command);
            break;
        }
        words.emplace_back(w);
    }
    return words;
}

}  // namespace shell
