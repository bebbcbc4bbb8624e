// Fuzz target: the command-line switch parser on any text, with the
// converter's switches, in the lenient first pass or the strict second.
//
// Input: one byte of flags (bit 0: lenient pass, bit 1: case-sensitive
// letters, bit 2: register only the switches of the first pass), then the
// command-line text.
//
// Properties beyond "no crash":
//  - the result is CfgStatus and one of 0, -17, -18, -19, -21;
//  - the strict pass never makes the text longer; the lenient pass makes it
//    longer by at most one character per switch character it held;
//  - a text without a switch character comes back only trimmed;
//  - no text setting holds more than its maximum;
//  - the switch registry is empty afterwards.
#include <cstdint>
#include <string>

#include "cfgtool/cfgtool.h"
#include "common/helpers.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using cfgtool::ShortString;

int help_calls = 0;
void Help() {
  ++help_calls;
}

struct Switches {
  ShortString config{79}, list_file{79}, list_dir{79}, bbs{20}, debug{79};
  bool rescan = false, all = false, no_convert = false, verbose = false;
  uint8_t silent = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cfgtool;
  fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  const std::string text = in.Rest();

  CfgInit();
  CfgStrictSwitches = !(flags & 1);
  CfgCaseSensitive = flags & 2;
  const bool first_pass_only = flags & 4;

  Switches s;
  help_calls = 0;
  CfgAddSwitch('?', Help, Func, 0);
  CfgAddSwitch('H', Help, Func, 0);
  CfgAddSwitch('C', &s.config, StringVar, 79);
  if (!first_pass_only) {
    CfgAddSwitch('L', &s.list_file, StringVar, 79);
    CfgAddSwitch('T', &s.list_dir, StringVar, 79);
    CfgAddSwitch('B', &s.bbs, StringVar, 20);
    CfgAddSwitch('D', &s.debug, StringVar, 79);
    CfgAddSwitch('R', &s.rescan, BoolVar, 0);
    CfgAddSwitch('A', &s.all, BoolVar, 0);
    CfgAddSwitch('N', &s.no_convert, BoolVar, 0);
    CfgAddSwitch('V', &s.verbose, BoolVar, 0);
    CfgAddSwitch('S', &s.silent, ByteVar, 0);
  }

  std::string cmd = text;
  const int16_t rc = CfgParseCmdLine(cmd);
  FUZZ_CHECK(rc == CfgStatus, "returned %d, CfgStatus %d", rc, CfgStatus);
  FUZZ_CHECK(rc == 0 || rc == -17 || rc == -18 || rc == -19 || rc == -21,
             "result %d", rc);

  size_t switch_chars = 0;
  for (char c : text) switch_chars += c == '/';
  if (CfgStrictSwitches) {
    FUZZ_CHECK(cmd.size() <= text.size(),
               "strict pass grew the text: '%s' -> '%s'",
               fuzz::Printable(text).c_str(), fuzz::Printable(cmd).c_str());
  } else {
    FUZZ_CHECK(cmd.size() <= text.size() + switch_chars,
               "lenient pass grew the text too much: '%s' -> '%s'",
               fuzz::Printable(text).c_str(), fuzz::Printable(cmd).c_str());
  }
  if (switch_chars == 0) {
    FUZZ_CHECK(cmd == common::Trim(text),
               "text without switches changed: '%s' -> '%s'",
               fuzz::Printable(text).c_str(), fuzz::Printable(cmd).c_str());
    FUZZ_CHECK(rc == 0 && help_calls == 0);
  }
  FUZZ_CHECK(s.config.size() <= 79 && s.list_file.size() <= 79 &&
             s.list_dir.size() <= 79 && s.bbs.size() <= 20 &&
             s.debug.size() <= 79);

  // The registry was emptied: in a strict parse every switch is unknown.
  CfgStatus = 0;
  CfgStrictSwitches = true;
  std::string probe = "/C";
  FUZZ_CHECK(CfgParseCmdLine(probe) == -17, "switch registry not emptied");
  return 0;
}
