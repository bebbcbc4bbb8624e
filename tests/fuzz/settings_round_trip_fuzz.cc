// Fuzz target: what the installer reads it must be able to write and read
// back. Any MAILCONV.CFG is loaded into the installer's settings; when it
// loads, MAILCONV.CFG is written again from the delivered MAILCONV.TPL and
// loaded once more.
//
// Properties:
//  - a loaded file gives lists of at most 50 entries, each Receive and
//    Exclude entry with its direction prefix;
//  - the file written from those settings loads without an error and gives
//    the same settings back (texts short enough for a line of the file:
//    the keyword, " = ", the quotes and the text within 255 characters; a
//    longer text the forms refuse to save, so it is never written).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/console.h"
#include "installer/settings.h"
#include "installer/settings_load.h"
#include "installer/template.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

struct Rejected {};

void Quiet(std::string_view) {}

struct Once {
  Once() {
    const std::string tpl =
        fuzz::ReadBytes(std::string(MAILCONV_DATA_DIR) + "/MAILCONV.TPL");
    if (tpl.empty() || ::chdir(fuzz::ScratchDir().c_str()) != 0) std::abort();
    fuzz::WriteBytes("MAILCONV.TPL", tpl);
    installer::BindConsoleWriter(Quiet);
    installer::SetFailHandlerForTesting([](int) { throw Rejected{}; });
  }
};

bool Load(const char* name) {
  installer::SetDefaults();
  try {
    installer::ReadSettingsFile(name);
  } catch (const Rejected&) {
    return false;
  }
  return true;
}

bool Fits(std::string_view keyword, const common::ShortString& value) {
  return keyword.size() + 5 + value.size() <= 255;
}

bool Prefixed(const installer::ListSetting& list) {
  for (int i = 1; i <= list.count; ++i) {
    const std::string& e = list.element(i).str();
    if (e.empty() || (e[0] != '>' && e[0] != '<' && e[0] != '@')) return false;
  }
  return true;
}

bool SameList(const installer::ListSetting& a,
              const installer::ListSetting& b) {
  if (a.count != b.count) return false;
  for (int i = 1; i <= a.count; ++i)
    if (a.element(i).str() != b.element(i).str()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Once once;
  using installer::settings;
  fuzz::WriteBytes("MAILCONV.CFG",
                   std::string(reinterpret_cast<const char*>(data), size));
  ::unlink("MAILCONV.BAK");
  if (!Load("MAILCONV.CFG")) return 0;
  for (const installer::ListSetting* l :
       {&settings.Receive, &settings.Exclude, &settings.RXSubject,
        &settings.ExclSubj, &settings.RxTo, &settings.RxFrom,
        &settings.RxToBBS})
    FUZZ_CHECK(l->count <= installer::kListCapacity, "list of %u", l->count);
  FUZZ_CHECK(Prefixed(settings.Receive) && Prefixed(settings.Exclude),
             "an entry without its direction prefix");
  if (!Fits("MyCall", settings.MyCall) || !Fits("BBSCall", settings.BBSCall) ||
      !Fits("ListDir", settings.ListDir) ||
      !Fits("ListFile", settings.ListFile) ||
      !Fits("ListFormat", settings.ListFormat))
    return 0;
  const installer::Settings loaded = settings;

  installer::ExpandTemplate("MAILCONV.TPL", "MAILCONV.CFG");
  FUZZ_CHECK(Load("MAILCONV.CFG"),
             "the written MAILCONV.CFG does not load:\n%s",
             fuzz::Printable(fuzz::ReadBytes("MAILCONV.CFG")).c_str());
  const installer::Settings& s = settings;
  FUZZ_CHECK(s.MyCall.str() == loaded.MyCall.str() &&
                 s.BBSCall.str() == loaded.BBSCall.str() &&
                 s.ListDir.str() == loaded.ListDir.str() &&
                 s.ListFile.str() == loaded.ListFile.str() &&
                 s.ListFormat.str() == loaded.ListFormat.str(),
             "a text changed on the way");
  FUZZ_CHECK(s.SaveExcludes == loaded.SaveExcludes &&
                 s.AutoFwdExcludes == loaded.AutoFwdExcludes &&
                 s.ExcludeOwn == loaded.ExcludeOwn &&
                 s.Rescan == loaded.Rescan && s.RescanAll == loaded.RescanAll &&
                 s.Convert == loaded.Convert &&
                 s.DefaultConfig == loaded.DefaultConfig &&
                 s.Verbose == loaded.Verbose && s.Silent == loaded.Silent,
             "a flag or number changed on the way");
  FUZZ_CHECK(SameList(s.Receive, loaded.Receive) &&
                 SameList(s.Exclude, loaded.Exclude) &&
                 SameList(s.RXSubject, loaded.RXSubject) &&
                 SameList(s.ExclSubj, loaded.ExclSubj),
             "a list changed on the way");
  return 0;
}
