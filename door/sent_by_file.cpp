#include "door/sent_by_file.h"

#include <algorithm>
#include <cstring>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "screen/files.h"
#include "screen/format.h"
#include "session/caller_line.h"
#include "session/host_records.h"
#include "session/output.h"
#include "session/session.h"

namespace door {

SentByRecord callerRecord;

namespace {

// Another node may hold the file for the moment of its own find or save;
// wait for it a little before calling it an error. Every such wait has a
// bound, and its pauses watch the carrier and take the host's requests to
// end (the idle wait delivers them), so nothing here can wedge the door.
constexpr int OpenAttempts = 100;
constexpr int RetryPauseMs = 30;

void PutString(uint8_t* at, size_t width, const std::string& s) {
    const size_t n = std::min(width, s.size());
    at[0] = static_cast<uint8_t>(n);
    std::memcpy(at + 1, s.data(), n);
}

std::string GetString(const uint8_t* at, size_t width) {
    return std::string(reinterpret_cast<const char*>(at + 1), std::min<size_t>(at[0], width));
}

constexpr size_t SlotOffset(int i) { return NameLength + 1 + static_cast<size_t>(i) * (SlotLength + 1); }

void Check(uint16_t err) {
    if (err) pc::RunError(err);
}

// A sharing-mode open that meets another's hold fails with 5, a
// compatibility-mode one (a create) with 32.
bool Busy(uint16_t err) { return err == pc::dos::SharingViolation || err == pc::dos::AccessDenied; }

void Pause() {
    if (session::Session.carrierCheck && !session::CallerCarrier()) session::CarrierLost();
    pc::Machine::Current().Idle(RetryPauseMs);
}

// Opens the file with the given mode, waiting briefly while another node
// holds it. FileNotFound is returned, anything else still failing ends the
// program through the run-time error report.
uint16_t OpenHeld(uint8_t mode, uint16_t& handle) {
    uint16_t err = 0;
    for (int i = 0; i < OpenAttempts; ++i) {
        if (i > 0) Pause();
        err = pc::dos::Open(SentByFileName, mode, handle);
        if (!Busy(err)) break;
    }
    if (err && err != pc::dos::FileNotFound) pc::RunError(err);
    return err;
}

// Holds the file deny-all, creating it when it is missing. The create
// never empties a file: whichever node made it, and whatever another node
// wrote to it meanwhile, it is then opened like any other. Another node's
// hold on the file it has just made is waited out like any other hold. A
// name that is neither to be opened nor to be made (a link that leads
// nowhere) ends as an error.
uint16_t HoldOrCreate() {
    constexpr uint8_t mode = pc::dos::AccessReadWrite | pc::dos::ShareDenyAll;
    uint16_t h = 0;
    for (int turn = 0; turn < OpenAttempts; ++turn) {
        if (turn > 0) Pause();
        if (OpenHeld(mode, h) == 0) return h;
        uint16_t created = 0;
        const uint16_t err = pc::dos::CreateNew(SentByFileName, 0, created);
        if (err == 0) pc::dos::Close(created);
        else if (err != pc::dos::FileAlreadyExists && err != pc::dos::SharingViolation) pc::RunError(err);
    }
    pc::RunError(pc::dos::FileNotFound);
}

struct Handle {
    uint16_t h;
    ~Handle() { pc::dos::Close(h); }
};

// Reads the next record; false at the end of the file. A part of a record
// at the end is the runtime's "read past end".
bool ReadRecord(uint16_t h, std::array<uint8_t, SentByRecordSize>& buf) {
    uint16_t n = 0;
    Check(pc::dos::Read(h, buf.data(), SentByRecordSize, n));
    if (n == 0) return false;
    if (n != SentByRecordSize) pc::RunError(100);
    return true;
}

// The record of `name` from the start of the file: its index, or the
// number of records when there is none. The last record read is left in
// `last`.
uint32_t Search(uint16_t h, const std::string& name, bool& found, SentByRecord* last) {
    std::array<uint8_t, SentByRecordSize> buf{};
    uint32_t index = 0;
    found = false;
    while (ReadRecord(h, buf)) {
        const SentByRecord r = SentByRecord::Decode(buf.data());
        if (last) *last = r;
        if (r.name == name) {
            found = true;
            return index;
        }
        ++index;
    }
    return index;
}

}  // namespace

std::array<uint8_t, SentByRecordSize> SentByRecord::Encode() const {
    std::array<uint8_t, SentByRecordSize> b{};
    PutString(b.data(), NameLength, name);
    for (int i = 0; i < SlotCount; ++i) PutString(b.data() + SlotOffset(i), SlotLength, slot[static_cast<size_t>(i)]);
    return b;
}

SentByRecord SentByRecord::Decode(const uint8_t* bytes) {
    SentByRecord r;
    r.name = GetString(bytes, NameLength);
    for (int i = 0; i < SlotCount; ++i) r.slot[static_cast<size_t>(i)] = GetString(bytes + SlotOffset(i), SlotLength);
    return r;
}

void FindSentByRecord(const std::string& name, bool& found, SentByRecord& record) {
    found = false;
    if (!screen::FileExists(SentByFileName)) return;
    uint16_t h = 0;
    if (OpenHeld(screen::FileOpenMode(), h)) return;  // vanished since the test
    Handle guard{h};
    Search(h, name, found, &record);
}

void LoadSentByRecord() {
    const std::string name = session::DoorInfo.Str(session::doorinfo::userName).substr(0, NameLength);
    bool found = false;
    FindSentByRecord(name, found, callerRecord);
    if (!found) {
        callerRecord.name = name;
        callerRecord.slot.fill(DefaultSlotText);
    }
}

void SaveSentByRecord(const SentByRecord& record) {
    // Nodes share the file: it is held deny-all from the search to the
    // write, so two nodes saving new callers never append at one offset.
    Handle guard{HoldOrCreate()};
    const uint16_t h = guard.h;
    bool found = false;
    const uint32_t index = Search(h, record.name, found, nullptr);
    uint32_t pos = 0;
    Check(pc::dos::Seek(h, pc::dos::FromStart, static_cast<int32_t>(index * SentByRecordSize), pos));
    const auto bytes = record.Encode();
    uint16_t n = 0;
    Check(pc::dos::Write(h, bytes.data(), SentByRecordSize, n));
    if (n != SentByRecordSize) {
        // A full disk: take back the part of a record it did write, so the
        // file stays whole records.
        if (!found) {
            Check(pc::dos::Seek(h, pc::dos::FromStart, static_cast<int32_t>(index * SentByRecordSize), pos));
            uint16_t none = 0;
            pc::dos::Write(h, bytes.data(), 0, none);
        }
        pc::RunError(101);
    }
}

}  // namespace door
