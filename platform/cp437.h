// Code page 437 and Unicode: the glyph each of the 256 characters shows on
// a PC text screen, and the way back for characters typed on a terminal.
#ifndef PLATFORM_CP437_H_
#define PLATFORM_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The glyph of a code page 437 character. Characters 1 to 31 and 127 give
// the PC's symbols (☺ ... ▼, ⌂); 0 and 255 show as a blank (U+0020,
// U+00A0).
char32_t Cp437ToUnicode(uint8_t c);

// The code page 437 character for a typed Unicode character: ASCII (0 to
// 127) as it is; above that, the character of the upper half (128 to 255)
// showing that glyph; -1 when code page 437 has none (the symbols of 1 to
// 31 and 127 are not typed characters and also give -1).
int UnicodeToCp437(char32_t u);

// Appends u as UTF-8.
void AppendUtf8(std::string& out, char32_t u);
// The glyphs of a code page 437 text as UTF-8.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace platform

#endif  // PLATFORM_CP437_H_
