/*
 * Ends the program in order and words its errors. InstallExitHandler puts ExitHandler into the
 * runtime's exit slot and keeps the procedure it replaces. When it runs, ExitHandler works from
 * the flags in Session: it writes back the records that were loaded, reports a run-time error,
 * closes the caller's line and then restores the open mode and the screen. The two fatal-exit
 * functions print their message locally and halt with their code. Both error reports build their
 * text from ErrorClassText and ErrorMessage.
 */
#include "session/exit_handler.h"

#include <string>

#include "pc/console.h"
#include "pc/runtime.h"
#include "screen/files.h"
#include "screen/format.h"
#include "session/caller_line.h"
#include "session/host_records.h"
#include "session/local_console.h"
#include "session/output.h"
#include "session/session.h"
#include "session/watchdog.h"

namespace session {
namespace {

// Holds the procedure that was installed before ExitHandler, from InstallExitHandler until
// ExitHandler puts it back.
pc::ExitProcedure previousExitProc;

std::string Rule(size_t n) { return std::string(n, '\xC4'); }

void WriteBack(const std::string& name, std::span<const uint8_t> record) {
    uint16_t ioError = 0;
    if (!WriteBackRecord(name, record, ioError)) return;
    // The record is written or the disk failed; either way the handler
    // goes on with the line and the console. The sysop is told.
    if (ioError)
        WriteLocalLine("Could not write " + name + " back: " + ErrorClassText(static_cast<uint8_t>(ioError)) + ": " +
                       ErrorMessage(static_cast<uint8_t>(ioError)));
}

// Needs the program's exit code as the error left it, so ExitHandler calls this before setting the
// code to 0, and before the caller's port is closed.
void RunTimeErrorReport() {
    const std::string path = ProgramPath();
    SetColour(7, 0);
    ClearScreen();
    NewLine();
    WriteLine("  Vornix has intercepted a run-time error!");
    NewLine();
    WriteLine("  Exception: Your computer has attempted to execute an invalid");
    WriteLine("  instruction due to an error in one of your programs,");
    WriteLine("  namely: " + path);
    WriteLine("");
    WriteLine("  This is NOT a Vornix error, but Vornix is reporting the error so");
    WriteLine("  you will know what program caused the error and so you can take");
    WriteLine("  appropriate steps to prevent this same error from occuring again.");
    WriteLine("");
    WriteLine("  Please write down the information below and contact the publisher");
    WriteLine("  of " + path + " so they may correct the problem. ");
    WriteLine("  It might also be a good idea to write down WHEN this error occures,");
    WriteLine("  it may be valuable information for the programmer.");
    WriteLine("");
    WriteLine("  " + Rule(7) + "[ ERROR INFORMATION ]" + Rule(37));
    WriteErrorLine(static_cast<uint8_t>(pc::Program().exitCode));
    WriteLine("  " + Rule(65));
    WriteLine("");
}

}  // namespace

// Sorts a code by its range alone, whether or not ErrorMessage has a text for it: 103 is an I/O
// error and 120 is one too. Zero and 250 to 255 fall through to the unknown class.
std::string ErrorClassText(uint8_t code) {
    if (code >= 1 && code <= 99) return "DOS ERROR";
    if (code >= 100 && code <= 149) return "I/O ERROR";
    if (code >= 150 && code <= 199) return "CRITICAL ERROR";
    if (code >= 200 && code <= 249) return "FATAL ERROR";
    return "UNKNOWN ERROR";
}

std::string ErrorMessage(uint8_t code) {
    switch (code) {
        case 2: return "File not found";
        case 3: return "Path not found";
        case 4: return "Too many open files";
        case 5: return "File access denied";
        case 6: return "Bad file handle";
        case 12: return "Bad file access code";
        case 15: return "Bad drive number";
        case 16: return "Can't remove current dir";
        case 17: return "Can't rename across drives";
        case 100: return "Disk read error, read past eof on Typed File";
        case 101: return "Disk write error";
        case 102: return "File not assigned";
        case 103: return "File not open";
        case 104: return "File not open for input";
        case 105: return "File not open for output";
        case 106: return "Bad numeric format";
        case 150: return "Disk is write-protected";
        case 151: return "Unknown diskette unit";
        case 152: return "Drive not ready";
        case 153: return "Unknown command";
        case 154: return "CRC error in data";
        case 155: return "Bad drive request structure length";
        case 156: return "Disk seek error";
        case 157: return "Unknown diskette type";
        case 158: return "Sector not found";
        case 159: return "Printer out of paper";
        case 160: return "Device write fault";
        case 161: return "Device read fault";
        case 162: return "Hardware failure";
        case 200: return "Division by zero";
        case 201: return "Range check";
        case 202: return "Stack overflow";
        case 203: return "Heap overflow (Not enough memory to run)";
        case 204: return "Bad pointer operation";
        case 205: return "Floating point overflow";
        case 206: return "Floating point underflow";
        case 207: return "Bad floating point operation";
        default: return "Unkown.";
    }
}

// Takes the first program argument as the path, and gives an empty string when there are no
// arguments.
std::string ProgramPath() {
    const auto& args = pc::Program().args;
    return args.empty() ? std::string() : args.front();
}

// Call this once. A second call would save ExitHandler as its own predecessor and lose the
// procedure that was there before.
void InstallExitHandler() {
    previousExitProc = std::move(pc::Program().exitProc);
    pc::Program().exitProc = ExitHandler;
}

void ExitHandler() {
    // The earlier procedure goes back first, so ExitHandler is no longer installed while it does
    // its work.
    pc::Program().exitProc = std::move(previousExitProc);
    previousExitProc = nullptr;

    // A record that was never loaded holds nothing of the host's, and writing it would replace
    // good data in the host's file. The same holds for the configuration record below.
    if (Session.doorInfoLoaded) {
        // Without a time limit the minutes field goes back with the value it already has in the
        // record.
        if (Session.timeLimitOn) {
            // The host reads the field as unsigned minutes: time that ran
            // out goes back as none left, not as 65535.
            const int32_t left = TimeLeft();
            DoorInfo.SetNum(doorinfo::minutesRemaining, left < 0 ? 0 : left);
        }
        WriteBack(DoorInfoFileName(), DoorInfo.bytes);
    }
    if (Session.hostConfigLoaded) WriteBack(HostConfigFileName(), HostConfig.bytes);

    // Only a run-time error sets this flag, so an ordinary halt keeps its exit code. Once
    // reported, the error is cleared and the program leaves with code 0.
    if (pc::Program().errorAddrSet) {
        RunTimeErrorReport();
        pc::Program().exitCode = 0;
        pc::Program().errorAddrSet = false;
    }

    // The line is closed only after the report. With the port gone there is no carrier left to
    // watch, so the check is switched off too.
    if (!Session.localMode && callerPort) {
        CloseCallerLine();
        Session.carrierCheck = false;
    }

    // The open mode is process-wide and sticky, and writing a record back leaves a sharing mode in
    // it. This returns it to its initial value, read/write in compatibility mode.
    screen::FileOpenMode() = 0x02;

    // Setting a text mode clears the screen, so it is done only when the mode has changed, which
    // otherwise leaves the last messages readable. The saved colour follows, because a mode change
    // sets its own.
    if (pc::crt::LastMode() != Session.savedVideoMode) pc::crt::TextMode(Session.savedVideoMode);
    pc::crt::SetTextAttr(Session.savedTextAttr);
}

// Code 5 gives "  DOS ERROR: File access denied".
void WriteErrorLine(uint8_t code) { WriteLine("  " + ErrorClassText(code) + ": " + ErrorMessage(code)); }

// The message continues the line that "ERROR #" began. Codes 1 and 2 bring their own explanation,
// so for them the message can be empty and the explanation takes its place on that line.
void AbnormalTermination(uint8_t code, std::string_view message) {
    WriteLocalLine("");
    WriteLocalLine("Vornix 2.66: Abnormal termination.");
    WriteLocal("ERROR #" + std::to_string(code) + " ");
    if (!message.empty()) WriteLocalLine(message);
    if (code == 1) WriteLocalLine("Unknown or incorrect argument on command line.");
    if (code == 2) WriteLocalLine("Invalid or missing value in -N:x. \"x\" should be 0..9");
    WriteLocalLine("");
    WriteLocalLine("Use /? or -? for help with command line switches...");
    WriteLocalLine("");
    pc::Halt(code);
}

// The leading line break keeps the message off a half-written line, and the closing "\a" sounds
// the bell. The code shown is also the program's exit code.
void ReportErrorAndExit(uint8_t code, std::string_view message) {
    WriteLocalLine("\r\n" + std::string(message) + "\a");
    WriteLocalLine("Error code: " + std::to_string(code));
    pc::Halt(code);
}

}  // namespace session
