// Turns what the sysop's terminal sends into BIOS keystrokes. ncurses
// decodes the keys its terminfo entry knows and hands them over as named
// keys; everything else arrives here as characters, among them the xterm
// forms of modified keys (ESC [ 1 ; 2 A is Shift-Up) that tmux sends
// whatever the terminal type says, and ESC followed by a character, which
// is Alt with that character. A lone ESC is the Esc key: the caller says
// so with Flush() once no more input follows within a short wait.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/bios_keys.h"

namespace host {

struct KeyEvent {
    enum Kind : uint8_t { Key, Break } kind = Key;
    BiosKey key;
    bool operator==(const KeyEvent&) const = default;
};

enum class NamedKey : uint8_t { Edit, Function, BackTab, Enter, Backspace, Break };

// xterm's modifier parameter (1 + Shift 1 + Alt 2 + Ctrl 4, Meta 8 as Alt)
// as Modifier bits; below 2, none.
uint8_t XtermModifiers(int param);

class KeyDecoder {
public:
    void Char(char32_t c);
    // A key ncurses decoded: an editing key, F1-F12 (n), Shift-Tab, ...
    void Named(NamedKey kind, uint8_t mods, EditKey edit = EditKey::Home, int n = 0);
    // No more input is coming for now: a pending ESC is the Esc key.
    void Flush();
    bool Pending() const { return state_ != State::Ground; }
    // The keys decoded so far, oldest first; empties the list.
    std::vector<KeyEvent> Take();

private:
    enum class State : uint8_t { Ground, Esc, Csi, Ss3, Discard };
    void Emit(const BiosKey& k) { out_.push_back({KeyEvent::Key, k}); }
    void EmitChar(char32_t c, uint8_t mods);
    void FinishCsi(char32_t final);
    void FinishSs3(char32_t final);
    void Reset();

    State state_ = State::Ground;
    bool altPrefix_ = false;  // ESC ESC [ ...: Alt with a sequence key
    // The parameter characters of the sequence in progress; a longer one
    // is nothing a keyboard sends and is dropped.
    static constexpr size_t MaxParams = 16;
    std::array<char, MaxParams> params_{};
    size_t paramLen_ = 0;
    std::string_view Params() const { return {params_.data(), paramLen_}; }
    std::vector<KeyEvent> out_;
};

}  // namespace host
