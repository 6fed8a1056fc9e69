// Everything the caller is shown: colour codes expanded, sent over the
// caller's line byte by byte and rendered on the local console alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace session {

inline constexpr char Esc = 27;
inline constexpr std::string_view ColourMap = "04261537";
inline constexpr size_t MaxText = 255;

// The clear-screen sequence sent to the caller (at most 11 characters).
inline constexpr const char* DefaultClearScreen = "\x1b[2J\x1b[H";
extern std::string clearScreenSequence;

void WriteText(std::string_view text);
void WriteLine(std::string_view text);
void NewLine();
void SendChar(uint8_t c);
void ClearScreen();
void GotoXY(uint8_t column, uint8_t row);
void SaveCallerCursor();
void RestoreCallerCursor();
void SetColour(uint8_t foreground, uint8_t background);
std::string AnsiForeground(uint8_t attribute);
std::string AnsiBackground(uint8_t colour, bool continued);
void ExpandPipeCodes(std::string& text);
void ExpandXCodes(std::string& text);

// The three expansions (pipe codes, macros, @X codes) switched for a scope
// and put back after it: a caller's own text is shown as typed, or with
// its colour codes only.
class ScopedExpansions {
public:
    ScopedExpansions(bool pipeCodes, bool macros, bool xCodes);
    ~ScopedExpansions();
    ScopedExpansions(const ScopedExpansions&) = delete;
    ScopedExpansions& operator=(const ScopedExpansions&) = delete;

private:
    bool pipeCodes_, macros_, xCodes_;
};

// Lost carrier: the sysop's message on the local console and exit code 99.
[[noreturn]] void CarrierLost();

}  // namespace session
