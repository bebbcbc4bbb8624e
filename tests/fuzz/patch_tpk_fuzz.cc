// Fuzz target: patching the terminal program's CONFIG.TPK and TPK.DIR,
// whatever they hold.
//
// Input: a flags byte (bit 0: update CONFIG.TPK, bit 1: no CONFIG.TPK at
// all), BBSCall up to a 0xFF byte, CONFIG.TPK up to a 0xFE byte, then
// TPK.DIR.
//
// Properties:
//  - the backups hold the previous files byte for byte; without the update
//    CONFIG.TPK is left as it was and no backup is made;
//  - the new CONFIG.TPK holds every line of the old one that is not an
//    EXCLUDE line, whole and in order, and at least one "BR EXCLUDE C "
//    line; a missing CONFIG.TPK is created with the two lines it gets;
//  - the new TPK.DIR holds the old lines whose first word is neither
//    "capstamp" nor "getlist", in order, then the two new entries; patching
//    it again changes nothing;
//  - in both files, the bytes from the first Ctrl-Z of the old file on
//    follow the patched part unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/helpers.h"
#include "installer/console.h"
#include "installer/settings.h"
#include "installer/tpk_patch.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

void Quiet(std::string_view) {}

// The lines of a text file by the platform's rules, whole.
std::vector<std::string> Lines(const std::string& data) {
  std::vector<std::string> lines;
  const std::string text = data.substr(0, data.find('\x1a'));
  size_t i = 0;
  while (i < text.size()) {
    std::string line;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n')
      line += text[i++];
    if (i < text.size()) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
    }
    lines.push_back(line);
  }
  return lines;
}

// Lines written with CR LF.
std::vector<std::string> Written(const std::string& data) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find("\r\n", start);
    FUZZ_CHECK(end != std::string::npos, "written file without a final CR LF");
    lines.push_back(data.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Word n (from 0) of the line's first 255 characters, split at each blank
// or tab.
std::string Word(const std::string& line, int n) {
  std::string rest = line.substr(0, 255);
  for (int i = 0;; ++i) {
    size_t cut = rest.find_first_of(" \t");
    std::string word = rest.substr(0, cut);
    if (i == n) return word;
    if (cut == std::string::npos) return "";
    rest = rest.substr(cut + 1);
  }
}

// The old file's bytes from its first Ctrl-Z on.
std::string AfterEnd(const std::string& data) {
  size_t z = data.find('\x1a');
  return z == std::string::npos ? std::string() : data.substr(z);
}

// The patched part of a new file: what stands before the old file's bytes
// from its Ctrl-Z on, which must end it.
std::string Patched(const std::string& now, const std::string& old) {
  const std::string tail = AfterEnd(old);
  FUZZ_CHECK(now.size() >= tail.size() &&
                 now.compare(now.size() - tail.size(), tail.size(), tail) == 0,
             "the bytes after the Ctrl-Z were not kept");
  return now.substr(0, now.size() - tail.size());
}

bool IsExcludeLine(const std::string& line) {
  return common::UpperCaseAscii(Word(line, 0)).rfind("BR", 0) == 0 &&
         common::UpperCaseAscii(Word(line, 1)) == "EXCLUDE";
}

std::vector<std::string> Without(const std::vector<std::string>& lines,
                                 bool (*drop)(const std::string&)) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (!drop(l)) out.push_back(l);
  return out;
}

struct Once {
  Once() {
    if (::chdir(fuzz::ScratchDir().c_str()) != 0) std::abort();
    installer::BindConsoleWriter(Quiet);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Once once;
  using installer::settings;
  fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  installer::SetDefaults();
  // A call sign holds no line end or Ctrl-Z (no settings file can hold
  // one); anything else goes.
  std::string call;
  for (char c : in.Until('\xFF'))
    if (c != '\r' && c != '\n' && c != '\x1a') call += c;
  settings.BBSCall = call;
  settings.UpdateConfigTpk = flags & 1;
  const bool config_exists = !(flags & 2);
  const std::string config = in.Until('\xFE');
  const std::string dir = in.Rest();
  for (const char* name : {"CONFIG.TPK", "CONFIG.BAK", "TPK.DIR", "TPKDIR.BAK"})
    ::unlink(name);
  if (config_exists) fuzz::WriteBytes("CONFIG.TPK", config);
  fuzz::WriteBytes("TPK.DIR", dir);

  installer::PatchConfigTpk();
  if (!config_exists) {
    if (settings.UpdateConfigTpk) {
      const std::string call = settings.BBSCall.str();
      FUZZ_CHECK(
          fuzz::ReadBytes("CONFIG.TPK") ==
              "BR EXCLUDE C " + call + "\r\nBR " + call + " C " + call + "\r\n",
          "new CONFIG.TPK");
    } else {
      FUZZ_CHECK(::access("CONFIG.TPK", F_OK) != 0, "CONFIG.TPK made");
    }
  } else if (!settings.UpdateConfigTpk) {
    FUZZ_CHECK(fuzz::ReadBytes("CONFIG.TPK") == config, "CONFIG.TPK changed");
    FUZZ_CHECK(::access("CONFIG.BAK", F_OK) != 0, "backup made");
  } else {
    FUZZ_CHECK(fuzz::ReadBytes("CONFIG.BAK") == config, "CONFIG.BAK differs");
    const std::vector<std::string> now =
        Written(Patched(fuzz::ReadBytes("CONFIG.TPK"), config));
    FUZZ_CHECK(
        Without(now, IsExcludeLine) == Without(Lines(config), IsExcludeLine),
        "a line of CONFIG.TPK lost or changed");
    bool has_exclude = false;
    for (const std::string& l : now)
      has_exclude |= l.rfind("BR EXCLUDE C ", 0) == 0;
    FUZZ_CHECK(has_exclude, "no EXCLUDE line");
  }

  installer::PatchTpkDir();
  FUZZ_CHECK(fuzz::ReadBytes("TPKDIR.BAK") == dir, "TPKDIR.BAK differs");
  std::vector<std::string> expected =
      Without(Lines(dir), [](const std::string& l) {
        const std::string w = Word(l, 0);
        return w == "capstamp" || w == "getlist";
      });
  expected.emplace_back(installer::kCapstampEntry);
  expected.emplace_back(installer::kGetlistEntry);
  const std::string first = fuzz::ReadBytes("TPK.DIR");
  const std::vector<std::string> written = Written(Patched(first, dir));
  FUZZ_CHECK(written == expected, "TPK.DIR: %zu lines, expected %zu",
             written.size(), expected.size());
  installer::PatchTpkDir();
  FUZZ_CHECK(fuzz::ReadBytes("TPK.DIR") == first,
             "second patch changed TPK.DIR");
  return 0;
}
