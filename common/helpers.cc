/*
 * Text helpers that return a changed copy or edit the caller's string in place, thin wrappers over
 * the platform layer for file existence and cursor visibility, and the full number parser.
 * ParseInt32 and ParseNumber in the header fall back on that parser when their inline plain-digit
 * path rejects a text, so signs, "$" and ten or more digits are decided here.
 */
#include "common/helpers.h"

#include "platform/cursor.h"
#include "platform/fs.h"

namespace common {

bool FileExists(const std::string& name) {
  return platform::Exists(name);
}

char UpperCaseAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperCaseAscii(c);
  return out;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Without the cast, a signed char would hold these bytes as negative numbers and no case from
    // 128 up would match.
    switch (static_cast<unsigned char>(c)) {
      case 134:
        c = static_cast<char>(143);
        break;
      case 132:
        c = static_cast<char>(142);
        break;
      case 148:
        c = static_cast<char>(153);
        break;
      default:
        c = UpperCaseAscii(c);
    }
  }
  return out;
}

std::string Trim(std::string_view text) {
  return std::string(TrimView(text));
}

void PadRight(std::string& text, char fill, size_t width) {
  if (text.size() < width) text.append(width - text.size(), fill);
}

void PadLeft(std::string& text, char fill, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), fill);
}

void SplitToken(std::string& token, std::string& text,
                std::string_view delimiters) {
  size_t end = text.find_first_of(delimiters);
  // With no delimiter left, the whole rest is the token. "a" and "a " both leave text empty, so a
  // caller cannot tell them apart afterwards.
  if (end == std::string::npos) {
    token = text;
    text.clear();
  } else {
    token = text.substr(0, end);
    text.erase(0, end + 1);
  }
}

void HideCursor() {
  platform::SetCursorVisible(false);
}
void ShowCursor() {
  platform::SetCursorVisible(true);
}

bool ParseInt32InFull(std::string_view text, int32_t* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i >= text.size()) return false;
  // The negative range reaches one further, so -2147483648 is accepted and 2147483648 is not.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * (hex ? 16 : 10) + digit;
    // Testing after every digit keeps magnitude small enough that the next multiplication cannot
    // overflow 64 bits, however long the text; *value is still untouched here.
    if (magnitude > limit) return false;
  }
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace common
