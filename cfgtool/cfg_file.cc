// The configuration-file reader.
//
// After cleaning (comments, and blanks and tabs outside double quotes,
// removed) the file is one stream of assignments "keyword = value"; the
// reader pulls text from it line by line as it needs more ("fetch"), so an
// assignment may be spread over lines and several may share a line.

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "cfgtool/cfgtool.h"
#include "cfgtool/registry.h"
#include "common/helpers.h"
#include "platform/fs.h"
#include "platform/text_file.h"

namespace cfgtool {
namespace {

constexpr size_t kLineMax = 255;

struct Reader {
  platform::TextIn file;
  bool io_error = false;
  // Wider than the 16 bits a DOS line counter had, so that the line number
  // in a message stays right in a file of any length.
  uint32_t line_number = 0;
  std::string pending;  // the cleaned rest of the current line
  int16_t result = 0;
};

// Blanks, tabs and comments go, except inside a quoted text.
std::string CleanLine(std::string_view line) {
  std::string out;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '#') break;
      if (c == ' ' || c == '\t') continue;
    }
    out.push_back(c);
  }
  return out;
}

// Makes sure some text is pending, reading lines as needed. False at the
// end of the file (or after a read failure, which io_error records).
bool Fetch(Reader& r) {
  while (r.pending.empty() && !r.io_error && !platform::TextAtEnd(r.file)) {
    std::string line;
    if (platform::ReadTextLine(r.file, &line, kLineMax) != 0) {
      r.io_error = true;
      break;
    }
    ++r.line_number;
    r.pending = CleanLine(line);
  }
  if (r.file.pending_error != 0) r.io_error = true;
  return !r.pending.empty() && !r.io_error;
}

// Records an error; the file-located codes name the file and the line.
void Fail(Reader& r, int16_t code) {
  r.result = code;
  if (code != -4 && code != -7) {
    CfgErrArg1 = CfgConfigFile.str();
    CfgErrArg2 = std::to_string(r.line_number);
  }
}

bool StartsWith(const std::string& text, char c) {
  return !text.empty() && text[0] == c;
}

// A quoted text whose opening quote is already removed: takes it and its
// closing quote off the pending text.
bool ReadQuotedRest(Reader& r, uint8_t max_len, std::string* value) {
  size_t close = r.pending.find('"');
  if (close == std::string::npos) {
    Fail(r, -9);
    return false;
  }
  if (close > max_len) {
    Fail(r, -10);
    CfgErrArg3 = std::to_string(max_len);
    return false;
  }
  value->assign(r.pending, 0, close);
  r.pending.erase(0, close + 1);
  return true;
}

void ReadBool(Reader& r, const RegistryEntry& entry) {
  std::string value = common::UpperCaseAscii(r.pending);
  r.pending.clear();
  bool* target = std::get<bool*>(entry.target);
  if (value == "YES" || value == "TRUE") {
    *target = true;
  } else if (value == "NO" || value == "FALSE") {
    *target = false;
  } else {
    Fail(r, -20);
  }
}

void ReadString(Reader& r, const RegistryEntry& entry) {
  if (!StartsWith(r.pending, '"')) return Fail(r, -8);
  r.pending.erase(0, 1);
  std::string value;
  if (!ReadQuotedRest(r, entry.max_len, &value)) return;
  *std::get<ShortString*>(entry.target) = value;
}

