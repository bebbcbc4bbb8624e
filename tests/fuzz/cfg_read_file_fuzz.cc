// Fuzz target: the configuration-file reader on any file content.
//
// Properties beyond "no crash":
//  - the result is 0 or one of the reader's error codes (never -4, "Read /
//    write error", for an ordinary readable file);
//  - no text setting holds more than its maximum, no list more than its
//    capacity, no element more than the element maximum;
//  - the variable registry is empty afterwards (a keyword read without
//    registrations is unknown);
//  - a comment line appended to the file changes nothing: the same result,
//    the same message argument and, after a complete read, the same values.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cfgtool/cfgtool.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using cfgtool::ShortString;

constexpr int kListCap = 50;

struct Settings {
  ShortString my_call{20};
  ShortString list_dir{79};
  ShortString list_format{255};
  ShortString empty_max{0};
  bool save_excludes = true;
  uint8_t silent = 0;
  uint16_t port = 0;
  int8_t offset = 0;
  int16_t delta = 0;
  int32_t big = 0;
  double ratio = 0;
  std::vector<ShortString> receive =
      std::vector<ShortString>(kListCap, ShortString(20));
  uint16_t receive_count = 0;
  std::vector<ShortString> subjects =
      std::vector<ShortString>(kListCap, ShortString(35));
  uint16_t subjects_count = 0;

  bool operator==(const Settings& o) const {
    auto same_list = [](const std::vector<ShortString>& a,
                        const std::vector<ShortString>& b) {
      for (size_t i = 0; i < a.size(); ++i)
        if (a[i].str() != b[i].str()) return false;
      return true;
    };
    // The double is compared by bits: NaN never comes from the reader, but
    // a bit-equal value is what "nothing changed" means.
    return my_call.str() == o.my_call.str() &&
           list_dir.str() == o.list_dir.str() &&
           list_format.str() == o.list_format.str() &&
           empty_max.str() == o.empty_max.str() &&
           save_excludes == o.save_excludes && silent == o.silent &&
           port == o.port && offset == o.offset && delta == o.delta &&
           big == o.big && std::memcmp(&ratio, &o.ratio, sizeof ratio) == 0 &&
           receive_count == o.receive_count &&
           subjects_count == o.subjects_count &&
           same_list(receive, o.receive) && same_list(subjects, o.subjects);
  }
};

void Register(Settings& s) {
  using namespace cfgtool;
  CfgAddVar("MyCall", &s.my_call, StringVar, 20);
  CfgAddVar("ListDir", &s.list_dir, StringVar, 79);
  CfgAddVar("ListFormat", &s.list_format, StringVar, 255);
  CfgAddVar("E", &s.empty_max, StringVar, 0);
  CfgAddVar("SaveExcludes", &s.save_excludes, BoolVar, 0);
  CfgAddVar("Silent", &s.silent, ByteVar, 0);
  CfgAddVar("Port", &s.port, WordVar, 0);
  CfgAddVar("Offset", &s.offset, ShortIntVar, 0);
  CfgAddVar("Delta", &s.delta, IntegerVar, 0);
  CfgAddVar("Big", &s.big, LongIntVar, 0);
  CfgAddVar("Ratio", &s.ratio, RealVar, 0);
  s.receive_count = kListCap;
  CfgAddArrayVar("Receive", s.receive.data(), ArrayVar, 20, &s.receive_count);
  s.subjects_count = kListCap;
  CfgAddArrayVar("RXSubject", s.subjects.data(), ArrayVar, 35,
                 &s.subjects_count);
}

struct Outcome {
  int16_t rc;
  std::string arg2;
  std::string arg3;
  Settings values;
};

Outcome Read(const std::string& path, const std::string& bytes) {
  fuzz::WriteBytes(path, bytes);
  cfgtool::CfgInit();
  Outcome out{0, {}, {}, {}};
  Register(out.values);
  out.rc = cfgtool::CfgReadFile(path);
  out.arg2 = cfgtool::CfgErrArg2.str();
  out.arg3 = cfgtool::CfgErrArg3.str();
  return out;
}

bool KnownCode(int16_t rc) {
  return rc == 0 || (rc <= -3 && rc >= -15 && rc != -4) || rc == -20;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchDir() + "/FUZZ.CFG";
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  Outcome first = Read(path, bytes);
  FUZZ_CHECK(KnownCode(first.rc), "result %d", first.rc);
  FUZZ_CHECK(cfgtool::CfgConfigFile.str() == path.substr(0, 79));
  const Settings& v = first.values;
  FUZZ_CHECK(v.my_call.size() <= 20 && v.list_dir.size() <= 79 &&
             v.empty_max.empty());
  FUZZ_CHECK(v.receive_count <= kListCap && v.subjects_count <= kListCap,
             "counts %u %u", v.receive_count, v.subjects_count);
  for (int i = 0; i < kListCap; ++i) {
    FUZZ_CHECK(v.receive[i].size() <= 20 && v.subjects[i].size() <= 35);
  }

  // The registry was emptied: the same keyword is now unknown.
  fuzz::WriteBytes(path, "MyCall=\"X\"\r\n");
  int16_t again = cfgtool::CfgReadFile(path);
  FUZZ_CHECK(again == -5, "registry not emptied: %d", again);

  Outcome second = Read(path, bytes + "\r\n# appended comment\r\n");
  FUZZ_CHECK(second.rc == first.rc, "appended comment: %d, before %d",
             second.rc, first.rc);
  if (first.rc == 0) {
    FUZZ_CHECK(second.values == first.values,
               "appended comment changed a value");
  } else if (first.rc != -7) {
    // -7 is found one line later when a comment follows; every other error
    // stands where it stood.
    FUZZ_CHECK(second.arg2 == first.arg2 && second.arg3 == first.arg3,
               "error moved: line %s -> %s", first.arg2.c_str(),
               second.arg2.c_str());
  }
  return 0;
}
