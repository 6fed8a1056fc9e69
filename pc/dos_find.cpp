// Find first / find next. DOS matches in the 11-character form of a
// directory entry (8 name characters and 3 extension characters, blank
// padded): "*" fills the rest of its field with "?", and "?" matches any
// character, a blank included. That is why "*.*" finds names without a dot
// and "*" alone finds only names without an extension. Host entries whose
// names cannot be 8.3 names are not shown, as DOS could not show them.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "pc/dos.h"
#include "pc/dos_state.h"

namespace pc::dos {
namespace {

using EntryForm = std::string;  // 11 characters

bool ValidNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && !std::strchr("\"\\/:*?<>|+,;=[].", c);
}

// The 11-character form of a pattern component (at most 8 and 3 characters
// kept, as DOS drops the rest).
EntryForm PatternForm(std::string_view p) {
    EntryForm f(11, ' ');
    const size_t dot = p.find('.');
    const std::string_view name = p.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : p.substr(dot + 1);
    const auto fill = [&](std::string_view part, size_t at, size_t width) {
        for (size_t i = 0; i < part.size() && i < width; ++i) {
            if (part[i] == '*') {
                std::fill(f.begin() + static_cast<std::ptrdiff_t>(at + i), f.begin() + static_cast<std::ptrdiff_t>(at + width), '?');
                return;
            }
            f[at + i] = Upper(part[i]);
        }
    };
    fill(name, 0, 8);
    fill(ext, 8, 3);
    return f;
}

// The 8.3 form of a host entry, or nothing when the name is not one.
std::optional<EntryForm> EntryFormOf(std::string_view n) {
    if (n == "." || n == "..") {
        EntryForm f(11, ' ');
        std::copy(n.begin(), n.end(), f.begin());
        return f;
    }
    const size_t dot = n.find('.');
    const std::string_view name = n.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : n.substr(dot + 1);
    if (name.empty() || name.size() > 8 || ext.size() > 3) return std::nullopt;
    if (dot != std::string_view::npos && ext.empty()) return std::nullopt;  // "NAME." is not on a DOS disk
    if (!std::all_of(name.begin(), name.end(), ValidNameChar) || !std::all_of(ext.begin(), ext.end(), ValidNameChar))
        return std::nullopt;
    EntryForm f(11, ' ');
    for (size_t i = 0; i < name.size(); ++i) f[i] = Upper(name[i]);
    for (size_t i = 0; i < ext.size(); ++i) f[8 + i] = Upper(ext[i]);
    return f;
}

bool Matches(const EntryForm& pattern, const EntryForm& entry) {
    for (size_t i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != entry[i]) return false;
    return true;
}

std::string Trimmed(std::string_view s) { return std::string(s.substr(0, s.find_last_not_of(' ') + 1)); }

std::string ShownName(const EntryForm& f) {
    const std::string name = Trimmed(std::string_view(f).substr(0, 8)), ext = Trimmed(std::string_view(f).substr(8));
    return ext.empty() ? name : name + "." + ext;
}

}  // namespace

uint16_t FindFirst(std::string_view pattern, uint8_t attributes, FindRecord& f) {
    f = FindRecord{};
    pattern = pattern.substr(0, pattern.find('\0'));
    // Split off the last component: the directory must exist, the last part
    // is the pattern.
    size_t cut = pattern.find_last_of("\\/");
    if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
    const std::string_view dirPart = cut == std::string_view::npos ? std::string_view{} : pattern.substr(0, cut + 1);
    const std::string_view last = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);

    Resolved dir = Resolve(State().drives, dirPart.empty() ? std::string_view(".") : dirPart);
    if (dir.error || !dir.exists || !S_ISDIR(dir.st.st_mode)) return PathNotFound;
    f.hostDir = dir.path;
    f.pattern = PatternForm(last);
    f.searchAttributes = attributes;
    if (last.empty() || attributes == AttrVolume) return NoMoreFiles;  // no volume labels here

    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(f.hostDir.c_str()), ::closedir);
    if (!d) return PathNotFound;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string_view n = e->d_name;
        // The root of a drive has no "." and "..", as on DOS.
        if ((n == "." || n == "..") && dir.parts.empty()) continue;
        f.entries.emplace_back(n);
    }
    // Directory order on the host means nothing; DOS names in order do
    // (bytes compared unsigned, as strings compare), the host's case
    // deciding between names DOS sees as one.
    const auto dosLess = [](char x, char y) {
        return static_cast<unsigned char>(Upper(x)) < static_cast<unsigned char>(Upper(y));
    };
    std::sort(f.entries.begin(), f.entries.end(), [&](const std::string& a, const std::string& b) {
        if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), dosLess)) return true;
        if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), dosLess)) return false;
        return a < b;
    });
    return FindNext(f);
}

uint16_t FindNext(FindRecord& f) {
    while (f.next < f.entries.size()) {
        const std::string& host = f.entries[f.next++];
        const std::optional<EntryForm> form = EntryFormOf(host);
        if (!form || !Matches(f.pattern, *form)) continue;
        struct stat st {};
        if (::stat((f.hostDir + "/" + host).c_str(), &st) != 0) continue;
        const uint8_t a = AttributesOf(host, st);
        // Hidden, system and directory entries only when asked for.
        if (a & (AttrHidden | AttrSystem | AttrDirectory) & ~f.searchAttributes) continue;
        f.attribute = a;
        PackedTimeOf(st.st_mtime, f.time, f.date);
        f.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
        f.name = ShownName(*form);
        return Ok;
    }
    return NoMoreFiles;
}

}  // namespace pc::dos