void ReadArray(Reader& r, const RegistryEntry& entry) {
  ShortString* elements = std::get<ShortString*>(entry.target);
  if (!StartsWith(r.pending, '(')) return Fail(r, -11);
  r.pending.erase(0, 1);
  if (!Fetch(r)) return Fail(r, -7);
  uint32_t count = 0;
  bool after_comma = false;
  for (;;) {
    if (!after_comma && StartsWith(r.pending, ')')) {
      r.pending.erase(0, 1);
      *entry.count = static_cast<uint16_t>(count);
      return;
    }
    if (!StartsWith(r.pending, '"')) return Fail(r, -8);
    ++count;
    if (count > entry.capacity) {
      Fail(r, -3);
      CfgErrArg3 = std::to_string(entry.capacity);
      return;
    }
    r.pending.erase(0, 1);
    std::string value;
    if (!ReadQuotedRest(r, entry.max_len, &value)) return;
    elements[count - 1] = value;
    if (!Fetch(r)) return Fail(r, -7);
    if (StartsWith(r.pending, ',')) {
      r.pending.erase(0, 1);
      if (!Fetch(r)) return Fail(r, -7);
      after_comma = true;
    } else if (StartsWith(r.pending, ')')) {
      after_comma = false;
    } else {
      return Fail(r, -12);
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 0X form of ByteVar and WordVar: the digits after the last X, as a
// 16-bit number. A non-zero digit above the last four would not fit in
// the 16 bits; it is out of range.
bool ReadHex(Reader& r, std::string* value) {
  std::string_view digits(*value);
  digits.remove_prefix(value->rfind('X') + 1);
  uint32_t sum = 0;
  bool too_large = false;
  uint32_t weight = 1;
  for (size_t i = digits.size(); i-- > 0;) {
    int digit = HexDigit(digits[i]);
    if (digit < 0) {
      Fail(r, -15);
      return false;
    }
    if (weight <= 0x1000) {
      sum += static_cast<uint32_t>(digit) * weight;
      weight *= 16;
    } else if (digit != 0) {
      too_large = true;
    }
  }
  if (too_large) {
    Fail(r, -14);
    return false;
  }
  *value = std::to_string(sum);
  return true;
}

void ReadNumber(Reader& r, const RegistryEntry& entry) {
  std::string value = common::UpperCaseAscii(r.pending);
  r.pending.clear();
  const uint8_t kind = entry.kind;
  if ((kind == ByteVar || kind == WordVar) && value.starts_with("0X")) {
    if (!ReadHex(r, &value)) return;
  }
  bool point = false;
  for (size_t i = 0; i < value.size(); ++i) {
    char& c = value[i];
    if (c == ',') c = '.';
    if (c >= '0' && c <= '9') continue;
    if ((c == '+' || c == '-') && i == 0) continue;
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    return Fail(r, -13);
  }
  std::string_view unsigned_part(value);
  if (StartsWith(value, '+') || StartsWith(value, '-')) {
    unsigned_part.remove_prefix(1);
  }
  if (unsigned_part.size() > 10 ||
      (unsigned_part.size() == 10 && unsigned_part > "2147483647")) {
    return Fail(r, -14);
  }
  if (unsigned_part.find_first_of("0123456789") == std::string_view::npos) {
    return Fail(r, -13);  // a lone sign or point
  }
  if (kind == RealVar) {
    // from_chars, unlike the file's syntax, takes no leading "+".
    std::string text = value[0] == '+' ? value.substr(1) : value;
    double real = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(),
                                     real, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size()) {
      return Fail(r, -13);
    }
    *std::get<double*>(entry.target) = real;
    return;
  }
  if (point) return Fail(r, -13);
  int64_t number = 0;
  for (char c : unsigned_part) number = number * 10 + (c - '0');
  if (value[0] == '-') number = -number;
  switch (kind) {
    case ByteVar:
      if (number < 0 || number > 255) return Fail(r, -14);
      *std::get<uint8_t*>(entry.target) = static_cast<uint8_t>(number);
      break;
    case WordVar:
      if (number < 0 || number > 65535) return Fail(r, -14);
      *std::get<uint16_t*>(entry.target) = static_cast<uint16_t>(number);
      break;
    case ShortIntVar:
      if (number < -128 || number > 127) return Fail(r, -14);
      *std::get<int8_t*>(entry.target) = static_cast<int8_t>(number);
      break;
    case IntegerVar:
      if (number < -32768 || number > 32767) return Fail(r, -14);
      *std::get<int16_t*>(entry.target) = static_cast<int16_t>(number);
      break;
    case LongIntVar:
      *std::get<int32_t*>(entry.target) = static_cast<int32_t>(number);
      break;
  }
}

void ReadValue(Reader& r, const RegistryEntry& entry) {
  switch (entry.kind) {
    case BoolVar:
      return ReadBool(r, entry);
    case StringVar:
      return ReadString(r, entry);
    case ArrayVar:
      return ReadArray(r, entry);
    default:
      return ReadNumber(r, entry);
  }
}

void ReadAssignments(Reader& r) {
  while (r.result == 0 && !r.io_error &&
         (!r.pending.empty() || !platform::TextAtEnd(r.file))) {
    if (!Fetch(r)) break;  // only blank or comment lines were left
    size_t end = r.pending.find('=');
    if (end == std::string::npos) end = r.pending.size();
    std::string keyword = common::UpperCaseAscii(
        std::string_view(r.pending).substr(0, end < kNameMax ? end : kNameMax));
    r.pending.erase(0, end);
    const RegistryEntry* found = FindEntry(VarRegistry(), keyword);
    if (found == nullptr) {
      Fail(r, -5);
      CfgErrArg3 = keyword;
      break;
    }
    const RegistryEntry& entry = *found;
    if (!Fetch(r)) {
      Fail(r, -7);
      break;
    }
    if (!StartsWith(r.pending, '=')) {
      Fail(r, -6);
      break;
    }
    r.pending.erase(0, 1);
    if (!Fetch(r)) {
      Fail(r, -7);
      break;
    }
    ReadValue(r, entry);
  }
}

}  // namespace

int16_t CfgReadFile(std::string_view file_name) {
  CfgConfigFile = file_name;
  // The name is looked up and opened whole: a path longer than the 79
  // characters the file-name field holds is usual here, and cutting it
  // would read some other file or none.
  const std::string path(file_name);
  if (!platform::Exists(path)) {
    CfgStatus = -1;
    CfgErrArg1 = CfgConfigFile.str();
    return -1;
  }
  std::array<char, 4096> buffer;
  Reader r;
  if (platform::OpenTextIn(r.file, path, buffer) != 0) {
    r.io_error = true;
  } else {
    ReadAssignments(r);
    if (r.file.pending_error != 0) r.io_error = true;
    if (platform::CloseTextIn(r.file) != 0) r.io_error = true;
  }
  ReleaseEntries(VarRegistry());
  if (r.io_error) Fail(r, -4);
  return r.result;
}

int16_t CfgReadText(std::string_view file_name, std::string_view text) {
  CfgConfigFile = file_name;
  std::string bytes(text);
  Reader r;
  platform::OpenTextInMemory(r.file, bytes);
  ReadAssignments(r);
  if (r.file.pending_error != 0) r.io_error = true;
  platform::CloseTextIn(r.file);
  ReleaseEntries(VarRegistry());
  if (r.io_error) Fail(r, -4);
  return r.result;
}

}  // namespace cfgtool
