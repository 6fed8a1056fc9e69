// The host's files as a broken or hostile host may leave them: MRVDOOR.DA0,
// MEROVIA.CF0, CONFER.CFG and BBS.DAT start as a board writes them and the
// input changes any of their bytes and lengths. The door runs a whole call
// on them: the caller's strings show every macro (the conference and
// call-counter files are read for them), the sysop shows every bar page, changes the
// caller's level, flags and time, chats, the caller saves a string, and the
// call ends (remote calls on a caller's line that has a carrier and says
// nothing). Whatever the bytes, the door ends with one of its exit codes,
// and the host's files come back whole: the door-information file with
// only the door's own fields changed, the others untouched.
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "door/sent_by_file.h"
#include "door_run.h"
#include "pc/memory_line.h"
#include "scratch_dir.h"
#include "session/host_records.h"

namespace {

using namespace session;
using fuzzing::Key;

const std::string& Node() {
    static const fuzzing::ScratchDir dir("fuzz_host_records", fuzzing::WriteScreens);
    return dir.path;
}

// The input's changes: a file, an offset, bytes written there (the file
// grows as needed); a count of 0 cuts the file at the offset instead.
void ApplyEdits(std::array<std::string, 4>& files, const uint8_t* p, const uint8_t* end) {
    while (end - p >= 4) {
        std::string& f = files[p[0] % 4];
        const size_t offset = p[1] | size_t{p[2]} << 8;
        const size_t count = std::min<size_t>(p[3], static_cast<size_t>(end - p - 4));
        p += 4;
        if (count == 0) {
            f.resize(std::min(f.size(), offset));
            continue;
        }
        if (f.size() < offset + count) f.resize(offset + count, '\0');
        f.replace(offset, count, reinterpret_cast<const char*>(p), count);
        p += count;
    }
}

// What the sysop does: every bar page, the caller's level, flags and time
// changed, a chat, the caller's list and the help screen, S and Q.
std::vector<Key> Script() {
    std::vector<Key> k;
    for (uint16_t f = 0x3B; f <= 0x44; ++f) k.push_back({static_cast<uint16_t>(f << 8)});  // F1-F10
    for (uint16_t s : {0x49, 0x49, 0x51, 0x52, 0x53, 0x48, 0x50, 0x4D, 0x4B})
        k.push_back({static_cast<uint16_t>(s << 8), true});             // Shift-PgUp, PgDn, Ins, Del, arrows
    k.push_back({0x3B00});                                             // F1 again, with the changes
    k.push_back({0x2E00});                                             // Alt-C: chat
    for (uint16_t c : {0x2368, 0x1769, 0x011B}) k.push_back({c});      // "hi", Esc
    for (uint16_t c : {0x0332, 0x2D78, 0x2364, 0x2D78}) k.push_back({c});  // 2: list, a key; H: help, a key
    k.push_back({0x1F73});                                             // S: save the string in force
    k.push_back(fuzzing::KeyQ);
    return k;
}

// The door's own fields of the door information: what it may change.
bool DoorsOwnByte(size_t i) {
    const Field own[] = {doorinfo::sentBy, doorinfo::minutesRemaining, doorinfo::securityLevel, doorinfo::killUser,
                         doorinfo::vip};
    for (const Field& f : own)
        if (i >= f.offset && i < size_t{f.offset} + FieldBytes(f)) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string& node = Node();
    std::array<std::string, 4> files = fuzzing::BoardFiles(node);
    ApplyEdits(files, data, data + size);
    fuzzing::WriteFiles(node, files);
    // The caller's strings hold every macro the kit knows: the door shows
    // them (and the string in force) with their macros carried out.
    door::SentByRecord caller;
    caller.name = "Fuzz Caller";
    caller.slot = {"@USERNAME@@LOCATION@@PHONENR@@LASTTIME@", "@LASTDATE@@SECLEVELS@@LASTCONF@@MPOSTED@",
                   "@MRECIVED@@UPS@@DOWNS@@RATIO@@RATIOTYPE@@BAUD@", "@TIMEDAY@@TOPUPCPS@@TOPDOWNCPS@@DOWNBDAY@",
                   "@UPK@@DOWNK@@CALLS@@NODENR@@BOARDNAME@@SYSOP@"};
    const auto record = caller.Encode();
    std::ofstream(node + "/KRV_SENT.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));

    const auto machine = fuzzing::MachineIn(node, {{"MEROVIA", node}});
    pc::MemoryLine& line = fuzzing::AttachCallerLine(*machine);
    fuzzing::Sysop sysop(*machine, Script(), &line);
    if (!fuzzing::DocumentedExit(fuzzing::RunDoor())) __builtin_trap();

    // The door-information record: only the door's fields may change, and
    // nothing after the record. The other files are only read.
    const std::string info = fuzzing::FileContent(node + "/" + fuzzing::HostFileNames[0]);
    if (info.size() != files[0].size()) __builtin_trap();
    for (size_t i = 0; i < info.size(); ++i)
        if (info[i] != files[0][i] && (i >= DoorInfoRecord::Size || !DoorsOwnByte(i))) __builtin_trap();
    for (size_t f = 1; f < 4; ++f)
        if (fuzzing::FileContent(node + "/" + fuzzing::HostFileNames[f]) != files[f]) __builtin_trap();
    return 0;
}
