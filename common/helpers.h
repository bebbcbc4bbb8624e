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

// Removes blanks and tabs at both ends (no other byte is a blank: a CP437
// byte from 128 up, 255 too, stays). TrimView gives the part of text
// itself, Trim a copy of it.
inline std::string_view TrimView(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string_view(text.data() + begin, end - begin);
}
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
// ParseInt32InFull is the whole rule, for any text; the other two read
// plain digits themselves, inline (every list line has three numbers).
bool ParseInt32InFull(std::string_view text, int32_t* value);

// Up to nine plain digits, which always fit; false for any other text.
inline bool ParsePlainDigits(const char* text, size_t size, int32_t* value) {
  if (size == 0 || size > 9) return false;
  uint32_t v = 0;
  for (size_t k = 0; k < size; ++k) {
    const unsigned digit = static_cast<unsigned char>(text[k]) - '0';
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

inline bool ParseInt32(std::string_view text, int32_t* value) {
  return ParsePlainDigits(text.data(), text.size(), value) ||
         ParseInt32InFull(text, value);
}

inline bool ParseNumber(std::string_view text, int32_t* value) {
  // Plain digits between blanks first, as in nearly every list line.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return ParsePlainDigits(text.data() + begin, end - begin, value) ||
         ParseInt32InFull(TrimView(text), value);
}

}  // namespace common

#endif  // COMMON_HELPERS_H_
