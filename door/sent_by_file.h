// KRV_SENT.DAT: one 261-byte record per caller, keyed by the caller's
// name exactly as the host gives it, holding the caller's five sent-by
// strings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace door {

inline constexpr const char* SentByFileName = ".\\KRV_SENT.DAT";
inline constexpr size_t SentByRecordSize = 261;
inline constexpr size_t NameLength = 30;
inline constexpr size_t SlotLength = 45;
inline constexpr int SlotCount = 5;
inline constexpr const char* DefaultSlotText = "No Fucking String Saved....!";

struct SentByRecord {
    std::string name;                         // at most 30 characters
    std::array<std::string, SlotCount> slot;  // slots 1..5 at [0..4], at most 45 each

    std::array<uint8_t, SentByRecordSize> Encode() const;
    static SentByRecord Decode(const uint8_t* bytes);
};

// The door's record for the whole run.
extern SentByRecord callerRecord;

void FindSentByRecord(const std::string& name, bool& found, SentByRecord& record);
void LoadSentByRecord();
void SaveSentByRecord(const SentByRecord& record);

}  // namespace door
