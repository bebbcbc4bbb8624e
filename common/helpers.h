// Text, file and cursor helpers shared by both programs. Texts are bytes
// of code page 437.
#ifndef COMMON_HELPERS_H_
#define COMMON_HELPERS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// True when the name exists, whatever kind of entry it is (a directory
// too).
bool FileExists(const std::string& name);

// Upper case: a to z, and the Swedish letters of code page 437 (å 134 ->
// Å 143, ä 132 -> Ä 142, ö 148 -> Ö 153); every other byte unchanged.
std::string UpperCase(std::string_view text);
// Upper case of the ASCII letters a to z only.
std::string UpperCaseAscii(std::string_view text);
char UpperCaseAscii(char c);

// Removes blanks and tabs at both ends.
std::string Trim(std::string_view text);

// Appends (PadRight) or prepends (PadLeft) fill until the text is at least
// width long; a longer text is left as it is, never cut.
void PadRight(std::string& text, char fill, size_t width);
void PadLeft(std::string& text, char fill, size_t width);

// Takes the characters of text up to the first delimiter as the token and
// removes them and that one delimiter from text.
void SplitToken(std::string& token, std::string& text,
                std::string_view delimiters);

// Cursor of the program's console.
void HideCursor();
void ShowCursor();

// The number rule shared by list lines, header fields and switches: an
// optional "+" or "-", then decimal digits or "$" and hexadecimal digits,
// nothing else, with a value in the 32-bit signed range. ParseInt32 reads
// the text as it stands; ParseNumber trims blanks and tabs first.
bool ParseInt32(std::string_view text, int32_t* value);
bool ParseNumber(std::string_view text, int32_t* value);

}  // namespace common

#endif  // COMMON_HELPERS_H_
