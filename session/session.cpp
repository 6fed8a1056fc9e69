/*
 * Holds the session state and host records the kit shares; ResetSession restores their defaults
 * and drops callerPort without closing it.
 */
#include "session/session.h"

#include "session/host_records.h"

namespace session {

SessionState Session;
comm::ComPort* callerPort = nullptr;
DoorInfoRecord DoorInfo;
HostConfigRecord HostConfig;
ConferenceRecord conferenceRecord;

void ResetSession() {
    Session = SessionState{};
    callerPort = nullptr;
    DoorInfo.Clear();
    HostConfig.Clear();
    conferenceRecord.Clear();
}

}  // namespace session
