/*
 * Keeps the program's environment as a list of strings copied from the host's, searched from the
 * front by name.
 */
#include "pc/environment.h"

#include <strings.h>

extern char** environ;

namespace pc {
namespace {

bool NameIs(const std::string& entry, std::string_view name) {
    // The length test comes first so that the index is in range; PATH does not match PATHEXT=x,
    // whose fifth character is E.
    return entry.size() > name.size() && entry[name.size()] == '=' &&
           strncasecmp(entry.data(), name.data(), name.size()) == 0;
}

}  // namespace

Environment::Environment(Machine&) {
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
}

std::string Environment::Get(std::string_view name) const {
    for (const std::string& e : entries)
        if (NameIs(e, name)) return e.substr(name.size() + 1);
    return {};
}

void Environment::Set(std::string_view name, std::string_view value) {
    // Every match goes before the new entry is appended, so a changed variable moves to the end.
    std::erase_if(entries, [&](const std::string& e) { return NameIs(e, name); });
    if (!value.empty()) entries.push_back(std::string(name) + "=" + std::string(value));
}

}  // namespace pc
