#include "session/show_file.h"

#include "screen/ansi.h"
#include "screen/files.h"
#include "screen/shared_file.h"
#include "screen/format.h"
#include "session/caller_line.h"
#include "session/host_records.h"
#include "session/input.h"
#include "session/output.h"
#include "session/session.h"
#include "session/watchdog.h"

namespace session {
namespace {

constexpr int OpenAttempts = 101;

// Which file stands for the screen: the name as given, else its .ANS form
// for an ANSI caller, else its .ASC form. Empty when there is none.
std::string ChooseFile(const std::string& name) {
    if (screen::FileExists(name)) return name;
    if (Session.ansiOn && screen::FileExists(name + ".ANS")) return name + ".ANS";
    if (screen::FileExists(name + ".ASC")) return name + ".ASC";
    return {};
}

void Show(screen::SharedTextFile& file, bool withMore) {
    const unsigned pageLength = static_cast<unsigned>(DoorInfo.Num(doorinfo::pageLength));
    uint8_t lines = 0;
    for (;;) {
        if (file.Eof()) return;
        if (Session.carrierCheck && !CallerCarrier()) return;
        char ch = 0;
        if (file.Read(ch)) return;
        const auto c = static_cast<uint8_t>(ch);
        if (!Session.localMode) SendChar(c);
        // As for written text: the caller's bell rings, -Q keeps the console quiet.
        if (c != '\a' || !Session.quietLocal) screen::AnsiWriteChar(c);
        if (!file.Eoln()) continue;
        file.ReadLn();
        NewLine();
        ++lines;
        if (withMore && pageLength >= 1 && pageLength <= 256 && lines == static_cast<uint8_t>(pageLength - 1)) {
            SaveCallerCursor();
            WriteText("More [Y/n] >");
            const uint8_t key = GetKey();
            if (key == 'n' || key == 'N') {
                NewLine();
                FlushInput();
                return;
            }
            RestoreCallerCursor();
            lines = 0;
        }
    }
}

}  // namespace

void ShowFile(const std::string& requested, bool withMore) {
    const std::string name = ChooseFile(requested.substr(0, 79));
    if (name.empty()) return;
    screen::SharedTextFile file;
    screen::AssignShared(file, name, true, true);
    bool open = false;
    for (int i = 0; i < OpenAttempts && !open; ++i) open = file.Reset() == 0;
    if (!open) return;
    Show(file, withMore);
    file.Close();
}

}  // namespace session
