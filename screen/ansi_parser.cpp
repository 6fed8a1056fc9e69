#include "screen/ansi_parser.h"

#include <algorithm>

namespace screen {
namespace {

constexpr uint8_t Esc = 0x1B, Lf = 0x0A, Ff = 0x0C, Bel = 0x07;

// Bit c set for each character below 20h that Ground acts on itself; every
// other character is printed, so Ground can hand over whole runs at once.
constexpr uint32_t GroundControls = (1u << Esc) | (1u << Lf) | (1u << Ff) | (1u << Bel);

constexpr bool IsGroundControl(uint8_t c) { return c < 0x20 && ((GroundControls >> c) & 1u); }

// Slot values as the final character finds them: an empty slot counts as 1
// and is marked defaulted. Five digits can exceed 16 bits; such a value is
// held at 32767, which no screen reaches.
void EvaluateParams(AnsiParser& p) {
    for (uint8_t i = 0; i < AnsiMaxParams; ++i) {
        const AnsiParamText& t = p.paramText[i];
        if (t.length == 0) {
            p.paramValue[i] = 1;
            p.paramDefaulted[i] = true;
            continue;
        }
        int32_t v = 0;
        for (uint8_t k = 0; k < t.length; ++k) v = v * 10 + (t.digits[k] - '0');
        p.paramValue[i] = static_cast<int16_t>(std::min<int32_t>(v, INT16_MAX));
        p.paramDefaulted[i] = false;
    }
}

// ESC in Ground: a sequence starts; the ESC itself is never kept.
void BeginSequence(AnsiParser& p) {
    p.state = Escape;
    p.pendingCount = 0;
}

// Hand the sequence to the executor after the parser has been reset.
void Abandon(AnsiParser& p, AnsiExecutor& x) {
    const AnsiParser sequence = p;
    ResetParser(p);
    x.ShowAbandoned(sequence);
}

void Finish(AnsiParser& p, uint8_t final, AnsiExecutor& x) {
    EvaluateParams(p);
    const AnsiParser sequence = p;
    ResetParser(p);
    x.Execute(final, sequence);
}

// One character after ESC, until the sequence ends one way or the other.
void TakeSequenceChar(AnsiParser& p, uint8_t c, AnsiExecutor& x) {
    if (p.pendingCount < AnsiPendingSize) p.pending[p.pendingCount++] = c;
    if (p.state == Escape) {
        if (c == '[')
            p.state = Bracket;
        else
            Abandon(p, x);
        return;
    }
    if (c >= '0' && c <= '9') {
        AnsiParamText& t = p.paramText[p.paramCount - 1];
        if (t.length < AnsiParamDigits) t.digits[t.length++] = static_cast<char>(c);
        p.state = Digits;
        return;
    }
    if (c == '=' || c == '?') return;  // private-mode marks: ignored
    if (c == ';') {
        if (p.state == Separator || ++p.paramCount > AnsiMaxParams)
            Abandon(p, x);
        else
            p.state = Separator;
        return;
    }
    Finish(p, c, x);
}

// A Ground character the parser acts on.
void TakeGroundControl(AnsiParser& p, uint8_t c, AnsiExecutor& x) {
    switch (c) {
    case Esc: BeginSequence(p); break;
    case Lf: x.LineFeed(); break;
    case Ff: x.FormFeed(); break;
    default: x.Bell(); break;
    }
}

}  // namespace

void ResetParser(AnsiParser& p) {
    p.state = Ground;
    p.pendingCount = 0;
    p.paramCount = 1;
    for (uint8_t i = 0; i < AnsiMaxParams; ++i) {
        p.paramText[i].length = 0;
        p.paramDefaulted[i] = false;
    }
}

void PushAnsi(AnsiParser& p, std::string_view bytes, AnsiExecutor& x) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        if (p.state != Ground) {
            TakeSequenceChar(p, s[i++], x);
            continue;
        }
        // In Ground nothing is pending, so plain text goes out as one run.
        size_t end = i;
        while (end < n && !IsGroundControl(s[end])) ++end;
        if (end > i) {
            x.PrintText(bytes.substr(i, end - i));
            i = end;
            continue;
        }
        TakeGroundControl(p, s[i++], x);
    }
}

}  // namespace screen
