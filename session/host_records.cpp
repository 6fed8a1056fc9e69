#include "session/host_records.h"

#include <algorithm>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "screen/files.h"
#include "screen/format.h"
#include "session/session.h"

namespace session {
namespace {

constexpr int HostFileAttempts = 21;
constexpr int CounterFileAttempts = 101;
// The attempts are spread over about a second: another node or the host
// holds a file for a moment, which attempts in immediate succession
// (microseconds in all) would never outlast.
constexpr int RetrySpanMs = 1000;

// What another open's hold gives: waiting may help. A file that is not
// there, or is no file, stays so.
bool MayPass(uint16_t err) { return err == pc::dos::AccessDenied || err == pc::dos::SharingViolation; }

// Opens with the current FileOpenMode, retrying while another holds the
// file. The last attempt's DOS code (Ok: open).
uint16_t OpenWithRetries(const std::string& name, int attempts, uint16_t& handle) {
    uint16_t err = pc::dos::FileNotFound;
    for (int i = 0; i < attempts; ++i) {
        if (i > 0) pc::Machine::Current().Idle(RetrySpanMs / (attempts - 1));
        err = pc::dos::Open(name, screen::FileOpenMode(), handle);
        if (!MayPass(err)) break;
    }
    return err;
}

// A failed DOS call in the sysop's words: its code and the host's reason.
std::string DosFailure(uint16_t err) {
    const std::string reason = pc::dos::LastErrorReason();
    return "DOS error " + std::to_string(err) + (reason.empty() ? "" : ": " + reason);
}

// Reads `size` bytes at `offset`; fewer bytes than asked is the runtime's
// "read past end" (100), a failed read its DOS code.
uint16_t ReadAt(uint16_t handle, uint32_t offset, std::span<uint8_t> out) {
    uint32_t pos = 0;
    if (uint16_t e = pc::dos::Seek(handle, pc::dos::FromStart, static_cast<int32_t>(offset), pos)) return e;
    size_t got = 0;
    while (got < out.size()) {
        uint16_t n = 0;
        const auto want = static_cast<uint16_t>(std::min<size_t>(out.size() - got, 0xFFF0));
        if (uint16_t e = pc::dos::Read(handle, out.data() + got, want, n)) return e;
        if (n == 0) return 100;
        got += n;
    }
    return 0;
}

// Reads record 0 of a host file. A file that is not there leaves the
// record as it was and says nothing; one that is there but cannot be read
// as a record does the same and says why.
std::string ReadHostRecord(const std::string& name, std::span<uint8_t> record, bool& loaded) {
    loaded = false;
    uint16_t attributes = 0;
    if (const uint16_t e = pc::dos::GetAttributes(name, attributes)) {
        if (e == pc::dos::FileNotFound || e == pc::dos::PathNotFound) return {};
        return "it leads to no file (" + DosFailure(e) + ")";
    }
    if (attributes & (pc::dos::AttrDirectory | pc::dos::AttrVolume)) return "it is a directory";
    screen::SetFileSharing(true, false);
    uint16_t h = 0;
    if (const uint16_t e = OpenWithRetries(name, HostFileAttempts, h))
        return "it cannot be opened for reading and writing (" + DosFailure(e) + ")";
    std::vector<uint8_t> buf(record.size());
    const uint16_t err = ReadAt(h, 0, buf);
    pc::dos::Close(h);
    // Taking a part of a record would later write a whole one over the
    // host's file.
    if (err == 100) return "it is shorter than one record of " + std::to_string(record.size()) + " bytes";
    if (err) pc::RunError(err);
    std::copy(buf.begin(), buf.end(), record.begin());
    loaded = true;
    return {};
}

}  // namespace

std::string DoorInfoFileName() { return Session.hostDir + "MRVDOOR.DA" + std::to_string(Session.node); }
std::string HostConfigFileName() { return Session.hostDir + "MEROVIA.CF" + std::to_string(Session.node); }

std::string ReadDoorInfo() {
    bool loaded = false;
    const std::string problem = ReadHostRecord(DoorInfoFileName(), DoorInfo.bytes, loaded);
    if (!loaded) return problem;
    Session.ansiOn = DoorInfo.Flag(doorinfo::ansi);
    Session.localMode = DoorInfo.Flag(doorinfo::localLogin);
    Session.timeLimit = static_cast<int16_t>(DoorInfo.Num(doorinfo::minutesRemaining));
    Session.timeLimitOn = true;
    const pc::DateTime now = pc::dos::GetDateTime();
    Session.startHour = now.hour;
    Session.startMinute = now.minute;
    Session.doorInfoLoaded = true;
    return {};
}

std::string ReadHostConfig() {
    bool loaded = false;
    const std::string problem = ReadHostRecord(HostConfigFileName(), HostConfig.bytes, loaded);
    if (loaded) Session.hostConfigLoaded = true;
    return problem;
}

void ConferenceLookup(uint8_t c) {
    if (c > 200) return;
    screen::SetFileSharing(true, false);
    uint16_t h = 0;
    if (OpenWithRetries(Session.hostDir + "CONFER.CFG", HostFileAttempts, h) != pc::dos::Ok) {
        Session.msgBaseDir = "NODIR";
        return;
    }
    const uint32_t recordNo = c > 1 ? c - 1u : 0u;
    ConferenceRecord rec;
    const uint16_t err = ReadAt(h, recordNo * ConferenceRecord::Size, rec.bytes);
    pc::dos::Close(h);
    if (err) pc::RunError(err);
    conferenceRecord = rec;
    const std::string path = conferenceRecord.Str(conferencecfg::messageBasePath);
    if (!path.empty() && conferenceRecord.Flag(conferencecfg::messageBaseInUse))
        Session.msgBaseDir = (path + "MSGBASE\\").substr(0, 79);
    else
        Session.msgBaseDir = "NODIR";
}

CallCounters ReadCallCounters() {
    const std::string name = Session.hostDir + "BBS.DAT";
    uint16_t h = 0;
    uint16_t err = OpenWithRetries(name, CounterFileAttempts, h);
    if (err) pc::RunError(err);
    BbsDatRecord rec;
    err = ReadAt(h, 0, rec.bytes);
    pc::dos::Close(h);
    if (err) pc::RunError(err);
    return {static_cast<int32_t>(rec.Num(bbsdat::totalCalls)), static_cast<uint16_t>(rec.Num(bbsdat::callsToday))};
}

std::string WriteBackRecord(const std::string& name, std::span<const uint8_t> record) {
    screen::SetFileSharing(false, false);
    uint16_t h = 0;
    if (const uint16_t e = OpenWithRetries(name, HostFileAttempts, h))
        return "it cannot be opened (" + DosFailure(e) + ")";
    // One write of the whole record over record 0: the host's file stays
    // the file it is (a link keeps pointing at it, every later byte stays),
    // and the write goes out whole or not at all.
    std::string problem;
    uint32_t pos = 0;
    uint16_t n = 0;
    uint16_t e = pc::dos::Seek(h, pc::dos::FromStart, 0, pos);
    if (!e) e = pc::dos::Write(h, record.data(), static_cast<uint16_t>(record.size()), n);
    if (!e && n != record.size()) problem = "the disk is full";
    if (!e && problem.empty()) e = pc::dos::Commit(h);
    if (e) problem = "it cannot be written (" + DosFailure(e) + ")";
    pc::dos::Close(h);
    return problem;
}

}  // namespace session
