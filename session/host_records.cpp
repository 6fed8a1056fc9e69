#include "session/host_records.h"

#include <algorithm>
#include <vector>

#include "pc/dos.h"
#include "pc/runtime.h"
#include "screen/files.h"
#include "screen/format.h"
#include "session/local_console.h"
#include "session/session.h"

namespace session {
namespace {

constexpr int HostFileAttempts = 21;
constexpr int CounterFileAttempts = 101;

// The host's shared files are retried in immediate succession: another
// node's hold on them is short. The last attempt's DOS code (Ok: open).
uint16_t OpenWithRetries(const std::string& name, int attempts, uint16_t& handle) {
    uint16_t err = pc::dos::FileNotFound;
    for (int i = 0; i < attempts; ++i)
        if ((err = pc::dos::Open(name, screen::FileOpenMode(), handle)) == pc::dos::Ok) break;
    return err;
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

// Reads record 0 of a host file; false leaves the record as it was.
bool ReadHostRecord(const std::string& name, std::span<uint8_t> record) {
    if (!screen::FileExists(name)) return false;
    screen::SetFileSharing(true, false);
    uint16_t h = 0;
    if (OpenWithRetries(name, HostFileAttempts, h) != pc::dos::Ok) return false;
    std::vector<uint8_t> buf(record.size());
    const uint16_t err = ReadAt(h, 0, buf);
    pc::dos::Close(h);
    if (err == 100) {
        // A file shorter than one record is not a host record: taking it
        // would later write a whole record over the host's file. The
        // session goes on without it, as for a missing file.
        WriteLocalLine("Ignoring " + name + ": shorter than one record of " + std::to_string(record.size()) +
                       " bytes.");
        return false;
    }
    if (err) pc::RunError(err);
    std::copy(buf.begin(), buf.end(), record.begin());
    return true;
}

// Writes `bytes` at the handle's position in blocks DOS can take; a short
// count is a full disk, the runtime's "Disk write error".
uint16_t WriteAll(uint16_t handle, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        uint16_t n = 0;
        const auto want = static_cast<uint16_t>(std::min<size_t>(bytes.size() - done, 0xFFF0));
        if (const uint16_t e = pc::dos::Write(handle, bytes.data() + done, want, n)) return e;
        if (n < want) return 101;
        done += n;
    }
    return 0;
}

// Every byte after the first record, to go into the new file unchanged.
uint16_t ReadRest(uint16_t handle, uint32_t from, std::vector<uint8_t>& rest) {
    uint32_t pos = 0;
    if (const uint16_t e = pc::dos::Seek(handle, pc::dos::FromStart, static_cast<int32_t>(from), pos)) return e;
    uint8_t buf[4096];
    for (;;) {
        uint16_t n = 0;
        if (const uint16_t e = pc::dos::Read(handle, buf, sizeof buf, n)) return e;
        if (n == 0) return 0;
        rest.insert(rest.end(), buf, buf + n);
    }
}

uint16_t WriteInPlace(uint16_t handle, std::span<const uint8_t> record) {
    uint32_t pos = 0;
    if (const uint16_t e = pc::dos::Seek(handle, pc::dos::FromStart, 0, pos)) return e;
    return WriteAll(handle, record);
}

// MEROVIA.CF0 is rewritten as MEROVIA.$F0 beside it: a DOS name in the
// same directory that no host file has.
std::string NewFileName(const std::string& name) {
    const size_t base = name.find_last_of("\\/:") + 1;  // npos + 1 is 0
    const size_t dot = name.find('.', base);
    if (dot == std::string::npos || dot + 1 == name.size()) return name.substr(0, dot) + ".$$$";
    std::string temp = name;
    temp[dot + 1] = '$';
    return temp;
}

// A write in place of a record several pages long is not one step: a
// process killed during the write (the kernel stops it between pages) or
// a machine that goes down before every page is on the disk leaves a file
// that is part old record and part new. So the new record and the bytes
// after it go to a new file, which is committed to the disk and then takes
// the old file's place in one step. False, with the old file untouched,
// when any of that fails.
bool ReplaceWithNewFile(const std::string& name, std::span<const uint8_t> record, const std::vector<uint8_t>& rest) {
    const std::string temp = NewFileName(name);
    uint16_t t = 0;
    if (pc::dos::Create(temp, 0, t) != pc::dos::Ok) return false;
    uint16_t err = WriteAll(t, record);
    if (!err) err = WriteAll(t, rest);
    if (!err) err = pc::dos::Commit(t);
    pc::dos::Close(t);
    if (!err) err = pc::dos::ReplaceFile(temp, name);
    if (err) pc::dos::Delete(temp);
    return err == 0;
}

}  // namespace

std::string DoorInfoFileName() { return Session.hostDir + "MRVDOOR.DA" + std::to_string(Session.node); }
std::string HostConfigFileName() { return Session.hostDir + "MEROVIA.CF" + std::to_string(Session.node); }

void ReadDoorInfo() {
    if (!ReadHostRecord(DoorInfoFileName(), DoorInfo.bytes)) return;
    Session.ansiOn = DoorInfo.Flag(doorinfo::ansi);
    Session.localMode = DoorInfo.Flag(doorinfo::localLogin);
    Session.timeLimit = static_cast<int16_t>(DoorInfo.Num(doorinfo::minutesRemaining));
    Session.timeLimitOn = true;
    const pc::DateTime now = pc::dos::GetDateTime();
    Session.startHour = now.hour;
    Session.startMinute = now.minute;
    Session.doorInfoLoaded = true;
}

void ReadHostConfig() {
    if (!ReadHostRecord(HostConfigFileName(), HostConfig.bytes)) return;
    Session.hostConfigLoaded = true;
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

bool WriteBackRecord(const std::string& name, std::span<const uint8_t> record, uint16_t& ioError) {
    ioError = 0;
    screen::SetFileSharing(false, false);
    uint16_t h = 0;
    if (OpenWithRetries(name, HostFileAttempts, h) != pc::dos::Ok) return false;
    // The hold stays until the new file has taken the old one's place, so
    // no other node opens the file in between. Where no new file can be
    // made (a directory we may not write, a full disk) the record goes
    // over the old one in place, as before.
    std::vector<uint8_t> rest;
    ioError = ReadRest(h, static_cast<uint32_t>(record.size()), rest);
    if (!ioError && !ReplaceWithNewFile(name, record, rest)) ioError = WriteInPlace(h, record);
    const uint16_t closeErr = pc::dos::Close(h);
    if (!ioError) ioError = closeErr;
    return true;
}

}  // namespace session
