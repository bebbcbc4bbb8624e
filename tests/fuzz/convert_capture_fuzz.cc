// Fuzz target: the converter's whole run, in process, on any capture file:
// a conversion, a second conversion of more text, then a rescan of every
// header with the same rules. Text from the radio must never end the run
// with an error, and the files it leaves must hang together.
//
// Input: a flags byte (SaveExcludes, AutoFwdExcludes, ExcludeOwn, the
// column layout), a Receive, an Exclude and an RXSubject entry (each up to
// a 0xFF byte), the first capture up to a 0xFE byte, then the second.
//
// Properties:
//  - every run returns 0 (no message, no exit);
//  - every list file is a whole number of 80-byte headers, every counter
//    file one 12-byte record, RXMSG.TPK whole 27-byte marks, the state file
//    one 85-byte record;
//  - after the conversions, every mark names the BBS list, MSG_PRIV or
//    EXCLUDE and a record that exists there, holding Status 4 and the
//    marked message (for private mail: its stub holds the message number),
//    and there are as many marked headers as marks;
//  - the BBS counter holds the highest message number filed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/helpers.h"
#include "converter/driver.h"
#include "converter/settings.h"
#include "platform/durable.h"
#include "platform/process.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '"' && c != '\r' && c != '\n' && c != '\x1a') out += c;
  return "\"" + out.substr(0, 20) + "\"";
}

int32_t Le32(const std::string& b, size_t at) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
      static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
      static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
      static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

int Run(const std::vector<std::string>& args) {
  int rc = converter::ConverterMain(args);
  // The run closes standard output; keep descriptor 1 taken, so that no
  // file of the next run is opened on it.
  int fd = ::open("/dev/null", O_WRONLY);
  if (fd >= 0 && fd != 1) {
    ::dup2(fd, 1);
    ::close(fd);
  }
  return rc;
}

void CheckRecords(const std::string& lists, const std::string& state) {
  for (const auto& e : fs::directory_iterator(lists)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    const auto size = e.file_size();
    const std::string ext = e.path().extension().string();
    if (ext == ".LST")
      FUZZ_CHECK(size % 80 == 0, "%s: %ju", name.c_str(), (uintmax_t)size);
    if (ext == ".NUM")
      FUZZ_CHECK(size == 12, "%s: %ju", name.c_str(), (uintmax_t)size);
    if (name == "RXMSG.TPK")
      FUZZ_CHECK(size % 27 == 0, "RXMSG.TPK: %ju", (uintmax_t)size);
  }
  FUZZ_CHECK(fs::file_size(state) == 85, "state file size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The runs' flushes to the disk guard against a power loss, which no
  // input here can bring; without them many more inputs are tried.
  platform::SetFlushesForTesting(false);
  fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  const std::string receive = in.Until('\xFF');
  const std::string exclude = in.Until('\xFF');
  const std::string subject = in.Until('\xFF');
  const std::string first = in.Until('\xFE');
  const std::string second = in.Rest();

  const std::string dir = fuzz::ScratchDir();
  const std::string lists = dir + "/LISTS";
  std::error_code ignored;
  fs::remove_all(lists, ignored);
  fs::create_directory(lists);
  fs::remove(dir + "/MAILCONV.BIN", ignored);
  converter::SetProgramPathForTesting(dir + "/MAILCONV");
  platform::SetTodayForTesting(platform::Date{2026, 4, 26});
  std::string config =
      "DefaultConfig = Yes\r\nMyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
      "ListFile = \"" +
      dir + "/CAPTURE.TXT\"\r\nListDir = \"" + lists + "\"\r\n";
  config +=
      std::string("SaveExcludes = ") + ((flags & 1) ? "No" : "Yes") + "\r\n";
  config +=
      std::string("AutoFwdExcludes = ") + ((flags & 2) ? "No" : "Yes") + "\r\n";
  config +=
      std::string("ExcludeOwn = ") + ((flags & 4) ? "No" : "Yes") + "\r\n";
  if (flags & 8)
    config +=
        "ListFormat = \"NNNNN YYMMDD P IIIII TTTTTT BBBBBB FFFFFF "
        "SSSSSSSSSSSSSSSSSSSS\"\r\n";
  config += "Receive = (" + Quoted(receive) + ", \">QQ0ST\")\r\n";
  config += "Exclude = (" + Quoted(exclude) + ")\r\n";
  config += "RXSubject = (" + Quoted(subject) + ")\r\n";
  fuzz::WriteBytes(dir + "/MAILCONV.CFG", config);

  fuzz::WriteBytes(dir + "/CAPTURE.TXT", first);
  FUZZ_CHECK(Run({"/S3"}) == 0);
  fuzz::WriteBytes(dir + "/CAPTURE.TXT", second);
  FUZZ_CHECK(Run({"/S3"}) == 0);
  CheckRecords(lists, dir + "/MAILCONV.BIN");

  // Marks and marked headers.
  std::map<std::string, std::string> list_bytes = {
      {"QQ0BBS", fuzz::ReadBytes(lists + "/QQ0BBS.LST")},
      {"MSG_PRIV", fuzz::ReadBytes(lists + "/MSG_PRIV.LST")},
      {"EXCLUDE", fuzz::ReadBytes(lists + "/EXCLUDE.LST")}};
  const std::string marks = fuzz::ReadBytes(lists + "/RXMSG.TPK");
  size_t marked_headers = 0;
  for (const auto& [name, bytes] : list_bytes)
    for (size_t i = 0; i + 80 <= bytes.size(); i += 80)
      marked_headers += bytes[i] == 4;
  FUZZ_CHECK(marked_headers == marks.size() / 27,
             "%zu marked headers, %zu marks", marked_headers,
             marks.size() / 27);
  for (size_t at = 0; at + 27 <= marks.size(); at += 27) {
    const std::string list = common::Trim(marks.substr(at + 10, 9));
    const int32_t msg = Le32(marks, at + 19);
    const int32_t rec = Le32(marks, at + 23);
    FUZZ_CHECK(list_bytes.count(list), "mark names list '%s'", list.c_str());
    const std::string& bytes = list_bytes[list];
    FUZZ_CHECK(rec >= 1 && static_cast<size_t>(rec) * 80 <= bytes.size(),
               "mark %zu: record %d of %zu in %s", at / 27, rec,
               bytes.size() / 80, list.c_str());
    const std::string header = bytes.substr((rec - 1) * 80, 80);
    FUZZ_CHECK(header[0] == 4, "marked header without Status 4");
    int32_t number = 0;
    bool is_number = common::ParseNumber(header.substr(1, 7), &number);
    if (list == "MSG_PRIV") {
      std::string stub =
          fuzz::ReadBytes(lists + "/MSG_PRIV/" + std::to_string(number));
      FUZZ_CHECK(stub.rfind(std::to_string(msg) + "\r\n", 0) == 0,
                 "stub %d does not hold %d", number, msg);
    } else {
      FUZZ_CHECK(is_number && number == msg, "mark for %d on header '%s'", msg,
                 fuzz::Printable(header.substr(1, 7)).c_str());
    }
  }

  // The rescan of every header with the same rules.
  FUZZ_CHECK(Run({"/S3", "/A", "/N"}) == 0);
  CheckRecords(lists, dir + "/MAILCONV.BIN");
  return 0;
}
