#include "host/terminal_frontend.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/cp437.h"
#include "host/screen_dump.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/video.h"

namespace host {
namespace {

// How long ncurses waits for the rest of a sequence after ESC, and how
// long we wait once more before calling an ESC a lone Esc key.
constexpr int EscDelayMs = 25;
constexpr int EscWaitMs = 25;
// Outside the idle wait, stdin is read at most this often.
constexpr int64_t ReadIntervalUs = 2000;
// At most this many keys are taken per pump, so a flood cannot stall it.
constexpr int MaxKeysPerPump = 256;
constexpr size_t MaxTypedAhead = 256;
// The sysop's terminal closing ends the door as a hang-up does.
constexpr uint16_t TerminalGoneExitCode = 99;

constexpr short AnsiColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

int64_t MonotonicUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Box drawing needs a UTF-8 terminal; a terminal started without a locale
// (LANG unset under tmux, say) almost always is one.
void ChooseUtf8Locale() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

struct CursesKeyRow {
    int code;
    NamedKey kind;
    uint8_t mods;
    EditKey edit;
};

// The keys ncurses names, with the shifted forms it decodes from terminfo.
const CursesKeyRow CursesKeys[] = {
    {KEY_UP, NamedKey::Edit, 0, EditKey::Up},
    {KEY_DOWN, NamedKey::Edit, 0, EditKey::Down},
    {KEY_LEFT, NamedKey::Edit, 0, EditKey::Left},
    {KEY_RIGHT, NamedKey::Edit, 0, EditKey::Right},
    {KEY_HOME, NamedKey::Edit, 0, EditKey::Home},
    {KEY_FIND, NamedKey::Edit, 0, EditKey::Home},
    {KEY_A1, NamedKey::Edit, 0, EditKey::Home},
    {KEY_END, NamedKey::Edit, 0, EditKey::End},
    {KEY_SELECT, NamedKey::Edit, 0, EditKey::End},
    {KEY_C1, NamedKey::Edit, 0, EditKey::End},
    {KEY_PPAGE, NamedKey::Edit, 0, EditKey::PgUp},
    {KEY_A3, NamedKey::Edit, 0, EditKey::PgUp},
    {KEY_NPAGE, NamedKey::Edit, 0, EditKey::PgDn},
    {KEY_C3, NamedKey::Edit, 0, EditKey::PgDn},
    {KEY_IC, NamedKey::Edit, 0, EditKey::Ins},
    {KEY_DC, NamedKey::Edit, 0, EditKey::Del},
    {KEY_SR, NamedKey::Edit, ModShift, EditKey::Up},
    {KEY_SF, NamedKey::Edit, ModShift, EditKey::Down},
    {KEY_SLEFT, NamedKey::Edit, ModShift, EditKey::Left},
    {KEY_SRIGHT, NamedKey::Edit, ModShift, EditKey::Right},
    {KEY_SHOME, NamedKey::Edit, ModShift, EditKey::Home},
    {KEY_SEND, NamedKey::Edit, ModShift, EditKey::End},
    {KEY_SPREVIOUS, NamedKey::Edit, ModShift, EditKey::PgUp},
    {KEY_SNEXT, NamedKey::Edit, ModShift, EditKey::PgDn},
    {KEY_SIC, NamedKey::Edit, ModShift, EditKey::Ins},
    {KEY_SDC, NamedKey::Edit, ModShift, EditKey::Del},
    {KEY_BTAB, NamedKey::BackTab, ModShift, EditKey::Home},
    {KEY_ENTER, NamedKey::Enter, 0, EditKey::Home},
    {KEY_BACKSPACE, NamedKey::Backspace, 0, EditKey::Home},
    {KEY_BREAK, NamedKey::Break, 0, EditKey::Home},
};

// ncurses's names for the modified editing keys xterm-like entries carry:
// the suffix is xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ...).
struct ExtendedName {
    const char* stem;
    EditKey edit;
};
const ExtendedName ExtendedNames[] = {
    {"kUP", EditKey::Up},     {"kDN", EditKey::Down}, {"kLFT", EditKey::Left}, {"kRIT", EditKey::Right},
    {"kHOM", EditKey::Home},  {"kEND", EditKey::End}, {"kPRV", EditKey::PgUp}, {"kNXT", EditKey::PgDn},
    {"kIC", EditKey::Ins},    {"kDC", EditKey::Del},
};

// The text screen the BIOS data area says the adapter shows. Only read:
// the machine is const to a front-end, its memory is not.
TextScreen AdapterScreen(const pc::Machine& m) {
    auto& pcm = const_cast<pc::Machine&>(m);
    const uint8_t* bda = pcm.Ptr(pc::BiosDataSeg, 0);
    TextScreen s;
    s.mono = bda[pc::bda::VideoMode] == 7;
    s.cells = pcm.Ptr(s.mono ? 0xB000 : 0xB800, 0);
    s.columns = std::clamp<int>(bda[pc::bda::Columns], 1, 80);
    s.rows = std::clamp<int>(bda[pc::bda::RowsMinus1] + 1, 1, 50);
    s.cursorRow = std::min<int>(bda[pc::bda::CursorPos + 1], s.rows - 1);
    return s;
}

}  // namespace

struct TerminalFrontend::Curses {
    FILE* in = nullptr;
    FILE* out = nullptr;
    SCREEN* screen = nullptr;
    ~Curses() {
        if (screen) delscreen(screen);
        if (in) std::fclose(in);
        if (out) std::fclose(out);
    }
};

TerminalFrontend::TerminalFrontend(pc::Machine& m, int inFd, int outFd, const char* termType)
    : machine_(m), inFd_(inFd), outFd_(outFd), curses_(std::make_unique<Curses>()) {
    ChooseUtf8Locale();
    curses_->in = ::fdopen(::dup(inFd), "r");
    curses_->out = ::fdopen(::dup(outFd), "w");
    if (!curses_->in || !curses_->out) throw std::runtime_error("cannot open the terminal");
    curses_->screen = newterm(termType, curses_->out, curses_->in);
    if (!curses_->screen) throw std::runtime_error("ncurses cannot drive this terminal");
    set_term(curses_->screen);
    raw();  // Ctrl-C is a key for us, never SIGINT
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(EscDelayMs);
    if (has_colors() && start_color() == OK) {
        colours16_ = COLORS >= 16 && COLOR_PAIRS >= 129;
        colour_ = colours16_ || COLOR_PAIRS >= 65;
        for (short bg = 0; colour_ && bg < 8; ++bg)
            for (short fg = 0; fg < (colours16_ ? 16 : 8); ++fg) {
                const short f = static_cast<short>(AnsiColour[fg & 7] + ((fg & 8) ? 8 : 0));
                init_pair(static_cast<short>(1 + fg + (colours16_ ? 16 : 8) * bg), f, AnsiColour[bg]);
            }
    }
    for (const ExtendedName& e : ExtendedNames)
        for (int param = 2; param <= 8; ++param) {
            const std::string name = std::string(e.stem) + std::to_string(param);
            const char* seq = tigetstr(name.c_str());
            if (!seq || seq == reinterpret_cast<char*>(-1)) continue;
            const int code = key_defined(seq);
            if (code > 0) modifiedKeys_[code] = {NamedKey::Edit, XtermModifiers(param), e.edit, 0};
        }
    savedConsoleWrite_ = machine_.consoleWrite;
    machine_.consoleWrite = [this](int, std::string_view bytes) { ConsoleWrite(bytes); };
}

TerminalFrontend::~TerminalFrontend() {
    if (!shutDown_) Shutdown(machine_);
}

void TerminalFrontend::ConsoleWrite(std::string_view bytes) {
    for (const char c : bytes) {
        // A program written for Unix ends its lines with LF alone; on the
        // PC's console that would only move down.
        if (c == '\n' && lastConsoleByte_ != '\r') pc::crt::WriteChar('\r');
        pc::crt::WriteChar(static_cast<uint8_t>(c));
        lastConsoleByte_ = c;
    }
}

// --- keys -------------------------------------------------------------------

bool TerminalFrontend::InputWithin(int ms) {
    pollfd p{inFd_, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}

void TerminalFrontend::CursesKey(int code) {
    if (code == KEY_RESIZE) {
        fullRedraw_ = true;
        machine_.MarkScreenDirty();
        return;
    }
    if (code >= KEY_F(1) && code <= KEY_F(60)) {
        // xterm-like entries number the modified F-keys on: F13 is Shift-F1,
        // F25 Ctrl-F1, F37 Ctrl-Shift-F1, F49 Alt-F1.
        const int n = code - KEY_F(0) - 1;
        static constexpr uint8_t GroupMods[] = {0, ModShift, ModCtrl, ModCtrl | ModShift, ModAlt};
        decoder_.Named(NamedKey::Function, GroupMods[n / 12], EditKey::Home, n % 12 + 1);
        return;
    }
    for (const CursesKeyRow& row : CursesKeys)
        if (row.code == code) {
            decoder_.Named(row.kind, row.mods, row.edit);
            return;
        }
    if (const auto it = modifiedKeys_.find(code); it != modifiedKeys_.end())
        decoder_.Named(it->second.kind, it->second.mods, it->second.edit, it->second.n);
    // Anything else (mouse, keypad centre, ...) is no PC key.
}

void TerminalFrontend::Deliver() {
    for (const KeyEvent& e : decoder_.Take()) {
        if (e.kind == KeyEvent::Break)
            machine_.RequestBreak();
        else
            typedAhead_.push_back(e.key);
    }
    auto& keyboard = machine_.Get<pc::Keyboard>();
    while (!typedAhead_.empty() && keyboard.Push(typedAhead_.front().keystroke, typedAhead_.front().flags))
        typedAhead_.pop_front();
}

void TerminalFrontend::Pump() {
    if (suspended_ || shutDown_ || inputGone_) return;
    if (typedAhead_.size() >= MaxTypedAhead) {
        Deliver();
        return;
    }
    const int64_t now = MonotonicUs();
    if (!readNow_ && now - lastReadUs_ < ReadIntervalUs) return;
    readNow_ = false;
    lastReadUs_ = now;
    for (int i = 0; i < MaxKeysPerPump; ++i) {
        wint_t ch = 0;
        const int r = wget_wch(stdscr, &ch);
        if (r == ERR) {
            if (!decoder_.Pending()) break;
            if (InputWithin(EscWaitMs)) continue;
            decoder_.Flush();
            break;
        }
        if (r == KEY_CODE_YES)
            CursesKey(static_cast<int>(ch));
        else
            decoder_.Char(static_cast<char32_t>(ch));
    }
    Deliver();
}

void TerminalFrontend::AddPollFds(std::vector<pollfd>& fds) {
    // While keys wait for room the terminal is not read, so it must not
    // wake the idle wait either.
    if (suspended_ || shutDown_ || inputGone_ || typedAhead_.size() >= MaxTypedAhead) return;
    // A terminal that has hung up stays readable for ever; it ends the
    // program as the line's hang-up would, instead of waking every wait.
    pollfd p{inFd_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        inputGone_ = true;
        machine_.RequestTermination(TerminalGoneExitCode);
        return;
    }
    fds.push_back({inFd_, POLLIN, 0});
    readNow_ = true;  // the pump after the idle wait reads at once
}

// --- screen -----------------------------------------------------------------

void TerminalFrontend::DrawCell(int y, int x, uint8_t ch, uint8_t attr, bool mono) {
    attr_t a = A_NORMAL;
    short pair = 0;
    wchar_t glyph[2] = {static_cast<wchar_t>(Cp437[ch]), 0};
    if (mono || !colour_) {
        // The monochrome adapter's attributes; a colour one on a terminal
        // without colours shows any background as reverse video.
        const bool reverse = mono ? (attr & 0x77) == 0x70 : (attr & 0x70) != 0;
        if (mono && (attr & 0x77) == 0x00) glyph[0] = L' ';
        if (reverse) a |= A_REVERSE;
        if (mono && !reverse && (attr & 0x07) == 0x01) a |= A_UNDERLINE;
        if (attr & 0x08) a |= A_BOLD;
        if (colour_) pair = static_cast<short>(1 + 7);  // light grey on black
    } else if (colours16_) {
        pair = static_cast<short>(1 + (attr & 0x0F) + 16 * ((attr >> 4) & 7));
    } else {
        pair = static_cast<short>(1 + (attr & 0x07) + 8 * ((attr >> 4) & 7));
        if (attr & 0x08) a |= A_BOLD;
    }
    if (attr & 0x80) a |= A_BLINK;
    cchar_t cc;
    setcchar(&cc, glyph, a, pair, nullptr);
    mvwadd_wch(stdscr, y, x, &cc);
}

void TerminalFrontend::Present(const pc::Machine& m) {
    if (suspended_ || shutDown_) return;
    const TextScreen screen = AdapterScreen(m);
    const uint8_t* bda = const_cast<pc::Machine&>(m).Ptr(pc::BiosDataSeg, 0);
    const uint8_t mode = bda[pc::bda::VideoMode];
    const int cols = screen.columns, rows = screen.rows;
    const bool mono = screen.mono;
    const uint8_t* cells = screen.cells;
    const size_t bytes = size_t(2 * cols * rows);
    const int cx = bda[pc::bda::CursorPos], cy = bda[pc::bda::CursorPos + 1];
    const bool hidden = bda[pc::bda::CursorType + 1] & pc::CursorHiddenBit;

    if (mode != shownMode_ || cols != shownCols_ || rows != shownRows_) {
        shownMode_ = mode;
        shownCols_ = cols;
        shownRows_ = rows;
        shadow_.assign(bytes, 0);
        fullRedraw_ = true;
    }
    const bool visible = !hidden && cx < std::min(cols, COLS) && cy < std::min(rows, LINES);
    const bool cursorSame = cx == shownCursorX_ && cy == shownCursorY_ && int(visible) == shownCursorVisible_;
    if (!fullRedraw_ && cursorSame && std::memcmp(cells, shadow_.data(), bytes) == 0) return;

    if (fullRedraw_) werase(stdscr);
    const int drawRows = std::min(rows, LINES), drawCols = std::min(cols, COLS);
    for (int y = 0; y < drawRows; ++y) {
        const uint8_t* row = cells + 2 * y * cols;
        const uint8_t* seen = shadow_.data() + 2 * y * cols;
        if (!fullRedraw_ && std::memcmp(row, seen, size_t(2 * cols)) == 0) continue;
        for (int x = 0; x < drawCols; ++x)
            if (fullRedraw_ || row[2 * x] != seen[2 * x] || row[2 * x + 1] != seen[2 * x + 1])
                DrawCell(y, x, row[2 * x], row[2 * x + 1], mono);
    }
    std::memcpy(shadow_.data(), cells, bytes);
    fullRedraw_ = false;

    if (int(visible) != shownCursorVisible_) curs_set(visible ? 1 : 0);
    if (visible) wmove(stdscr, cy, cx);
    shownCursorX_ = cx;
    shownCursorY_ = cy;
    shownCursorVisible_ = visible;
    wnoutrefresh(stdscr);
    doupdate();
}

void TerminalFrontend::Bell() {
    if (!suspended_ && !shutDown_) beep();
}

// A terminal has only its bell: it rings when the speaker starts, not
// again while a tone changes pitch (a sweep, a two-tone beep).
void TerminalFrontend::Tone(uint16_t hz) {
    if (hz != 0 && !toneOn_) Bell();
    toneOn_ = hz != 0;
}

void TerminalFrontend::Suspend() {
    if (suspended_ || shutDown_) return;
    def_prog_mode();
    endwin();
    suspended_ = true;
}

void TerminalFrontend::Resume() {
    if (!suspended_ || shutDown_) return;
    reset_prog_mode();
    suspended_ = false;
    // The child drew on the terminal: everything is sent again.
    clearok(curscr, TRUE);
    fullRedraw_ = true;
    readNow_ = true;
    machine_.MarkScreenDirty();
    Present(machine_);
}

void TerminalFrontend::Shutdown(const pc::Machine& m) {
    if (shutDown_) return;
    if (!suspended_) endwin();
    shutDown_ = true;
    machine_.consoleWrite = savedConsoleWrite_;
    // endwin may have switched back from the alternate screen; show the
    // last screen, with the final messages, on the terminal's own.
    const std::string text = DumpScreen(AdapterScreen(m));
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(outFd_, rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(size_t(n));
    }
}

}  // namespace host
