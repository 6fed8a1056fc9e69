#include "session/input.h"

#include "pc/machine.h"
#include "screen/format.h"
#include "session/caller_line.h"
#include "session/output.h"
#include "session/session.h"
#include "session/watchdog.h"

namespace session {
namespace {

// Spread over the polls: the rest of a cursor sequence from a network
// caller needs a few tens of milliseconds to arrive; 2000 polls in bursts
// of 100 with a 2 ms sleep after each give it 40 ms without spinning a core.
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
    struct Literal {
        bool pipe = Session.pipeCodes, macros = Session.macrosOn, x = Session.xCodesOn;
        Literal() { Session.pipeCodes = Session.macrosOn = Session.xCodesOn = false; }
        ~Literal() {
            Session.pipeCodes = pipe;
            Session.macrosOn = macros;
            Session.xCodesOn = x;
        }
    } literal;
    WriteText(s);
}

void MoveLeft(size_t times) {
    for (size_t i = 0; i < times; ++i) WriteText(std::string{Esc} + "[1D");
}

}  // namespace

bool KeyWaiting() {
    if (LocalKeyPending()) return true;
    return !Session.localMode && CallerInputReady();
}

uint8_t GetKey() {
    const uint8_t k = WaitForKey();
    if (k != KeyEscape) return k;
    bool more = false;
    for (int i = 0; i < EscapePolls && !more; ++i) {
        more = KeyWaiting();
        if (!more && (i + 1) % EscapePollsPerSlice == 0) pc::Machine::Current().Idle(EscapeSliceMs);
    }
    if (!more) return KeyEscape;
    const uint8_t k2 = WaitForKey();
    if (k2 != '[') return k2;
    const uint8_t k3 = static_cast<uint8_t>(screen::UpCase(static_cast<char>(WaitForKey())));
    switch (k3) {
        case 'A': return KeyUp;
        case 'B': return KeyDown;
        case 'C': return KeyRight;
        case 'D': return KeyLeft;
        case 'H': return KeyHome;
        case 'K': return KeyEnd;
        default: return k3;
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
