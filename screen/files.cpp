/*
 * Keeps the current machine's mode byte for opening files, and tests by DOS attributes whether a
 * name is a file.
 */
#include "screen/files.h"

#include "pc/dos.h"

namespace screen {

uint8_t& FileOpenMode() { return pc::Machine::Current().Get<FileSharing>().fileOpenMode; }

void SetFileSharing(bool othersMayRead, bool othersMayWrite) {
    uint8_t sharing = pc::dos::ShareDenyAll;
    if (othersMayRead && othersMayWrite) sharing = pc::dos::ShareDenyNone;
    else if (othersMayRead) sharing = pc::dos::ShareDenyWrite;
    else if (othersMayWrite) sharing = pc::dos::ShareDenyRead;
    // Replaces the whole byte, access bits included.
    FileOpenMode() = static_cast<uint8_t>(pc::dos::AccessReadWrite | sharing);
}

bool FileExists(std::string_view name) {
    // A longer name is cut, so the answer is for its first MaxFileName characters.
    name = name.substr(0, MaxFileName);
    if (name.find_first_of("*?") != std::string_view::npos) return false;
    uint16_t attributes = 0;
    if (pc::dos::GetAttributes(name, attributes) != pc::dos::Ok) return false;
    return (attributes & (pc::dos::AttrDirectory | pc::dos::AttrVolume)) == 0;
}

}  // namespace screen
