// The PC's character set, code page 437, as Unicode. Video memory holds
// CP437 bytes; they become Unicode only where they are drawn on the
// sysop's terminal, and Unicode typed there becomes CP437 again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace host {

// The glyph each byte shows on the PC's screen. The control range shows
// its graphics (smileys, arrows), 0 shows blank and 255 is a no-break space.
extern const std::array<char32_t, 256> Cp437;

// The byte that shows this character, if CP437 has it (the control-range
// graphics are not offered: typed, they would be control characters).
std::optional<uint8_t> UnicodeToCp437(char32_t c);

void AppendUtf8(std::string& out, char32_t c);

}  // namespace host
