/*
 * Decodes terminal input, one character at a time, into key events that queue up until they are
 * taken. A small state machine follows escape sequences: it collects parameter bytes, and the
 * final byte decides which key is emitted. Keys already recognised elsewhere enter by name and
 * share the same queue and pending-Esc state. A lone Esc looks like the start of a sequence, so it
 * stays pending until more input or a flush settles it.
 */
#include "host/key_decoder.h"

#include <charconv>

namespace host {
namespace {

// The numeric parameters of a sequence, empty ones as 0 ("1;5" -> 1, 5).
struct Numbers {
    explicit Numbers(std::string_view s) {
        for (;;) {
            const size_t end = s.find(';');
            const std::string_view part = s.substr(0, end);
            // A part that is empty, not a number or too large for an int leaves its value at 0,
            // since from_chars writes only on success. Parameters past the second are counted but
            // not stored.
            if (count < 2) std::from_chars(part.data(), part.data() + part.size(), value[count]);
            ++count;
            if (end == std::string_view::npos) break;
            s.remove_prefix(end + 1);
        }
    }
    int value[2] = {0, 0};  // the first two: the key and its modifiers
    int count = 0;
};

bool CursorFinal(char32_t f, EditKey& k) {
    switch (f) {
        case 'A': k = EditKey::Up; return true;
        case 'B': k = EditKey::Down; return true;
        case 'C': k = EditKey::Right; return true;
        case 'D': k = EditKey::Left; return true;
        case 'H': k = EditKey::Home; return true;
        case 'F': k = EditKey::End; return true;
        default: return false;
    }
}

// ESC [ n ~ keys: the VT220 editing keypad and the function keys.
struct TildeKey {
    int code;
    // Chooses which of the next two fields counts: key when true, fn when false. The other is
    // filler.
    bool edit;
    EditKey key;
    int fn;
};
constexpr TildeKey TildeKeys[] = {
    {1, true, EditKey::Home, 0},  {2, true, EditKey::Ins, 0},   {3, true, EditKey::Del, 0},
    {4, true, EditKey::End, 0},   {5, true, EditKey::PgUp, 0},  {6, true, EditKey::PgDn, 0},
    {7, true, EditKey::Home, 0},  {8, true, EditKey::End, 0},   {11, false, EditKey::Home, 1},
    {12, false, EditKey::Home, 2}, {13, false, EditKey::Home, 3}, {14, false, EditKey::Home, 4},
    {15, false, EditKey::Home, 5}, {17, false, EditKey::Home, 6}, {18, false, EditKey::Home, 7},
    {19, false, EditKey::Home, 8}, {20, false, EditKey::Home, 9}, {21, false, EditKey::Home, 10},
    {23, false, EditKey::Home, 11}, {24, false, EditKey::Home, 12},
};

}  // namespace

uint8_t XtermModifiers(int param) {
    if (param < 2) return 0;
    // The parameter is one more than the modifier bits: 5 gives 4, Ctrl. Bit 8, xterm's Meta, is
    // folded into Alt, so 9 also means Alt.
    const int bits = param - 1;
    return static_cast<uint8_t>((bits & 7) | ((bits & 8) ? ModAlt : 0));
}

void KeyDecoder::Reset() {
    state_ = State::Ground;
    altPrefix_ = false;
    paramLen_ = 0;
}

std::vector<KeyEvent> KeyDecoder::Take() {
    std::vector<KeyEvent> v;
    // The swap leaves the queue empty, so each event is handed out once, in order.
    v.swap(out_);
    return v;
}

void KeyDecoder::EmitChar(char32_t c, uint8_t mods) {
    if (c == 3 && !(mods & ModAlt)) {  // Ctrl-C: the terminal's Ctrl-Break
        out_.push_back({KeyEvent::Break, {}});
        return;
    }
    // A character with no BIOS keystroke is dropped silently.
    if (const auto k = CharacterKey(c, mods)) Emit(*k);
}

void KeyDecoder::Char(char32_t c) {
    switch (state_) {
        case State::Ground:
            if (c == 27)
                state_ = State::Esc;
            else
                EmitChar(c, 0);
            return;
        case State::Esc:
            if (c == '[') {
                // The Alt prefix survives into the sequence, so ESC ESC [ A becomes Alt-Up.
                state_ = State::Csi;
            } else if (c == 'O') {
                state_ = State::Ss3;
            } else if (c == 27) {
                // A third Esc proves the first was a key of its own, so that one is emitted and
                // the last two stay pending.
                if (altPrefix_) Emit({EscKeystroke, 0});
                altPrefix_ = true;  // ESC ESC: Alt with what follows, or two Escs
            } else {
                if (altPrefix_) Emit({EscKeystroke, 0});
                EmitChar(c, ModAlt);
                Reset();
            }
            return;
        case State::Csi:
        case State::Ss3:
            // This test must come before the final-byte test, because '[' is 0x5B and would
            // otherwise end the sequence at once.
            if (state_ == State::Csi && c == '[' && paramLen_ == 0) {
                params_[paramLen_++] = '[';  // the Linux console's ESC [ [ A .. E: F1 to F5
            } else if (c >= 0x40 && c <= 0x7E) {
                if (state_ == State::Csi)
                    FinishCsi(c);
                else
                    FinishSs3(c);
                // Reset comes after the finishing call, which still reads the parameters and the
                // Alt prefix.
                Reset();
            } else if (c >= 0x20 && c < 0x40) {
                if (paramLen_ == MaxParams)
                    state_ = State::Discard;
                else
                    params_[paramLen_++] = static_cast<char>(c);
            } else {
                Reset();  // not a key sequence: drop it
            }
            return;
        case State::Discard:  // the rest of an overlong sequence
            if (c >= 0x20 && c < 0x40) return;
            Reset();
            // A final byte ends the sequence and is swallowed with it; a control or non-ASCII
            // character is decoded afresh. The Reset before it puts the state back to Ground, so
            // this call cannot recurse again.
            if (c < 0x20 || c > 0x7E) Char(c);
            return;
    }
}

void KeyDecoder::FinishCsi(char32_t final) {
    if (Params() == "[") {
        // The letter range gives 1 to 5, which FunctionKey accepts, so the result can be
        // dereferenced unchecked.
        if (final >= 'A' && final <= 'E') Emit(*FunctionKey(int(final - 'A') + 1, altPrefix_ ? ModAlt : 0));
        return;
    }
    const Numbers p(Params());
    // The modifier is the second parameter: ESC [ 1 ; 5 A has 5, so it is Ctrl-Up, keystroke
    // 0x8D00.
    uint8_t mods = XtermModifiers(p.value[1]);
    if (altPrefix_) mods |= ModAlt;
    EditKey k;
    if (CursorFinal(final, k)) {
        Emit(EditingKey(k, mods));
    } else if (final == '~') {
        for (const TildeKey& t : TildeKeys) {
            // A code that is not in the table matches no row and emits nothing.
            if (t.code != p.value[0]) continue;
            if (t.edit)
                Emit(EditingKey(t.key, mods));
            else if (const auto f = FunctionKey(t.fn, mods))
                Emit(*f);
        }
    } else if (final >= 'P' && final <= 'S') {  // ESC [ 1 ; 2 P: Shift-F1
        if (const auto f = FunctionKey(int(final - 'P') + 1, mods)) Emit(*f);
    } else if (final == 'Z') {
        Emit(BackTab());
    }
    // Anything else (focus reports, mouse, answers to queries) is no key.
}

void KeyDecoder::FinishSs3(char32_t final) {
    // ESC O 2 P in some terminals: the modifier as the only parameter.
    const Numbers p(Params());
    // With ESC O 5 P the 5 means Ctrl, giving Ctrl-F1, keystroke 0x5E00. With no parameter the
    // value is 0, no modifier.
    uint8_t mods = XtermModifiers(p.value[0]);
    if (altPrefix_) mods |= ModAlt;
    EditKey k;
    if (CursorFinal(final, k))
        Emit(EditingKey(k, mods));
    else if (final >= 'P' && final <= 'S')
        Emit(*FunctionKey(int(final - 'P') + 1, mods));
    else if (final == 'M')
        EmitChar(13, mods);  // keypad Enter
}

void KeyDecoder::Named(NamedKey kind, uint8_t mods, EditKey edit, int n) {
    // The pending Esc must be looked at before Reset clears it. It is used up as Alt and not
    // emitted as a key.
    if (state_ == State::Esc) mods |= ModAlt;  // ESC then a key ncurses knows
    Reset();
    switch (kind) {
        case NamedKey::Edit: Emit(EditingKey(edit, mods)); break;
        case NamedKey::Function:
            if (const auto f = FunctionKey(n, mods)) Emit(*f);
            break;
        case NamedKey::BackTab: Emit(BackTab()); break;
        case NamedKey::Enter: EmitChar(13, mods); break;
        case NamedKey::Backspace: EmitChar(8, mods); break;
        case NamedKey::Break: out_.push_back({KeyEvent::Break, {}}); break;
    }
}

void KeyDecoder::Flush() {
    switch (state_) {
        case State::Ground:
        case State::Discard: break;
        case State::Esc:
            // ESC ESC with nothing after it comes out as two Esc keystrokes, a single ESC as one.
            if (altPrefix_) Emit({EscKeystroke, 0});
            Emit({EscKeystroke, 0});
            break;
        case State::Csi:  // Alt-[ or Alt-O typed alone
        case State::Ss3:
            // Once parameter bytes have arrived, the unfinished sequence is dropped without an
            // event.
            if (paramLen_ == 0) EmitChar(state_ == State::Csi ? '[' : 'O', ModAlt);
            break;
    }
    Reset();
}

}  // namespace host
