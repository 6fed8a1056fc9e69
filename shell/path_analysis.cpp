/*
 * Breaks a typed path into drive, directory, name and extension, and reports flags in `result`, or
 * an error code when a step fails. The drive is settled first, then the text is split, DOS
 * qualifies the directory, and the finished path is looked up. Flags gather in a local and are
 * stored only at the end, so an early return carries the error alone and leaves the later parts
 * unfilled.
 */
#include "shell/path_analysis.h"

#include "pc/dos.h"
#include "shell/text.h"

namespace shell {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "." or ".." or a longer row of dots names a directory, not a file.
bool OnlyDots(std::string_view s) { return !s.empty() && s.find_first_not_of('.') == std::string_view::npos; }

std::string DriveText(char drive) { return std::string(1, drive) + ":"; }

// The absolute form of the current directory, "\" first and last.
std::string Absolute(const std::string& cwd) { return cwd.empty() ? "\\" : "\\" + cwd + "\\"; }

}  // namespace

PathParts AnalysePath(std::string_view text, bool directoriesAllowed) {
    PathParts p;
    int flags = 0;
    text = TrimLeft(text);

    uint8_t drive = pc::dos::GetCurrentDrive();
    if (text.size() >= 2 && text[1] == ':') {
        const char letter = Upper(text[0]);
        if (letter < 'A' || letter > 'Z') {
            p.result = PathBadDrive;
            return p;
        }
        drive = static_cast<uint8_t>(letter - 'A');
        flags |= PathDrive;
        text.remove_prefix(2);
    }
    p.drive = static_cast<char>('A' + drive);
    std::string cwd;
    // This call counts drives from 1, while `drive` counts from 0.
    if (pc::dos::GetCurrentDirectory(static_cast<uint8_t>(drive + 1), cwd) != pc::dos::Ok) {
        p.result = PathNoCurrentDirectory;
        return p;
    }

    // One past the last separator: "DATA\LOG.TXT" splits at 5 into "DATA\" and "LOG.TXT"; with no
    // separator the directory part is empty.
    size_t split = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (IsSeparator(text[i])) split = i + 1;
    std::string_view dirPart = text.substr(0, split), filePart = text.substr(split);
    // Without this, ".." would be taken apart as a name and an extension.
    if (OnlyDots(filePart)) {
        dirPart = text;
        filePart = {};
    }
    if (dirPart.size() > MaxDirectoryPart) {
        p.result = PathDirectoryTooLong;
        return p;
    }

    p.directory = Absolute(cwd);
    if (!dirPart.empty()) {
        flags |= PathDirectory;
        // Qualified by DOS itself: change to it, read it back, change back.
        std::string qualified;
        const bool ok = pc::dos::ChangeDirectory(DriveText(p.drive) + std::string(dirPart)) == pc::dos::Ok &&
                        pc::dos::GetCurrentDirectory(static_cast<uint8_t>(drive + 1), qualified) == pc::dos::Ok;
        // Runs before `ok` is tested, since the current directory must be put back even when
        // reading the new one failed.
        pc::dos::ChangeDirectory(DriveText(p.drive) + Absolute(cwd));
        if (!ok) {
            p.result = PathBadDirectory;
            return p;
        }
        p.directory = Absolute(qualified);
    }

    // The last dot divides: "A.B.C" gives "A.B" and ".C", and "README." has no extension.
    const size_t dot = filePart.rfind('.');
    p.name = std::string(filePart.substr(0, dot));
    if (dot != std::string_view::npos && dot + 1 < filePart.size()) p.extension = std::string(filePart.substr(dot));
    if (!p.name.empty()) flags |= PathFileName;
    if (!p.extension.empty()) flags |= PathExtension;
    if ((p.name + p.extension).find_first_of("?*") != std::string::npos) flags |= PathWildcards;
    p.fullPath = DriveText(p.drive) + p.directory + p.name + p.extension;

    uint16_t attributes = 0;
    if (flags & PathWildcards) {
        // Nothing to look up.
    } else if (!p.name.empty() || !p.extension.empty()) {
        if (pc::dos::GetAttributes(p.fullPath, attributes) == pc::dos::Ok) {
            if (!(attributes & pc::dos::AttrDirectory)) {
                flags |= PathFileFound | ((attributes & 0x7F) << 8);
            } else if (directoriesAllowed) {
                // A name that proves to be a directory moves into the directory part, so "C:\DOS"
                // ends as "C:\DOS\" with no name. When directories are not allowed it stays a
                // name, without PathFileFound.
                p.directory += p.name + p.extension + "\\";
                p.name.clear();
                p.extension.clear();
                flags = (flags & ~(PathFileName | PathExtension)) | PathDirectory | ((attributes & 0x7F) << 8);
                p.fullPath = DriveText(p.drive) + p.directory;
            }
        }
    } else if (dirPart.empty() && (flags & PathDrive)) {
        flags |= PathBareDrive;
    } else if (!dirPart.empty()) {
        // The root has no entry of its own to read; it is a directory.
        if (p.directory == "\\") {
            attributes = pc::dos::AttrDirectory;
        } else if (pc::dos::GetAttributes(DriveText(p.drive) + p.directory.substr(0, p.directory.size() - 1),
                                          attributes) != pc::dos::Ok) {
            p.result = PathBadDirectory;
            return p;
        }
        flags |= (attributes & 0x7F) << 8;
    }
    p.result = flags;
    return p;
}

}  // namespace shell
