#include "session/input.h"

#include "pc/machine.h"
#include "screen/format.h"
#include "session/caller_line.h"
#include "session/output.h"
#include "session/session.h"
#include "session/watchdog.h"

namespace session {
namespace {

// Spread over the polls: the rest of a key sequence from a network caller
// needs a few tens of milliseconds to arrive; 2000 polls in bursts of 100
// with a 2 ms sleep after each give it 40 ms without spinning a core.
constexpr int EscapePollsPerSlice = 100;
constexpr int EscapeSliceMs = 2;

bool IsPrintable(uint8_t k) {
    return k >= 32 && k != KeyHome && k != KeyUp && k != KeyLeft && k != KeyRight && k != KeyEnd &&
           k != KeyDown && k != KeyDel;
}

// The editor's text is what was typed, shown one column a character: its
// colour codes and macros are not carried out when it is drawn again (a
// redraw of "@X0E" would colour the field and put the cursor off its
// column, one of "@CLS@" would clear the caller's screen). It still goes
// out through WriteText, with its carrier test, to both screens.
void Show(std::string_view s) {
    if (s.empty()) return;
    const ScopedExpansions literal(false, false, false);
    WriteText(s);
}

void MoveLeft(size_t times) {
    for (size_t i = 0; i < times; ++i) WriteText(std::string{Esc} + "[1D");
}

// Whether more input follows at once: the rest of a sequence comes
// straight after its ESC, a lone Escape is followed by nothing.
bool MoreFollows() {
    for (int i = 0; i < EscapePolls; ++i) {
        if (KeyWaiting()) return true;
        if ((i + 1) % EscapePollsPerSlice == 0) pc::Machine::Current().Idle(EscapeSliceMs);
    }
    return false;
}

// How a control sequence after ESC [ or ESC O ended: at its final byte; at
// a pause, since its bytes come at once; or at a byte that cannot be part
// of one, which is then a key of its own.
enum class SequenceEnd { Final, Pause, Other };

struct Sequence {
    SequenceEnd end = SequenceEnd::Pause;
    uint8_t byte = 0;    // the final or the other byte
    std::string params;  // parameter and intermediate bytes, the first few
    bool longer = false;  // more of them than kept: no key of the door's
};

// The parameter bytes of a key sequence are few ("1", "24"); a longer run is
// read on and dropped, so it never becomes text, however long it goes on.
constexpr size_t SequenceParamsKept = 4;

// The rest of a CSI sequence (parameter and intermediate bytes, then the
// final byte) or of an SS3 one (one byte).
Sequence ReadSequence(bool csi) {
    Sequence s;
    for (;;) {
        if (!MoreFollows()) return s;
        const uint8_t b = WaitForKey();
        if (csi && b >= 0x20 && b <= 0x3F) {
            if (s.params.size() < SequenceParamsKept)
                s.params += static_cast<char>(b);
            else
                s.longer = true;
            continue;
        }
        s.byte = b;
        s.end = (csi ? b >= 0x40 : b >= 0x20) && b <= 0x7E ? SequenceEnd::Final : SequenceEnd::Other;
        return s;
    }
}

// The key of a complete CSI sequence; 0 for one that is no key of the
// door's (Insert, PgUp and PgDn among them: nothing in the editor).
uint8_t CsiKey(const Sequence& s) {
    if (s.longer) return 0;
    if (s.params.empty()) {
        switch (screen::UpCase(static_cast<char>(s.byte))) {
            case 'A': return KeyUp;
            case 'B': return KeyDown;
            case 'C': return KeyRight;
            case 'D': return KeyLeft;
            case 'H': return KeyHome;
            case 'K':
            case 'F': return KeyEnd;
            default: return 0;
        }
    }
    if (s.byte != '~') return 0;
    if (s.params == "1" || s.params == "7") return KeyHome;
    if (s.params == "4" || s.params == "8") return KeyEnd;
    if (s.params == "3") return KeyDel;
    return 0;
}

// The key of an application-mode cursor key (ESC O and a letter).
uint8_t Ss3Key(uint8_t final) {
    switch (final) {
        case 'A': return KeyUp;
        case 'B': return KeyDown;
        case 'C': return KeyRight;
        case 'D': return KeyLeft;
        case 'H': return KeyHome;
        case 'F': return KeyEnd;
        default: return 0;
    }
}

}  // namespace

bool KeyWaiting() {
    if (LocalKeyPending()) return true;
    return !Session.localMode && CallerInputReady();
}

uint8_t GetKey() {
    uint8_t k = WaitForKey();
    for (;;) {
        if (k == KeyDelete) return KeyBackspace;
        if (k != KeyEscape) return k;
        if (!MoreFollows()) return KeyEscape;
        k = WaitForKey();
        if (k != '[' && k != 'O') continue;  // ESC and a key: that key (a second ESC starts over)
        const Sequence s = ReadSequence(k == '[');
        if (s.end == SequenceEnd::Other) {
            k = s.byte;  // not part of a sequence: the next key
            continue;
        }
        if (s.end == SequenceEnd::Final)
            if (const uint8_t code = k == '[' ? CsiKey(s) : Ss3Key(s.byte)) return code;
        k = WaitForKey();  // a sequence that is no key of the door's
    }
}

void InputLine(std::string& text, uint8_t maxLength, bool clearFirst, bool upperCase, char fill) {
    Session.inputCancelled = false;
    if (maxLength == 0) return;  // no field to edit
    if (clearFirst) text.clear();
    if (text.size() > maxLength) text.resize(maxLength);
    const size_t max = maxLength;
    std::string edit = text;
    size_t p = 0;
    if (edit.empty()) {
        Show(std::string(max, fill));
        MoveLeft(max);
    } else {
        Show(edit);
        Show(std::string(max - edit.size(), fill));
        MoveLeft(max - edit.size());
        p = edit.size();
    }
    uint8_t key = 0;
    do {
        key = GetKey();
        const size_t len = edit.size();
        if (IsPrintable(key)) {
            char c = static_cast<char>(key);
            if (upperCase) c = screen::UpCase(c);
            if (p < len) {
                edit[p++] = c;
            } else if (len < max) {
                edit += c;
                ++p;
            } else {
                MoveLeft(1);
                edit[len - 1] = c;
            }
            Show(std::string(1, c));
        } else if (key == KeyBackspace && p > 0) {
            if (p == len) {
                edit.pop_back();
                MoveLeft(1);
                Show(std::string(1, fill));
                MoveLeft(1);
                --p;
            } else {
                edit.erase(p - 1, 1);
                --p;
                MoveLeft(p + 1);
                Show(edit);
                Show(std::string(max - edit.size(), fill));
                MoveLeft(max - p);
            }
        } else if (key == KeyLeft && p > 0) {
            --p;
            MoveLeft(1);
        } else if (key == KeyRight && p < len) {
            Show(std::string(1, edit[p]));
            ++p;
        } else if (key == KeyDel && len > 0) {
            if (p == 0) {
                edit.erase(0, 1);
                Show(edit);
                Show(std::string(1, fill));
                MoveLeft(edit.size() + 1);
            } else {
                // At the end of the text there is nothing after the cursor
                // to delete; the field is drawn again all the same.
                if (p < len) edit.erase(p, 1);
                MoveLeft(1);
                Show(edit.substr(p - 1));
                Show(std::string(1, fill));
                MoveLeft(edit.size() - p + 1);
            }
        } else if (key == KeyHome && p > 0) {
            MoveLeft(p);
            p = 0;
        } else if (key == KeyEnd && p < len) {
            Show(edit.substr(p));
            p = len;
        }
    } while (key != KeyEnter && key != KeyEscape && key != KeySoftEnter);

    if (key == KeyEscape) {
        Session.inputCancelled = true;
        MoveLeft(p);
        Show(text);
        Show(std::string(max - text.size(), ' '));
        NewLine();
        return;
    }
    text = edit;
    Show(edit.substr(p));
    Show(std::string(max - edit.size(), ' '));
    NewLine();
}

}  // namespace session
