// The host's records: the door information of the call (MRVDOOR.DA<n>), the
// node's configuration (MEROVIA.CF<n>), the conference records (CONFER.CFG)
// and the call counters (BBS.DAT).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "session/record_fields.h"

namespace session {

using K = FieldKind;

namespace doorinfo {
inline constexpr Field userName{"userName", 0, K::String, 30};
// Read-only strings are read by their length byte; the widths given are
// the room before the next known field.
inline constexpr Field location{"location", 31, K::String, 46};
inline constexpr Field phoneNumber{"phoneNumber", 78, K::String, 15};
inline constexpr Field lastTime{"lastTime", 94, K::String, 8};
inline constexpr Field lastDate{"lastDate", 103, K::String, 8};
inline constexpr Field firstDate{"firstDate", 112, K::String, 8};
inline constexpr Field birthDate{"birthDate", 121, K::String, 8};
inline constexpr Field messagesPosted{"messagesPosted", 1139, K::Word};
inline constexpr Field messagesReceived{"messagesReceived", 1141, K::Word};
inline constexpr Field securityLevel{"securityLevel", 1143, K::Word};
inline constexpr Field lastConference{"lastConference", 1145, K::Word};
inline constexpr Field timesCalled{"timesCalled", 1147, K::Word};
inline constexpr Field uploads{"uploads", 1149, K::Word};
inline constexpr Field downloads{"downloads", 1151, K::Word};
inline constexpr Field ratio{"ratio", 1153, K::Word};
inline constexpr Field ratioType{"ratioType", 1155, K::Word};
inline constexpr Field pageLength{"pageLength", 1157, K::Word};
inline constexpr Field computerType{"computerType", 1159, K::Word};
inline constexpr Field timePerDay{"timePerDay", 1161, K::Word};
inline constexpr Field downloadBytesToday{"downloadBytesToday", 1165, K::SignedLong};
inline constexpr Field uploadBytes{"uploadBytes", 1173, K::SignedLong};
inline constexpr Field downloadBytes{"downloadBytes", 1177, K::SignedLong};
inline constexpr Field killUser{"killUser", 1184, K::Flag};
inline constexpr Field vip{"vip", 1193, K::Flag};
inline constexpr Field comment{"comment", 1205, K::String, 45};
inline constexpr Field uploadBytesWeek{"uploadBytesWeek", 1251, K::SignedLong};
inline constexpr Field downloadBytesWeek{"downloadBytesWeek", 1255, K::SignedLong};
inline constexpr Field topUploadCps{"topUploadCps", 1260, K::Word};
inline constexpr Field topDownloadCps{"topDownloadCps", 1262, K::Word};
inline constexpr Field byteCredit{"byteCredit", 1264, K::SignedLong};
inline constexpr Field fileCredit{"fileCredit", 1268, K::SignedWord};
inline constexpr Field uploadBytesMonth{"uploadBytesMonth", 1272, K::SignedLong};
inline constexpr Field downloadBytesMonth{"downloadBytesMonth", 1276, K::SignedLong};
inline constexpr Field chatRequested{"chatRequested", 1285, K::Flag};
inline constexpr Field comPort{"comPort", 1306, K::Byte};
inline constexpr Field baudRate{"baudRate", 1307, K::SignedLong};
inline constexpr Field lockedRate{"lockedRate", 1311, K::SignedLong};
inline constexpr Field conference{"conference", 1315, K::Byte};
inline constexpr Field nodeNumber{"nodeNumber", 1316, K::Byte};
inline constexpr Field minutesRemaining{"minutesRemaining", 1317, K::Word};
inline constexpr Field ansi{"ansi", 1319, K::Flag};
inline constexpr Field localLogin{"localLogin", 1383, K::Flag};
inline constexpr Field commType{"commType", 1384, K::Byte};
inline constexpr Field sentBy{"sentBy", 1391, K::String, 45};

inline constexpr Field all[] = {
    userName, location, phoneNumber, lastTime, lastDate, firstDate, birthDate, messagesPosted,
    messagesReceived, securityLevel, lastConference, timesCalled, uploads, downloads, ratio, ratioType,
    pageLength, computerType, timePerDay, downloadBytesToday, uploadBytes, downloadBytes, killUser, vip,
    comment, uploadBytesWeek, downloadBytesWeek, topUploadCps, topDownloadCps, byteCredit, fileCredit,
    uploadBytesMonth, downloadBytesMonth, chatRequested, comPort, baudRate, lockedRate, conference,
    nodeNumber, minutesRemaining, ansi, localLogin, commType, sentBy};
}  // namespace doorinfo

namespace hostconfig {
inline constexpr Field boardName{"boardName", 501, K::String, 30};
inline constexpr Field sysopName{"sysopName", 532, K::String, 255};
inline constexpr uint16_t ComputerTypesOffset = 1232;  // 16-byte entries of string 15
inline constexpr Field screenDir{"screenDir", 1798, K::String, 121};
inline constexpr Field colour1{"colour1", 1920, K::String, 10};
inline constexpr Field colour2{"colour2", 1931, K::String, 10};
inline constexpr Field colour3{"colour3", 1942, K::String, 10};
inline constexpr Field colour4{"colour4", 1953, K::String, 10};
inline constexpr Field sysopChatColour{"sysopChatColour", 3662, K::String, 10};
inline constexpr Field callerChatColour{"callerChatColour", 3673, K::String, 10};
inline constexpr Field portIrq{"portIrq", 5053, K::Byte};
inline constexpr Field portBase{"portBase", 5054, K::Word};
inline constexpr Field bbsLocation{"bbsLocation", 5271, K::String, 255};

constexpr Field ComputerType(uint16_t k) {
    return {"computerTypes", static_cast<uint16_t>(ComputerTypesOffset + 16 * k), K::String, 15};
}

inline constexpr Field all[] = {boardName, sysopName, screenDir, colour1, colour2, colour3, colour4,
                                sysopChatColour, callerChatColour, portIrq, portBase, bbsLocation};
}  // namespace hostconfig

namespace conferencecfg {
inline constexpr Field name{"conferenceName", 0, K::String, 16};
inline constexpr Field messageBasePath{"messageBasePath", 17, K::String, 255};
inline constexpr Field messageBaseInUse{"messageBaseInUse", 691, K::Flag};
inline constexpr Field all[] = {name, messageBasePath, messageBaseInUse};
}  // namespace conferencecfg

namespace bbsdat {
inline constexpr Field totalCalls{"totalCalls", 0, K::SignedLong};
inline constexpr Field callsToday{"callsToday", 17, K::Word};
inline constexpr Field all[] = {totalCalls, callsToday};
}  // namespace bbsdat

using DoorInfoRecord = FixedRecord<1704>;
using HostConfigRecord = FixedRecord<15211>;
using ConferenceRecord = FixedRecord<718>;
using BbsDatRecord = FixedRecord<131>;

// The session core's records, owned for the whole run.
extern DoorInfoRecord DoorInfo;
extern HostConfigRecord HostConfig;
extern ConferenceRecord conferenceRecord;

// Read at start-up (the host's files for the node); set the loaded flags.
// A file that is not there is no error: "". One that is there but cannot
// be read as the record (a directory, a link that leads nowhere, shorter
// than one record, not to be opened for reading and writing) is not taken
// either, and the result says why, in words for the sysop.
std::string ReadDoorInfo();
std::string ReadHostConfig();
std::string DoorInfoFileName();
std::string HostConfigFileName();

// Looks up conference c in CONFER.CFG: `conferenceRecord` and `msgBaseDir`.
void ConferenceLookup(uint8_t c);

struct CallCounters {
    int32_t totalCalls = 0;
    uint16_t callsToday = 0;
};
// Reads BBS.DAT anew; an unreadable file ends the program (I/O error).
CallCounters ReadCallCounters();

// Rewrites record 0 of a host file in place with deny-all sharing, in one
// write of the whole record; the attempts to open it are spread over about
// a second. "" when written, else why not, in words for the sysop (the
// caller decides what to do).
std::string WriteBackRecord(const std::string& name, std::span<const uint8_t> record);

}  // namespace session
