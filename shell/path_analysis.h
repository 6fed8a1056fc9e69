// Splitting and qualifying a file name the way the command processor does
// before it runs a program: drive, absolute directory, name and extension,
// and what was found there.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Bits of the result; a found entry's DOS attributes sit in bits 8-14.
enum PathFlags : int {
    PathWildcards = 0x01,
    PathExtension = 0x02,
    PathFileName = 0x04,
    PathDirectory = 0x08,
    PathDrive = 0x10,
    PathFileFound = 0x20,
    PathBareDrive = 0x1000,
};

// Negative results, shared with the program search.
enum PathError : int {
    PathNoCurrentDirectory = -1,  // the drive's current directory cannot be read
    PathBadDirectory = -2,
    PathBadName = -3,  // wildcards, or no file name (the program search)
    PathBadDrive = -4,
    PathDirectoryTooLong = -5,
    PathCriticalError = -6,  // DOS prompted; never on this machine, whose
                             // DOS services fail plainly instead
    PathNoCommandProcessor = -7,  // the program search
};

inline constexpr size_t MaxDirectoryPart = 66;

struct PathParts {
    int result = 0;         // the flags, or a PathError
    char drive = 'C';       // upper case
    std::string directory;  // absolute, starting and ending in "\"
    std::string name;       // the file name without its extension
    std::string extension;  // with its ".", or empty
    std::string fullPath;   // drive, ":", directory, name and extension
};

// A name that is a directory is turned into the directory when
// directoriesAllowed; otherwise it is simply not found as a file.
//
// Names keep their full length: this machine's DOS names reach host files
// whose names are longer than 8.3 (a host shell, a tool along PATH), and
// cutting them to 8 and 3 characters would make those unreachable. The
// extension is what follows the last ".".
PathParts AnalysePath(std::string_view name, bool directoriesAllowed);

}  // namespace shell
