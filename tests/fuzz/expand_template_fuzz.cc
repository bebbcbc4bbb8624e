// Fuzz target: template expansion on any template and any settings.
//
// Input: a selector byte, MyCall and one list's elements (each up to a
// 0xFF byte, the list ending at an empty element), then the template.
//
// Properties beyond "no crash" and "no exit":
//  - the previous output file is kept, byte for byte, as the backup;
//  - a template with neither "%" nor "~" is copied unchanged up to its
//    first Ctrl-Z;
//  - the lists and texts written by a template line of the form used by
//    MAILCONV.TPL are read back by the configuration reader as the same
//    elements and count (texts without double quotes and line ends, the
//    only ones such a file can hold), and no list line has a closing quote
//    beyond column 79.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cfgtool/cfgtool.h"
#include "installer/console.h"
#include "installer/settings.h"
#include "installer/template.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

void Quiet(std::string_view) {}

struct Once {
  Once() {
    // The backup is named without a directory: it goes to the working
    // directory, which is the scratch directory.
    if (::chdir(fuzz::ScratchDir().c_str()) != 0) std::abort();
    installer::BindConsoleWriter(Quiet);
  }
};

bool Storable(std::string_view text) {
  for (char c : text)
    if (c == '"' || c == '\r' || c == '\n' || c == '\x1a') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Once once;
  using installer::settings;
  fuzz::Input in(data, size);
  const uint8_t selector = in.Byte();
  installer::SetDefaults();
  settings.MyCall = in.Until('\xFF');
  installer::ListSetting& list =
      (selector & 1) ? settings.RXSubject : settings.Receive;
  for (int i = 1; i <= installer::kListCapacity; ++i) {
    std::string e = in.Until('\xFF');
    if (e.empty()) break;
    list.element(i) = e;
    list.count = static_cast<uint16_t>(i);
  }
  settings.Silent = selector;
  settings.Verbose = selector & 2;
  const std::string tpl = in.Rest();

  // Any template; the output file exists with a known content half the
  // time, and a stale backup too.
  const std::string old_output = "previous output\r\n";
  fuzz::WriteBytes("FUZZ.TPL", tpl);
  unlink("FUZZ.CFG");
  unlink("FUZZ.BAK");
  if (selector & 4) fuzz::WriteBytes("FUZZ.CFG", old_output);
  if (selector & 8) fuzz::WriteBytes("FUZZ.BAK", "stale backup\r\n");
  installer::ExpandTemplate("FUZZ.TPL", "FUZZ.CFG");
  if (selector & 4) {
    FUZZ_CHECK(fuzz::ReadBytes("FUZZ.BAK") == old_output,
               "backup lost the previous output");
  }
  if (tpl.find_first_of("%~") == std::string::npos) {
    std::string copied = tpl.substr(0, tpl.find('\x1a'));
    FUZZ_CHECK(fuzz::ReadBytes("FUZZ.CFG") == copied,
               "plain template not copied unchanged");
  }

  // The same settings written as MAILCONV.TPL does, read back.
  const bool subjects = selector & 1;
  const char* keyword = subjects ? "RXSubject" : "Receive";
  const uint8_t element_max = subjects ? 35 : 20;
  // MyCall is read with the converter's maximum of 20.
  bool storable =
      settings.MyCall.size() <= 20 && Storable(settings.MyCall.str());
  for (int i = 1; i <= list.count; ++i)
    storable = storable && Storable(list.element(i).str());
  if (!storable) return 0;
  fuzz::WriteBytes("LIST.TPL", std::string("MyCall = \"%MYCALL%\"\r\n") +
                                   keyword + " = (%" + keyword + "%)\r\n");
  unlink("LIST.CFG");
  installer::ExpandTemplate("LIST.TPL", "LIST.CFG");
  const std::string written = fuzz::ReadBytes("LIST.CFG");
  size_t line_start = 0;
  while (line_start < written.size()) {
    size_t end = written.find("\r\n", line_start);
    if (end == std::string::npos) end = written.size();
    std::string line = written.substr(line_start, end - line_start);
    if (line.rfind("MyCall", 0) != 0) {
      size_t last_quote = line.rfind('"');
      FUZZ_CHECK(last_quote == std::string::npos || last_quote + 1 <= 79,
                 "closing quote in column %zu: %s", last_quote + 1,
                 fuzz::Printable(line).c_str());
    }
    line_start = end + 2;
  }

  cfgtool::CfgInit();
  common::ShortString call(255);
  std::vector<common::ShortString> back(installer::kListCapacity,
                                        common::ShortString(element_max));
  uint16_t count = installer::kListCapacity;
  cfgtool::CfgAddVar("MyCall", &call, cfgtool::StringVar, 20);
  cfgtool::CfgAddArrayVar(keyword, back.data(), cfgtool::ArrayVar, element_max,
                          &count);
  int16_t rc = cfgtool::CfgReadFile("LIST.CFG");
  FUZZ_CHECK(rc == 0, "written file not readable: %d %s\n%s", rc,
             cfgtool::CfgErrorMsg(rc).c_str(),
             fuzz::Printable(written).c_str());
  FUZZ_CHECK(call.str() == settings.MyCall.str(), "MyCall read back differs");
  FUZZ_CHECK(count == list.count, "count %u read back as %u", list.count,
             count);
  for (int i = 1; i <= list.count; ++i) {
    FUZZ_CHECK(back[i - 1].str() == list.element(i).str(),
               "element %d read back differs: '%s' -> '%s'", i,
               fuzz::Printable(list.element(i).str()).c_str(),
               fuzz::Printable(back[i - 1].str()).c_str());
  }
  return 0;
}
