// Colour codes and macros in any text: the expansions end, never grow a
// text past 255 characters, and never read outside the host's records.
#include <cstdint>
#include <string>

#include "pc/machine.h"
#include "session/host_records.h"
#include "session/macros.h"
#include "session/output.h"
#include "session/session.h"
#include "session/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static pc::Machine machine(std::make_unique<pc::TestClock>());
    session::KitStartUp();
    session::Session.carrierCheck = false;
    session::Session.ansiOn = data[0] & 1;
    // The first bytes become a caller's record: names and numbers that
    // may themselves hold codes and macros.
    const size_t recordBytes = std::min<size_t>(size - 1, 64);
    for (size_t i = 0; i < recordBytes; ++i)
        session::DoorInfo.bytes[(i * 37) % session::DoorInfoRecord::Size] = data[1 + i];
    session::DoorInfo.SetStr(session::doorinfo::userName,
                             std::string(reinterpret_cast<const char*>(data + 1), std::min<size_t>(size - 1, 30)));
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (text.size() > 255) text.resize(255);
    std::string a = text;
    session::ExpandPipeCodes(a);
    if (a.size() > 255) __builtin_trap();
    // Macros that read host files find none here; the run-time error they
    // raise ends the program, which is their intended path.
    try {
        session::ExpandMacros(a);
    } catch (...) {
    }
    if (a.size() > 255) __builtin_trap();
    session::ExpandXCodes(a);
    if (a.size() > 255) __builtin_trap();
    return 0;
}
