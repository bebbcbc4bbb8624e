// The command-line switch parser.
//
// A switch is the switch character at the start of a word (at the start of
// the text or after a blank) followed by a group of letters. The switch
// character is also the path separator on this system, so inside a word it
// is an ordinary character: /L/home/me/cap.txt is the switch L with the
// parameter /home/me/cap.txt, in the lenient pass as in the strict one. For
// the same reason a parameter that begins with the switch character must
// follow its letter directly; after blanks it is the next switch.

#include <string>

#include "cfgtool/cfgtool.h"
#include "cfgtool/registry.h"
#include "common/helpers.h"

namespace cfgtool {
namespace {

constexpr char kBlank = ' ';

bool StartsWord(const std::string& text, size_t pos) {
  return pos == 0 || text[pos - 1] == kBlank;
}

// The next switch character at or after pos that starts a word, or npos.
size_t FindSwitch(const std::string& text, size_t pos) {
  for (;;) {
    pos = text.find(CfgSwitchChar, pos);
    if (pos == std::string::npos || StartsWord(text, pos)) return pos;
    ++pos;
  }
}

// Takes the parameter at pos out of the text: the blanks before it, then
// everything up to the next blank or the end. A switch character after
// blanks starts the next switch, so the parameter is then empty and the
// blanks stay.
std::string TakeParameter(std::string& text, size_t pos) {
  size_t start = pos;
  while (start < text.size() && text[start] == kBlank) ++start;
  if (start > pos && start < text.size() && text[start] == CfgSwitchChar) {
    return {};
  }
  size_t end = text.find(kBlank, start);
  if (end == std::string::npos) end = text.size();
  std::string parameter = text.substr(start, end - start);
  text.erase(pos, end - pos);
  for (char& c : parameter) {
    if (c == kArgumentBlank) c = kBlank;
  }
  return parameter;
}

void ApplyString(const RegistryEntry& entry, std::string& text, size_t pos) {
  std::string parameter = TakeParameter(text, pos);
  *std::get<ShortString*>(entry.target) =
      std::string_view(parameter).substr(0, entry.max_len);
  if (parameter.size() > entry.max_len) {
    CfgStatus = -19;
    CfgErrArg2 = std::to_string(entry.max_len);
  } else if (parameter.empty()) {
    CfgStatus = -18;
  }
}

void ApplyByte(const RegistryEntry& entry, std::string& text, size_t pos) {
  std::string parameter = TakeParameter(text, pos);
  int32_t value = 0;
  if (!common::ParseNumber(parameter, &value) || value < 0 || value > 255) {
    CfgStatus = -21;
    CfgErrArg2 = "0-255";
    return;
  }
  *std::get<uint8_t*>(entry.target) = static_cast<uint8_t>(value);
}

}  // namespace

int16_t CfgParseCmdLine(std::string& cmd_line) {
  std::string& text = cmd_line;
  size_t pos = 0;
  bool stopped = false;
  while (!stopped && pos < text.size()) {
    pos = FindSwitch(text, pos);
    if (pos == std::string::npos) break;
    if (pos > 0 && text[pos - 1] == kBlank) text.erase(--pos, 1);
    text.erase(pos, 1);
    while (pos < text.size() && text[pos] != kBlank) {
      char letter = text[pos];
      if (!CfgCaseSensitive) letter = common::UpperCaseAscii(letter);
      CfgErrArg1 = std::string(1, letter);
      const RegistryEntry* found =
          FindEntry(SwitchRegistry(), std::string_view(&letter, 1));
      if (found == nullptr) {
        if (CfgStrictSwitches) {
          CfgStatus = -17;
          stopped = true;
          break;
        }
        // Left for a later pass, as a switch of its own; the rest of the
        // group is not looked at.
        text.insert(pos, {kBlank, CfgSwitchChar});
        pos += 3;
        break;
      }
      // A copy: a procedure called below may register switches.
      const RegistryEntry entry = *found;
      text.erase(pos, 1);
      switch (entry.kind) {
        case BoolVar:
          *std::get<bool*>(entry.target) = true;
          break;
        case Func:
          std::get<void (*)()>(entry.target)();
          break;
        case StringVar:
          ApplyString(entry, text, pos);
          break;
        case ByteVar:
          ApplyByte(entry, text, pos);
          break;
      }
    }
  }
  text = common::Trim(text);
  ReleaseEntries(SwitchRegistry());
  return CfgStatus;
}

std::string CfgCommandLineText(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    size_t start = text.size();
    text += arg;
    for (size_t i = start; i < text.size(); ++i) {
      if (text[i] == kBlank) text[i] = kArgumentBlank;
    }
    text += kBlank;
  }
  return text;
}

}  // namespace cfgtool
