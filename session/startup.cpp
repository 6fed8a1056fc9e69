/*
 * Brings the kit to a settled session, local or over the caller's line. KitStartUp must come
 * first, because it resets the state that KitStart then fills in. KitStart saves the display's
 * settings, has ParseCommandLine read the switches and host files, falls back to a local session
 * when a record was not loaded, and opens the line if the session is still not local. A bad
 * switch, unusable host files or the help screen can end the program on the way.
 */
#include "session/startup.h"

#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/environment.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "screen/format.h"
#include "session/caller_line.h"
#include "session/exit_handler.h"
#include "session/host_records.h"
#include "session/local_console.h"
#include "session/output.h"
#include "session/session.h"
#include "session/watchdog.h"

namespace session {
namespace {

constexpr uint16_t CtrlBreakExitCode = 255;

// The program's path, then its parameters as DOS gives them.
const std::vector<std::string>& Parameters() { return pc::Program().args; }

void CheckIsSwitch(const std::string& p) {
    if (p.size() < 2 || (p[0] != '/' && p[0] != '-')) AbnormalTermination(1, "");
}

// The host's files are there but cannot be used. A local session goes on
// without them, as without the files; any other call has a caller waiting
// on a line that a local session would never use, who must not sit in
// silence until the inactivity timeout: the door ends at once, and the
// host gets the call back with its own error level.
void RefuseHostFiles(const std::vector<std::string>& problems, bool localByChoice) {
    for (const std::string& p : problems) WriteLocalErrorLine(p);
    if (localByChoice) {
        WriteLocalErrorLine("The session is local.");
        return;
    }
    WriteLocalErrorLine("No session without the host's files: the door ends with error level " +
                        std::to_string(HostFilesUnusableExitCode) + ".");
    pc::Halt(HostFilesUnusableExitCode);
}

// Whole escape sequences are stored, since HostColour hands the fields on unchanged: 9 becomes
// ESC[0;1;34m. In a cleared record they would be empty and the host's colour codes would do
// nothing.
void FillDefaultColours() {
    const std::pair<const Field*, uint8_t> defaults[] = {
        {&hostconfig::colour1, 7},          {&hostconfig::colour2, 9},          {&hostconfig::colour3, 15},
        {&hostconfig::colour4, 1},          {&hostconfig::sysopChatColour, 14}, {&hostconfig::callerChatColour, 11}};
    for (const auto& [field, attr] : defaults) HostConfig.SetStr(*field, AnsiForeground(attr) + "m");
}

}  // namespace

void KitStartUp() {
    screen::FormatStartUp();
    CommStartUp();
    ResetSession();
    watchdog = WatchdogState{};
    clearScreenSequence = DefaultClearScreen;
    pc::Machine& m = pc::Machine::Current();
    // Ctrl-Break at the local keyboard ends the program, as the runtime's
    // break handling does.
    m.SetIntVec(0x1B, [](pc::Registers&) { pc::Halt(CtrlBreakExitCode); });
    m.onTermination = [](uint16_t code) { pc::Halt(code); };
}

void KitStart() {
    InstallExitHandler();
    // Taken before ParseCommandLine, which may write to the screen or end the program.
    Session.savedTextAttr = pc::crt::TextAttr();
    Session.savedVideoMode = static_cast<uint8_t>(pc::crt::LastMode());
    if (Session.savedVideoMode == pc::crt::Mono) Session.monoDisplay = true;
    ParseCommandLine();
    if (Session.monoDisplay) {
        // Text and highlight get the same colour, so the bar's ^ pairs change nothing on this
        // display.
        Session.BarBackground = 15;
        Session.BarTextColor = 0;
        Session.BarHighlightColor = 0;
    }
    // A call over the line needs both records. Files found unusable have by now ended the door,
    // unless the session was local.
    if (!Session.doorInfoLoaded || !Session.hostConfigLoaded) {
        Session.localMode = true;
        Session.carrierCheck = false;
    }
    if (Session.localMode)
        Session.carrierCheck = false;
    else
        OpenCallerLine();
    if (!Session.hostConfigLoaded) FillDefaultColours();
}

// Reads the switches in two passes with the host files between them: the node must be known before
// its files are read, while -A, -C, -L and -T come after so that they override what the files set.
void ParseCommandLine() {
    const auto& args = Parameters();
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& p = args[i];
        CheckIsSwitch(p);
        switch (screen::UpCase(p[1])) {
            // No break is needed: ShowSwitchHelp does not return.
            case '?': ShowSwitchHelp();
            case 'D': pc::crt::SetDirectVideo(false); break;
            case 'N': ParseNodeSwitch(p); break;
            case 'Q': Session.quietLocal = true; break;
            // Letters of the other pass and unknown ones are passed over.
            default: break;
        }
    }
    std::vector<std::string> problems;
    std::string dir = pc::Machine::Current().Get<pc::Environment>().Get("MEROVIA");
    // An empty directory stays empty; a lone backslash would name the root.
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    // The added backslash counts, so at most 243 characters may precede it. When the name is too
    // long, hostDir is not set and no host file is read.
    if (dir.size() > MaxHostDir) {
        problems.push_back("MEROVIA names a directory of " + std::to_string(dir.size()) +
                           " characters; the door takes at most " + std::to_string(MaxHostDir) + ".");
    } else {
        Session.hostDir = dir;
        const auto note = [&](const std::string& name, const std::string& why) {
            if (!why.empty()) problems.push_back(name + " cannot be used: " + why + ".");
        };
        note(DoorInfoFileName(), ReadDoorInfo());
        note(HostConfigFileName(), ReadHostConfig());
    }
    bool localSwitch = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& p = args[i];
        CheckIsSwitch(p);
        switch (screen::UpCase(p[1])) {
            case 'A': Session.ansiOn = false; break;
            case 'C': Session.carrierCheck = false; break;
            case 'L': Session.localMode = localSwitch = true; break;
            case 'T': Session.timeLimitOn = false; break;
            default: break;
        }
    }
    // localMode starts as true, so it shows a choice only once door information was loaded;
    // without that, -L alone counts.
    if (!problems.empty()) RefuseHostFiles(problems, Session.doorInfoLoaded ? Session.localMode : localSwitch);
}

// Takes exactly one digit: -N4 gives node 4, while -N and -N12 are refused with code 2.
void ParseNodeSwitch(std::string_view parameter) {
    if (parameter.size() != 3 || parameter[2] < '0' || parameter[2] > '9') AbnormalTermination(2, "");
    Session.node = static_cast<uint8_t>(parameter[2] - '0');
}

void ShowSwitchHelp() {
    WriteLocalLine("");
    WriteLocalLine(" Valid command line switches for all doors written with Vornix Version 2.66");
    WriteLocalLine("");
    for (const char* line : {" -A  Force no ANSI color switch", " -C  Force no carrier checking switch",
                             " -D  Force no direct screen writes switch", " -L  Force local mode switch",
                             " -N  Node number switch", " -T  Time limit override switch",
                             " -Q  Local quiet mode switch", " -?  This help screen switch"})
        WriteLocalLine(line);
    WriteLocalLine("");
    const std::string rule(25, '\xC4');
    WriteLocalLine(" " + rule + "[ Vornix 2.66 ]" + rule);
    pc::Halt(0);
}

}  // namespace session
