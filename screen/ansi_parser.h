// The recognising half of the local ANSI screen: a state machine that takes
// bytes in chunks of any size and asks an executor to act. Its state lives
// between pushes, so a sequence split across two writes is one sequence.
// It knows nothing of the console; the executor knows nothing of states.
#pragma once

#include <cstdint>
#include <string_view>

namespace screen {

enum AnsiState : uint8_t { Ground = 0, Escape = 1, Bracket = 2, Separator = 3, Digits = 4 };

inline constexpr uint8_t AnsiPendingSize = 10;
inline constexpr uint8_t AnsiMaxParams = 5;
inline constexpr uint8_t AnsiParamDigits = 5;

// The digits of one parameter as received, length-prefixed.
struct AnsiParamText {
    uint8_t length = 0;
    char digits[AnsiParamDigits] = {};
};

struct AnsiParser {
    AnsiState state = Ground;
    // The sequence so far without its ESC, for showing it when abandoned.
    uint8_t pending[AnsiPendingSize] = {};
    uint8_t pendingCount = 0;
    // Slots 1..5 are indices 0..4.
    AnsiParamText paramText[AnsiMaxParams];
    int16_t paramValue[AnsiMaxParams] = {1, 1, 1, 1, 1};
    bool paramDefaulted[AnsiMaxParams] = {};
    uint8_t paramCount = 1;

    std::string_view Pending() const { return {reinterpret_cast<const char*>(pending), pendingCount}; }
};

// What the parser asks for. Each call gets the finished sequence after the
// parser itself is back in Ground, so an executor that never returns (the
// program ending inside a beep) leaves no half-read sequence behind.
class AnsiExecutor {
public:
    virtual ~AnsiExecutor() = default;
    // A run of Ground characters that mean nothing to the parser.
    virtual void PrintText(std::string_view text) = 0;
    // LF in Ground.
    virtual void LineFeed() = 0;
    // FF in Ground.
    virtual void FormFeed() = 0;
    // BEL in Ground.
    virtual void Bell() = 0;
    // A sequence broken off before its final character: show it as it came.
    virtual void ShowAbandoned(const AnsiParser& sequence) = 0;
    // A final character, with the parameters evaluated.
    virtual void Execute(uint8_t final, const AnsiParser& sequence) = 0;
};

// Back to Ground with no parameters; the executor's state is not touched.
void ResetParser(AnsiParser& p);

// Feed bytes through the state machine.
void PushAnsi(AnsiParser& p, std::string_view bytes, AnsiExecutor& x);

}  // namespace screen
