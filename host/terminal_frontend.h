// The sysop's terminal as the PC's display and keyboard, through ncurses:
// the text buffer is mirrored cell by cell (only cells that changed since
// the last frame are sent), the cursor follows the BIOS cursor and its
// shape, and keys become BIOS keystrokes with their shift flags. While it
// runs, what DOS writes to standard output and error appears on the
// console, and when the program ends the terminal is left showing the
// last screen.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/key_decoder.h"
#include "pc/frontend.h"
#include "pc/machine.h"

namespace host {

class TerminalFrontend final : public pc::Frontend {
public:
    // Takes over the terminal on these descriptors, of this type ($TERM
    // when null); throws if ncurses cannot drive it.
    explicit TerminalFrontend(pc::Machine& m, int inFd = 0, int outFd = 1, const char* termType = nullptr);
    ~TerminalFrontend() override;
    TerminalFrontend(const TerminalFrontend&) = delete;
    TerminalFrontend& operator=(const TerminalFrontend&) = delete;

    void Pump() override;
    void AddPollFds(std::vector<pollfd>& fds) override;
    void Present(const pc::Machine& m) override;
    void Bell() override;
    void Tone(uint16_t hz) override;
    void Suspend() override;
    void Resume() override;
    void Shutdown(const pc::Machine& m) override;
    bool IsHeadless() const override { return false; }

private:
    struct Curses;  // the ncurses screen and its files
    struct ModKey {
        NamedKey kind;
        uint8_t mods;
        EditKey edit;
        int n;
    };

    void CursesKey(int code);
    void Deliver();
    bool InputWithin(int ms);
    void ConsoleWrite(std::string_view bytes);
    void DrawCell(int y, int x, uint8_t ch, uint8_t attr, bool mono);

    pc::Machine& machine_;
    int inFd_, outFd_;
    std::unique_ptr<Curses> curses_;
    KeyDecoder decoder_;
    // Keys typed faster than the program reads them wait here for room in
    // the BIOS buffer; past a screenful the terminal's own buffer holds them.
    std::deque<BiosKey> typedAhead_;
    // Keys this terminal type reports with modifiers beyond the standard
    // names (Ctrl-Up, Alt-End, ...), by ncurses key code.
    std::unordered_map<int, ModKey> modifiedKeys_;
    std::function<void(int, std::string_view)> savedConsoleWrite_;
    char lastConsoleByte_ = 0;

    // What the terminal shows now, to send only what changed.
    std::vector<uint8_t> shadow_;
    uint8_t shownMode_ = 0xFF;
    int shownCols_ = 0, shownRows_ = 0;
    int shownCursorX_ = -1, shownCursorY_ = -1, shownCursorVisible_ = -1;
    bool fullRedraw_ = true;

    bool colour_ = false, colours16_ = false;
    bool suspended_ = false, shutDown_ = false;
    bool toneOn_ = false;
    // When stdin was last read; it is read at most every few milliseconds
    // outside the idle wait, because Pump runs at every port access.
    int64_t lastReadUs_ = 0;
    bool readNow_ = true;
    // The terminal went away (its window closed): nothing more to read.
    bool inputGone_ = false;
};

}  // namespace host
