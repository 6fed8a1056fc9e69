// KRV_SENT.DAT as a broken disk or another program may leave it: any
// bytes, any length, or a directory in its place. The caller's record is
// looked up, loaded and saved the way the door does it. Each run ends
// normally or through a run-time error, and a save that ends normally
// leaves whole records: the caller's record where it was (or appended),
// every other byte as it was. A link that leads nowhere, or round in a
// circle, ends through the run-time error report.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "door/sent_by_file.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "scratch_dir.h"
#include "session/host_records.h"
#include "session/session.h"

namespace {

namespace fs = std::filesystem;
using door::SentByRecord;
using door::SentByRecordSize;

const std::string& Node() {
    static const fuzzing::ScratchDir dir("fuzz_sent_by");
    return dir.path;
}

// A record's bytes decoded and encoded again read back the same.
void CheckRoundTrip(const uint8_t* bytes) {
    const SentByRecord r = SentByRecord::Decode(bytes);
    if (r.name.size() > door::NameLength) __builtin_trap();
    for (const std::string& s : r.slot)
        if (s.size() > door::SlotLength) __builtin_trap();
    const auto again = r.Encode();
    const SentByRecord back = SentByRecord::Decode(again.data());
    if (back.name != r.name || back.slot != r.slot) __builtin_trap();
}

}  // namespace

// The first byte: bit 7 puts a directory where the file should be, bit 6
// leaves the file out, bit 5 makes it a link (with bit 6, one that leads
// nowhere, or with bit 4 to itself); the low bits pick the caller
// (a name of the file's records, or one that is not there, or none) and
// the slot the caller changes. The rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8 * SentByRecordSize) return 0;
    const uint8_t how = data[0];
    const std::string before = how & 0xC0 ? std::string() : std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string path = Node() + "/KRV_SENT.DAT";
    std::error_code ec;
    fs::remove_all(path, ec);
    fs::remove(Node() + "/REAL.DAT", ec);
    if (how & 0x80) {
        fs::create_directory(path);
    } else if (!(how & 0x40)) {
        // Bit 5: the file is a link to the real one, as a sysop may keep it.
        std::ofstream(how & 0x20 ? Node() + "/REAL.DAT" : path, std::ios::binary) << before;
        if (how & 0x20) fs::create_symlink("REAL.DAT", path);
    } else if (how & 0x20) {
        // No file, but a link that leads nowhere or round in a circle.
        fs::create_symlink(how & 0x10 ? "KRV_SENT.DAT" : "NOWHERE/KRV_SENT.DAT", path);
    }

    const auto* records = reinterpret_cast<const uint8_t*>(before.data());
    const size_t whole = before.size() / SentByRecordSize;
    for (size_t i = 0; i < whole; ++i) CheckRoundTrip(records + i * SentByRecordSize);

    std::string name;
    const size_t pick = how & 0x0F;
    if (pick < whole) name = SentByRecord::Decode(records + pick * SentByRecordSize).name;
    else if (pick % 2) name = "Somebody Else";

    pc::Machine machine(std::make_unique<pc::TestClock>(int64_t{20000} * pc::MsPerDay));
    if (pc::dos::ChangeDirectory(Node()) != pc::dos::Ok) __builtin_trap();
    machine.consoleWrite = [](int, std::string_view) {};
    session::DoorInfo.Clear();
    session::DoorInfo.SetStr(session::doorinfo::userName, name);
    // A local session, as the door's start-up leaves it.
    session::Session.localMode = true;
    session::Session.carrierCheck = false;

    SentByRecord saved;
    bool found = false;
    pc::Program() = pc::ProgramState{};
    pc::RunProgram([&] {
        SentByRecord seen;
        door::FindSentByRecord(name, found, seen);
        door::LoadSentByRecord();
        saved = door::callerRecord;
        saved.slot[(how >> 4 & 1) + (how & 0x0F) % 4] = "|09Fuzzed @X0Esent-by";
        door::SaveSentByRecord(saved);
    });
    if (pc::Program().errorAddrSet || (how & 0x80)) return 0;
    if (pc::Program().exitCode != 0) __builtin_trap();  // a local session has nothing else to end it

    // Ended normally: the caller's record where it was or after the last,
    // and whole records stay whole.
    const std::string after = fuzzing::FileContent(path);
    if (before.size() % SentByRecordSize == 0 && after.size() % SentByRecordSize != 0) __builtin_trap();
    size_t at = whole;  // the caller's record: the first with the name
    for (size_t i = 0; i < whole && at == whole; ++i)
        if (SentByRecord::Decode(records + i * SentByRecordSize).name == name) at = i;
    if (found != (at < whole)) __builtin_trap();
    if (after.size() != std::max(before.size(), (at + 1) * SentByRecordSize)) __builtin_trap();
    const SentByRecord back = SentByRecord::Decode(reinterpret_cast<const uint8_t*>(after.data()) + at * SentByRecordSize);
    if (back.name != saved.name || back.slot != saved.slot) __builtin_trap();
    for (size_t i = 0; i < before.size(); ++i)
        if (i / SentByRecordSize != at && before[i] != after[i]) __builtin_trap();
    return 0;
}
