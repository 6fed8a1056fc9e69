/*
 * Replaces macros such as @UPS@ in a text, in place, with values from the host's records, the
 * session or the clock. ExpandMacros cuts out a name and MacroValue supplies its value; the new
 * text is then searched again from its start, so a macro inside a value is expanded too. Some
 * names also act: CLS@ clears the screen during the expansion, before the text is handed back, and
 * CONFNAME@ refills the shared conferenceRecord.
 */
#include "session/macros.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "screen/format.h"
#include "session/host_records.h"
#include "session/output.h"
#include "session/session.h"

namespace session {
namespace {

std::string Num(int64_t v) { return std::to_string(v); }

const char* const RatioTypes[] = {"files+bytes", "files only", "bytes only", "disabled"};

// The value of a macro; `collected` is its name as collected, which
// RATIOTYPE@ gives back for an unknown type. False: not a macro.
bool MacroValue(const std::string& name, const std::string& collected, std::string& value) {
    using namespace doorinfo;
    auto di = [](const Field& f) { return DoorInfo.Num(f); };
    // Names are in capitals, without the opening "@" but with the closing one, the form
    // ExpandMacros passes; an entry spelled otherwise would never match.
    static const std::pair<const char*, const Field*> numbers[] = {
        {"SECLEVELS@", &securityLevel}, {"LASTCONF@", &lastConference}, {"MPOSTED@", &messagesPosted},
        {"MRECIVED@", &messagesReceived}, {"UPS@", &uploads}, {"DOWNS@", &downloads}, {"RATIO@", &ratio},
        {"TIMEDAY@", &timePerDay}, {"TOPUPCPS@", &topUploadCps}, {"TOPDOWNCPS@", &topDownloadCps},
        {"DOWNBDAY@", &downloadBytesToday}, {"UPK@", &uploadBytes}, {"DOWNK@", &downloadBytes},
        {"CALLS@", &timesCalled}, {"NODENR@", &nodeNumber}};
    for (const auto& [n, f] : numbers)
        if (name == n) {
            value = Num(di(*f));
            return true;
        }
    static const std::pair<const char*, const Field*> doorStrings[] = {
        {"USERNAME@", &userName}, {"LOCATION@", &location}, {"PHONENR@", &phoneNumber},
        {"LASTTIME@", &lastTime}, {"LASTDATE@", &lastDate}};
    for (const auto& [n, f] : doorStrings)
        if (name == n) {
            value = DoorInfo.Str(*f);
            return true;
        }
    static const std::pair<const char*, const Field*> hostStrings[] = {
        {"BOARDNAME@", &hostconfig::boardName}, {"SYSOP@", &hostconfig::sysopName},
        {"BBSLOCATION@", &hostconfig::bbsLocation}};
    for (const auto& [n, f] : hostStrings)
        if (name == n) {
            value = HostConfig.Str(*f);
            return true;
        }
    if (name == "KITVERSION@") value = KitVersion;
    else if (name == "RATIOTYPE@") {
        const int64_t t = di(ratioType);
        // Type 7 in "@RatioType@" gives "RatioType@": the text's own spelling is kept, the opening
        // "@" is lost.
        value = t >= 0 && t <= 3 ? RatioTypes[t] : collected;
    } else if (name == "COMPUTERTYPE@") {
        // An index whose entry would lie outside the record shows nothing;
        // the bound is taken before the 16-bit offset could wrap.
        const int64_t k = di(computerType);
        // An entry is a length byte and 15 characters. Index 872 ends at 1232 + 13952 + 16 =
        // 15200, within the 15211 bytes; 873 would end at 15216 and gives an empty value.
        const bool inside = hostconfig::ComputerTypesOffset + 16 * k + 16 <= int64_t{HostConfigRecord::Size};
        value = inside ? HostConfig.Str(hostconfig::ComputerType(static_cast<uint16_t>(k))) : std::string();
    } else if (name == "CONFNAME@") {
        ConferenceLookup(static_cast<uint8_t>(di(conference)));
        value = conferenceRecord.Str(conferencecfg::name);
    } else if (name == "TIMELEFT@") value = Num(di(minutesRemaining));  // unsigned, as the limit is taken
    else if (name == "DATE@") value = screen::DateStr('M');
    else if (name == "TIME@") value = screen::TimeStr('E');
    else if (name == "TOTALSCALLS@") value = Num(ReadCallCounters().totalCalls);
    else if (name == "TODAYCALLS@") value = Num(ReadCallCounters().callsToday);
    else if (name == "BAUD@") value = Session.localMode ? std::string("Local") : Num(di(baudRate));
    else if (name == "MOREOFF@" || name == "MOREON@") value.clear();
    else if (name == "CLS@") {
        value.clear();
        ClearScreen();
    } else
        return false;
    return true;
}

}  // namespace

void ExpandMacros(std::string& text) {
    // Each pass starts again at the first "@"; the pass limit bounds a value
    // that brings its own macro back.
    for (int pass = 0; pass < MaxMacroPasses; ++pass) {
        // One pass replaces one macro, so the pass limit also caps how many a text can have
        // replaced.
        const size_t p = text.find('@');
        if (p == std::string::npos) return;
        std::string collected;
        size_t i = p + 1;
        // The limit of 21 counts the closing "@". In "Hi @ups@!" p is 3, collected becomes "ups@"
        // and i stops at 8, on the "!".
        while (i < text.size() && collected.size() < 21) {
            collected += text[i];
            if (text[i++] == '@') break;
        }
        const std::string name = screen::UpperStr(collected);
        std::string value;
        // A first "@" that opens no known macro ends the whole expansion: "a@b @UPS@" stays as it
        // is, since "b @" is no name.
        if (name.empty() || name.back() != '@' || !MacroValue(name, collected, value)) return;
        text = text.substr(0, p) + value + text.substr(i);
        if (text.size() > MaxText) text.resize(MaxText);
    }
}

}  // namespace session
