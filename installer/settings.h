// The installer's settings: one set for the whole run, shared by the
// settings load, the forms, template expansion and the TPK patching.
//
// A text setting is a ShortString with its maximum; a list setting is 50
// elements of a fixed maximum length plus the count of elements in use
// (elements above the count are ignored). SetDefaults puts every setting
// back to its built-in default.
#ifndef INSTALLER_SETTINGS_H_
#define INSTALLER_SETTINGS_H_

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/short_string.h"

namespace installer {

using common::ShortString;

inline constexpr uint16_t kListCapacity = 50;
inline constexpr int kHelpTexts = 20;

inline constexpr std::string_view kDefaultListDir = "C:\\TPK\\LISTS\\";
inline constexpr std::string_view kDefaultListFile =
    "C:\\TPK\\CAPTURE\\MAIL.BBS";
// The converter's own column layout of a list line (79 characters).
inline constexpr std::string_view kDefaultListFormat =
    "NNNNNN P   IIIII TTTTTT BBBBBB FFFFFF MMDD      "
    "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS";

// A list: element(1) to element(count) are in use. The elements lie one
// after the other, so element(1)'s address is what the configuration
// toolkit registers.
struct ListSetting {
  explicit ListSetting(size_t element_len)
      : elements(kListCapacity, ShortString(element_len)) {}
  ShortString& element(int n) { return elements[n - 1]; }
  const ShortString& element(int n) const { return elements[n - 1]; }
  // Every element empty, count 0.
  void Clear();

  std::vector<ShortString> elements;
  uint16_t count = 0;
};

struct Settings {
  ShortString MyCall{255};
  ShortString BBSCall{255};
  ShortString ListDir{255};
  ShortString ListFile{255};
  ListSetting Receive{20};
  ListSetting Exclude{20};
  ListSetting RXSubject{35};
  ListSetting ExclSubj{35};
  ListSetting RxTo{20};
  ListSetting RxFrom{20};
  ListSetting RxToBBS{20};
  bool SaveExcludes = true;
  bool AutoFwdExcludes = true;
  ShortString ListFormat{255};
  bool ExcludeOwn = true;
  bool Rescan = false;
  bool RescanAll = false;
  bool Convert = true;
  bool DefaultConfig = true;
  bool Verbose = false;
  ShortString ConPath{255};
  ShortString BBSPrompt{255};
  uint8_t Silent = 0;
  ShortString EscChar{1};
  bool UpdateConfigTpk = false;
  std::array<ShortString, kHelpTexts> help_texts;  // HelpText 1 to 20

  ShortString& HelpText(int n) { return help_texts[n - 1]; }
};

// The settings of this run.
extern Settings settings;

// Every setting to its built-in default; the help texts emptied.
void SetDefaults();

}  // namespace installer

#endif  // INSTALLER_SETTINGS_H_
