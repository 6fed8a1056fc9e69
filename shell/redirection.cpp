/*
 * Splits a command text into its arguments and the files its standard handles go to. One pass from
 * the first < or > collects the redirections in a local list, and the arguments are cut only once
 * the whole part has parsed.
 */
#include "shell/redirection.h"

#include "shell/text.h"

namespace shell {
namespace {

bool EndsName(char c) { return NameEnds.find(c) != std::string_view::npos || c == '\0'; }

}  // namespace

bool ParseRedirections(std::string& arguments, std::vector<Redirection>& redirections) {
    redirections.clear();
    const size_t start = arguments.find_first_of("<>");
    if (start == std::string::npos) return true;
    // The view points into arguments, so the text must stay untouched until the resize; file names
    // are copied out before then.
    const std::string_view text = arguments;
    size_t i = start;
    std::vector<Redirection> found;
    for (;;) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i == text.size() || (text[i] != '<' && text[i] != '>')) break;
        Redirection r;
        if (text[i++] == '<') {
            r.handle = 0;
        } else if (i < text.size() && text[i] == '>') {
            ++i;
            r.handle = 1;
            r.append = true;
        } else if (i < text.size() && text[i] == '&') {
            ++i;
            r.handle = 2;
            if (i < text.size() && text[i] == '>') {
                ++i;
                r.append = true;
            }
        } else {
            r.handle = 1;
        }
        while (i < text.size() && IsBlank(text[i])) ++i;
        const size_t nameStart = i;
        while (i < text.size() && !EndsName(text[i])) ++i;
        r.file = std::string(text.substr(nameStart, i - nameStart));
        if (r.file.empty()) return false;
        // Appending counts as the same handle: ">a >>b" names handle 1 twice and fails.
        for (const Redirection& earlier : found)
            if (earlier.handle == r.handle) return false;
        found.push_back(std::move(r));
    }
    arguments.resize(start);
    redirections = std::move(found);
    return true;
}

}  // namespace shell
