/*
 * Turns a DOS name into a host path by walking it one component at a time against the disk. The
 * Drives constructor fixes where each drive begins and which directory is current. Resolve then
 * starts from the drive's root or its current directory and asks FindEntry for the on-disk
 * spelling of each component. What it finds gathers in parts, which HostPathOf joins below the
 * root for each lookup and for the final path. Nothing is cached, so each call sees the disk as it
 * is then.
 */
#include "pc/dos_names.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "pc/dos.h"

namespace pc::dos {
namespace {

// Empty components vanish: "/a//b/" gives a and b, and "/" gives an empty list, which is a prefix
// of every path.
std::vector<std::string> SplitHost(std::string_view path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        const size_t j = std::min(path.find('/', i), path.size());
        if (j > i) parts.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// The entry of a host directory that a DOS name component means: the exact
// name when it exists, else the first case-insensitive match in sorted
// order, so the choice never depends on the directory's order on disk.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name) {
    struct stat st {};
    // stat follows links, so a dangling link fails here but is still found by the scan below;
    // Resolve then reports it through brokenErrno.
    if (::stat(HostPathOf(dir, {name}).c_str(), &st) == 0) return name;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        // Bytes decide between candidates: for "readme", README wins over Readme because 'E' sorts
        // before 'e'.
        if (SameName(n, name) && (!best || n < *best)) best = std::string(n);
    }
    return best;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

std::string HostPathOf(const std::string& root, const std::vector<std::string>& parts) {
    std::string p = root;
    for (const std::string& part : parts) {
        if (p.empty() || p.back() != '/') p += '/';
        p += part;
    }
    return p.empty() ? "/" : p;
}

Drives::Drives() {
    // Set before the loop so that DOOR_DRIVE_C can replace it; an unset or empty variable leaves a
    // root as it was.
    roots[2] = "/";
    for (int i = 0; i < 26; ++i) {
        const std::string var = std::string("DOOR_DRIVE_") + static_cast<char>('A' + i);
        if (const char* v = std::getenv(var.c_str()); v && *v) roots[static_cast<size_t>(i)] = v;
    }
    // The current directory of the current drive is the process's own when
    // it lies on that drive; every other drive starts at its root.
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) {
        const std::vector<std::string> here = SplitHost(buf);
        const std::vector<std::string> root = SplitHost(roots[current]);
        // Whole components are compared, so a root of /srv/door does not claim /srv/door2.
        if (here.size() >= root.size() && std::equal(root.begin(), root.end(), here.begin()))
            cwd[current].assign(here.begin() + static_cast<std::ptrdiff_t>(root.size()), here.end());
    }
}

Resolved Resolve(const Drives& d, std::string_view dosName) {
    Resolved r;
    // DOS names are ASCIIZ: nothing after a NUL counts.
    dosName = dosName.substr(0, dosName.find('\0'));
    r.drive = d.current;
    if (dosName.size() >= 2 && dosName[1] == ':') {
        const char letter = Upper(dosName[0]);
        if (letter < 'A' || letter > 'Z') {
            r.error = InvalidDrive;
            return r;
        }
        r.drive = static_cast<uint8_t>(letter - 'A');
        dosName.remove_prefix(2);
    }
    const std::string& root = d.roots[r.drive];
    if (root.empty()) {
        r.error = InvalidDrive;
        return r;
    }
    const auto isSep = [](char c) { return c == '\\' || c == '/'; };
    if (!dosName.empty() && isSep(dosName[0])) {
        dosName.remove_prefix(1);
    } else {
        // "D:FOO" starts from D's own current directory, "D:\FOO" from its root.
        r.parts = d.cwd[r.drive];
    }

    std::vector<std::string> comps;
    size_t i = 0;
    while (i <= dosName.size()) {
        size_t j = i;
        while (j < dosName.size() && !isSep(dosName[j])) ++j;
        comps.emplace_back(dosName.substr(i, j - i));
        i = j + 1;
    }
    // A trailing separator names the directory itself.
    while (!comps.empty() && comps.back().empty()) comps.pop_back();

    // An early return with an error leaves this true, so callers must test error first.
    r.exists = true;
    for (size_t k = 0; k < comps.size(); ++k) {
        std::string c = comps[k];
        const bool last = k + 1 == comps.size();
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            // Dropped from the list rather than passed to the host, so ".." stays put at the
            // drive's root.
            if (!r.parts.empty()) r.parts.pop_back();
            continue;
        }
        // A name of dots alone, such as "...", is kept whole; stripping it would empty the string
        // and make back() undefined.
        if (c.find_first_not_of('.') != std::string::npos)
            while (c.back() == '.') c.pop_back();  // "README." is README
        if (c.find_first_of("*?") != std::string::npos) {
            if (!last) {
                r.error = PathNotFound;
                return r;
            }
            r.wildcards = true;
            r.exists = false;
            r.parts.push_back(c);
            break;
        }
        const std::string dir = HostPathOf(root, r.parts);
        std::optional<std::string> found = FindEntry(dir, c);
        if (!found) {
            if (!last) {
                r.error = PathNotFound;
                return r;
            }
            r.exists = false;
            r.parts.push_back(c);
            break;
        }
        r.parts.push_back(*found);
        if (!last) {
            struct stat st {};
            // Only components on the way must be directories; the last may be any kind of entry.
            if (::stat(HostPathOf(root, r.parts).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                r.error = PathNotFound;
                return r;
            }
        }
    }
    r.path = HostPathOf(root, r.parts);
    if (r.exists && ::stat(r.path.c_str(), &r.st) != 0) {
        r.brokenErrno = errno;
        r.exists = false;
    }
    return r;
}

}  // namespace pc::dos
