/*
 * Turns text with colour codes and macros into bytes for the caller and the local console. The
 * text, cursor and colour calls meet in WriteExpanded, which checks the carrier, runs the
 * expansions switched on in Session, then sends and draws the result. The pipe and @X passes share
 * the scan in ExpandCodes. SendChar and ClearScreen go past that path, without carrier test or
 * expansion.
 */
#include "session/output.h"

#include "pc/console.h"
#include "pc/runtime.h"
#include "screen/ansi.h"
#include "screen/format.h"
#include "session/caller_line.h"
#include "session/host_records.h"
#include "session/local_console.h"
#include "session/macros.h"
#include "session/session.h"
#include "session/watchdog.h"

namespace session {

// ESC[2J homes the cursor on a BBS terminal but not on a VT100-style one;
// the home that follows makes every caller's screen start where the
// sysop's does.
std::string clearScreenSequence = DefaultClearScreen;

namespace {

// PC and ANSI numbering swap red with blue and cyan with yellow: 1 gives 4, 3 gives 6. Bits above
// the low three are dropped, so 9 also gives 4.
char MapDigit(unsigned colour) { return ColourMap[colour & 7]; }

// The host's own colours, 0 to 3: pipe codes 51-54 and @X91-@X94.
std::string HostColour(int k) {
    static constexpr const Field* colours[] = {&hostconfig::colour1, &hostconfig::colour2, &hostconfig::colour3,
                                               &hostconfig::colour4};
    return HostConfig.Str(*colours[k]);
}

void Cut(std::string& s) {
    if (s.size() > MaxText) s.resize(MaxText);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigitUpper(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }
unsigned HexValue(char c) { return static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10); }

// Numbers between the ranges, such as 16 or 48, give an empty text, so the code vanishes. 20 to 35
// are the 16 colours with 128 added for blinking: 34 becomes attribute 142, sent as ESC[5;1;33m.
std::string PipeReplacement(int n) {
    if (n <= 15) return AnsiForeground(static_cast<uint8_t>(n)) + "m";
    if (n >= 20 && n <= 35) return AnsiForeground(static_cast<uint8_t>(n - 20 + 128)) + "m";
    if (n >= 40 && n <= 47) return std::string{Esc} + "[4" + MapDigit(static_cast<unsigned>(n - 40)) + "m";
    if (n >= 51 && n <= 54) {
        return HostColour(n - 51);
    }
    return {};
}

// The foreground text F(l) of an @X code's second character.
std::string XForeground(char l) {
    const unsigned v = HexValue(l);
    return v < 8 ? std::string("0;3") + MapDigit(v) : std::string("1;3") + MapDigit(v - 8);
}

// The first digit picks background, blinking or the host's colours, the second the foreground: 1E
// gives ESC[1;33;44m. Blinking follows the colour in its own sequence, because the 0 that opens a
// dim colour would clear it.
std::string XEntry(char h, char l) {
    const std::string esc{Esc};
    if (h == '9') {
        if (l == '0') return esc + "[00m";
        if (l >= '1' && l <= '4') {
            return HostColour(l - '1');
        }
        return {};
    }
    if (!IsHexDigitUpper(l)) return {};  // lower-case letters have no entry
    const unsigned lv = HexValue(l);
    if (h == '0') return esc + "[0m" + esc + "[" + XForeground(l) + "m";
    if (h >= '1' && h <= '7') {
        const char b = MapDigit(static_cast<unsigned>(h - '0'));
        if (l == 'F') return esc + "[0;1;4" + b + "m";
        return esc + "[" + XForeground(l) + ";4" + b + "m";
    }
    // h == '8': blinking
    if (lv <= 7) return esc + "[" + XForeground(l) + "m" + esc + "[5m";
    if (lv == 8) return esc + "[1;30m" + esc + "[5m";
    return esc + "[0;3" + MapDigit(lv - 8) + "m" + esc + "[5m";
}

void WriteExpanded(std::string_view text, bool lineEnd) {
    if (Session.carrierCheck && !CallerCarrier()) CarrierLost();
    std::string s(text);
    Cut(s);
    // The order matters: a macro's value enters the text after the pipe pass but before the @X
    // pass, so @X codes inside it are expanded and pipe codes are not.
    if (Session.pipeCodes && s.find('|') != std::string::npos) ExpandPipeCodes(s);
    if (Session.macrosOn && s.find('@') != std::string::npos) ExpandMacros(s);
    if (Session.xCodesOn && s.find('@') != std::string::npos) ExpandXCodes(s);
    if (lineEnd) {
        s += "\r\n";
        Cut(s);
    }
    if (!Session.localMode)
        for (char c : s) SendChar(static_cast<uint8_t>(c));
    // Removed after sending, so the caller still hears it.
    if (Session.quietLocal) std::erase(s, '\a');
    screen::AnsiWriteStr(s);
}

// Each `length`-character code that begins with `marker` and that `isCode`
// accepts becomes its `replacement` (nothing when ANSI is off); any other
// marker stays as it is. The result is cut to MaxText.
template <class IsCode, class Replacement>
void ExpandCodes(std::string& text, char marker, size_t length, IsCode isCode, Replacement replacement) {
    std::string out;
    size_t i = 0;
    for (size_t m; (m = text.find(marker, i)) != std::string::npos;) {
        const std::string_view code = std::string_view(text).substr(m, length);
        if (code.size() < length || !isCode(code)) {
            // The scan resumes right after a refused marker, so in ||07 the second bar still
            // starts a code.
            out.append(text, i, m + 1 - i);
            i = m + 1;
            continue;
        }
        out.append(text, i, m - i);
        if (Session.ansiOn) out += replacement(code);
        i = m + length;
    }
    out.append(text, i);
    Cut(out);
    text = std::move(out);
}

}  // namespace

// The switches are copied before the body overwrites them, so nested scopes unwind to the outer
// scope's values.
ScopedExpansions::ScopedExpansions(bool pipeCodes, bool macros, bool xCodes)
    : pipeCodes_(Session.pipeCodes), macros_(Session.macrosOn), xCodes_(Session.xCodesOn) {
    Session.pipeCodes = pipeCodes;
    Session.macrosOn = macros;
    Session.xCodesOn = xCodes;
}

ScopedExpansions::~ScopedExpansions() {
    Session.pipeCodes = pipeCodes_;
    Session.macrosOn = macros_;
    Session.xCodesOn = xCodes_;
}

// Writes to the local console directly: WriteLine would find the carrier gone and call this again
// without end.
void CarrierLost() {
    WriteLocalLine("No carrier..., Exiting with error level 99.");
    pc::Halt(99);
}

// Leaves off the final m so that a background can follow; callers add it. 14 gives ESC[0;1;33.
std::string AnsiForeground(uint8_t attribute) {
    std::string s{Esc, '['};
    unsigned a = attribute;
    if (a >= 128) {
        s += "5;";
        a -= 128;
    } else {
        s += "0;";
    }
    if (a >= 8) {
        s += "1;";
        a -= 8;
    }
    s += '3';
    s += MapDigit(a);
    return s;
}

std::string AnsiBackground(uint8_t colour, bool continued) {
    return (continued ? std::string(";4") : std::string{Esc} + "[4") + MapDigit(colour);
}

void ExpandPipeCodes(std::string& text) {
    ExpandCodes(text, '|', 3, [](std::string_view c) { return c[1] >= '0' && c[1] <= '5' && IsDigit(c[2]); },
                [](std::string_view c) { return PipeReplacement((c[1] - '0') * 10 + (c[2] - '0')); });
}

// The test ignores case, but XEntry gets the characters as typed: @x1E works like @X1E, while @X1e
// is accepted and gives nothing.
void ExpandXCodes(std::string& text) {
    using screen::UpCase;
    ExpandCodes(
        text, '@', 4,
        [](std::string_view c) { return UpCase(c[1]) == 'X' && IsDigit(c[2]) && IsHexDigitUpper(UpCase(c[3])); },
        [](std::string_view c) { return XEntry(c[2], c[3]); });
}

void WriteText(std::string_view text) { WriteExpanded(text, false); }

void WriteLine(std::string_view text) { WriteExpanded(text, true); }

void NewLine() { WriteText("\r\n"); }

// Does not look at localMode; callers test it first, since a local session has no port.
void SendChar(uint8_t c) {
    while (!CallerOutputReady()) GiveUpTimeSlice();
    CallerWriteChar(c);
}

void ClearScreen() {
    if (!Session.localMode)
        for (char c : clearScreenSequence) SendChar(static_cast<uint8_t>(c));
    pc::crt::ClrScr();
}

void GotoXY(uint8_t column, uint8_t row) {
    WriteText(std::string{Esc} + "[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void SaveCallerCursor() { WriteText(std::string{Esc} + "[s"); }

void RestoreCallerCursor() { WriteText(std::string{Esc} + "[u"); }

void SetColour(uint8_t foreground, uint8_t background) {
    if (Session.ansiOn) WriteText(AnsiForeground(foreground) + AnsiBackground(background, true) + "m");
}

}  // namespace session
