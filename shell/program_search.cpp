/*
 * Turns a command name into the full path and kind of the program to run. FindProgram qualifies
 * the name through AnalysePath, tries that place with TryIn and, for a name without drive or
 * directory, repeats both steps along PATH until something matches. The caller's name is
 * overwritten only on a match, so a failed search leaves it as given.
 */
#include "shell/program_search.h"

#include "pc/dos.h"
#include "pc/dos_exec.h"
#include "shell/command_processor.h"
#include "shell/environment.h"
#include "shell/path_analysis.h"
#include "shell/text.h"

namespace shell {
namespace {

// An existing entry that is not a directory.
bool IsFile(const std::string& dosName) {
    uint16_t attributes = 0;
    return pc::dos::GetAttributes(dosName, attributes) == pc::dos::Ok && !(attributes & pc::dos::AttrDirectory);
}

// Step 3 of the search, in one directory: the kind found and its full path.
int TryIn(const PathParts& p, std::string& found) {
    if (!p.extension.empty()) {
        // A name with an extension gets no further candidates: RUN.BAT is never tried as
        // RUN.BAT.COM.
        if (!(p.result & PathFileFound)) return ProgramNotFound;
        found = p.fullPath;
        return EqualsNoCase(p.extension, ".BAT") ? ProgramBatch : ProgramFile;
    }
    if ((p.result & PathFileFound) && pc::dos::IsExecutable(p.fullPath)) {
        found = p.fullPath;
        return ProgramFile;
    }
    // The order is the priority within one directory: with TOOL.COM and TOOL.BAT side by side,
    // TOOL gives TOOL.COM.
    static constexpr struct {
        const char* extension;
        int kind;
    } Candidates[] = {{".COM", ProgramFile}, {".EXE", ProgramFile}, {".BAT", ProgramBatch}};
    for (const auto& c : Candidates) {
        const std::string candidate = p.fullPath + c.extension;
        if (IsFile(candidate)) {
            found = candidate;
            return c.kind;
        }
    }
    return ProgramNotFound;
}

}  // namespace

std::vector<std::string> PathDirectories(std::string_view path) {
    std::vector<std::string> dirs;
    std::string entry;
    const auto flush = [&] {
        // Empty entries, as from ";;" or a trailing separator, are dropped; FindProgram relies on
        // this when it calls dir.back().
        if (!entry.empty()) dirs.push_back(entry);
        entry.clear();
    };
    for (char c : path) {
        // In C:\BIN the entry holds just "C" at the colon, so the colon stays; in /bin:/usr/bin it
        // holds "/bin", so the colon separates.
        const bool driveColon = c == ':' && entry.size() == 1 && Upper(entry[0]) >= 'A' && Upper(entry[0]) <= 'Z';
        if (c == ';' || (c == ':' && !driveColon))
            flush();
        else
            entry += c;
    }
    flush();
    return dirs;
}

int FindProgram(std::string& name) {
    if (name.find_first_not_of(" \t") == std::string::npos)
        return CommandProcessor().path.empty() ? int{PathNoCommandProcessor} : int{ProgramCommandProcessor};
    const PathParts p = AnalysePath(name, false);
    if (p.result < 0) return p.result;
    if ((p.result & PathWildcards) || !(p.result & PathFileName)) return PathBadName;

    std::string found;
    int kind = TryIn(p, found);
    if (kind == ProgramNotFound && !(p.result & (PathDrive | PathDirectory))) {
        for (std::string dir : PathDirectories(GetEnv("PATH"))) {
            if (dir.back() != '/' && dir.back() != '\\') dir += '\\';
            const PathParts there = AnalysePath(dir + p.name + p.extension, false);
            // A PATH entry that does not exist is passed over.
            if (there.result < 0) continue;
            if ((kind = TryIn(there, found)) != ProgramNotFound) break;
        }
    }
    if (kind != ProgramNotFound) name = found;
    return kind;
}

}  // namespace shell
