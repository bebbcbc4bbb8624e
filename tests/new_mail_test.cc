// Where new mail begins, end to end: a message is new when its number is
// above the number filed last, and one at that number is filed already.
// The same capture is converted with the counter standing at every number
// it holds (and around them), so that the boundary meets every way the
// conversion takes a line: line by line after a heading, in runs of plain
// new mail written behind, after a number that came twice or fell back.
// The rescan begins after LastFiled standing exactly at a header, and
// TPKDUMP /E's dry run names as new exactly what the conversion files.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/converter_harness.h"

#ifndef TPKDUMP_BINARY
#error "TPKDUMP_BINARY must name the built program"
#endif

namespace converter_test {
namespace {

const char kConfig[] =
    "DefaultConfig = YES\r\n"
    "MyCall   = \"QQ0ME\"\r\n"
    "BBSCall  = \"QQ0BBS\"\r\n"
    "ListFile = \"CAP.TXT\"\r\n"
    "ListDir  = \"LISTS\"\r\n";

const char kHeading[] =
    "Msg#  TSLD  Size To     @ BBS   From   Date/Time Subject";

// One message line of the capture, and what it is filed as: its number as
// the rule reads it and its header.
struct Entry {
  int32_t number;
  std::string line;
  std::string header;
};

Msg MessageNumbered(int n) {
  return Msg{n,    "B",     100 + n, "ALL",
             "WW", "QQ1AB", "0101",  "bulletin " + std::to_string(n)};
}

// A message whose number column is written as text (a "$" hexadecimal
// form, a tab before the digits) standing for number.
Entry Written(int32_t number, const std::string& column) {
  Msg m = MessageNumbered(static_cast<int>(number));
  std::string line = m.Line();
  line.replace(0, 6, Left(column, 6));
  return {number, line, m.Header(0, Left(column, 6))};
}

// The capture: a heading, then messages 1 to 330 in order, with a second
// heading after 150, 240 listed twice, 100 again after 290 (the list fell
// back), and at the end 331 as "$14B" and 332 after a tab. Between them
// stand long runs of plain new mail. Its lines in order; a heading is an
// entry without header.
std::vector<Entry> CaptureEntries() {
  std::vector<Entry> e;
  auto heading = [&] { e.push_back({-1, kHeading, ""}); };
  auto message = [&](int n) {
    Msg m = MessageNumbered(n);
    e.push_back({n, m.Line(), m.Header()});
  };
  heading();
  for (int n = 1; n <= 330; ++n) {
    message(n);
    if (n == 150) heading();
    if (n == 240) message(240);
    if (n == 290) message(100);
  }
  e.push_back(Written(331, "$14B"));
  e.push_back(Written(332, "\t332"));
  return e;
}

std::string CaptureBytes(const std::vector<Entry>& entries) {
  std::string bytes;
  for (const Entry& e : entries) bytes += e.line + "\r\n";
  return bytes;
}

// What a conversion with the counter at last files: each message above the
// number filed before it, in capture order.
struct Filed {
  std::string list;  // the BBS list's bytes
  std::vector<int32_t> numbers;
  int32_t counter;  // LastNumber afterwards
};

Filed Expected(const std::vector<Entry>& entries, int32_t last) {
  Filed f{"", {}, last};
  for (const Entry& e : entries) {
    if (e.header.empty() || e.number <= f.counter) continue;
    f.list += e.header;
    f.numbers.push_back(e.number);
    f.counter = e.number;
  }
  return f;
}

std::string TotalsLine(size_t lines, size_t mails) {
  return "Lines read: " + std::to_string(lines) +
         "  New mails: " + std::to_string(mails) +
         "  AutoFwd: 0  Excluded: 0  Private: 0\n";
}

// The number of the capture's message filed as this header (-1: none).
int32_t NumberOfHeader(const std::vector<Entry>& entries,
                       const std::string& header) {
  for (const Entry& e : entries) {
    if (!e.header.empty() && e.header == header) return e.number;
  }
  return -1;
}

// The numbers, readable in a failure.
std::string Numbers(const std::vector<int32_t>& numbers) {
  std::string s;
  for (int32_t n : numbers) s += std::to_string(n) + " ";
  return s;
}

// The counter at every number the capture holds, below all of them and
// above, and at both ends of the 32-bit range: where the conversion takes
// a line one by one and where in a run depends on how its reads and
// batches fall, so every number is tried.
std::vector<int32_t> EveryCounter() {
  std::vector<int32_t> c = {INT32_MIN, -1, INT32_MAX};
  for (int32_t n = 0; n <= 333; ++n) c.push_back(n);
  return c;
}

// For the paths that take one header or line at a time: at the ends, at
// each number that came twice or out of order, on both sides of each.
std::vector<int32_t> SomeCounters() {
  std::vector<int32_t> c = {INT32_MIN, -1, INT32_MAX};
  for (int32_t n : {0,   1,   2,   15,  16,  17,  99,  100, 101, 150,
                    151, 239, 240, 241, 290, 329, 330, 331, 332, 333}) {
    c.push_back(n);
  }
  return c;
}

// A folder with MAILCONV (or TPKDUMP) and the settings, every run from a
// clean environment and fresh lists.
void Prepare(ProgramDir& dir, int32_t counter) {
  std::filesystem::remove_all(dir / "LISTS");
  for (const char* name : {"MAILCONV.BIN", "MAILCONV.CAP"}) {
    std::filesystem::remove(dir / name);
  }
  dir.SetEnvironment({});
  dir.Write("MAILCONV.CFG", kConfig);
  dir.MakeDir("LISTS");
  dir.Write("LISTS/QQ0BBS.NUM", Counter(counter, 0, 0));
}

TEST(NewMailTest, TheConversionFilesExactlyWhatIsAboveTheCounter) {
  const std::vector<Entry> entries = CaptureEntries();
  ProgramDir dir;
  for (int32_t counter : EveryCounter()) {
    SCOPED_TRACE("LastNumber " + std::to_string(counter));
    Prepare(dir, counter);
    dir.Write("CAP.TXT", CaptureBytes(entries));
    const Result r = dir.Run({});
    const Filed want = Expected(entries, counter);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string list = dir.Read("LISTS/QQ0BBS.LST");
    ASSERT_EQ(list.size() % 80, 0u);
    std::vector<int32_t> filed;
    for (size_t at = 0; at < list.size(); at += 80) {
      filed.push_back(NumberOfHeader(entries, list.substr(at, 80)));
    }
    EXPECT_EQ(Numbers(filed), Numbers(want.numbers));
    // Byte for byte (the numbers above say which differ).
    ASSERT_TRUE(list == want.list);
    EXPECT_EQ(dir.Read("LISTS/QQ0BBS.NUM"), Counter(want.counter, 0, 0));
    // The header filed last, read back from its Number field.
    EXPECT_EQ(dir.Read("MAILCONV.BIN").substr(0, 4),
              Int32(want.numbers.empty() ? 0 : want.numbers.back()));
    EXPECT_NE(r.out.find(TotalsLine(entries.size(), want.numbers.size())),
              std::string::npos)
        << r.out;
  }
}

TEST(NewMailTest, TheRescanBeginsAfterTheHeaderFiledLast) {
  const std::vector<Entry> entries = CaptureEntries();
  // The BBS list as a conversion of the whole capture leaves it; the rules
  // of today exclude every header of it, so each header the rescan reads
  // moves to EXCLUDE.LST.
  const Filed all = Expected(entries, INT32_MIN);
  ProgramDir dir;
  for (int32_t last_filed : SomeCounters()) {
    SCOPED_TRACE("LastFiled " + std::to_string(last_filed));
    Prepare(dir, 332);
    dir.Write("MAILCONV.CFG",
              std::string(kConfig) + "Exclude  = (\"<QQ1AB\")\r\n");
    dir.Write("LISTS/QQ0BBS.LST", all.list);
    dir.Write("MAILCONV.BIN", State(last_filed, "[File captured: x]"));
    const Result r = dir.Run({"/R", "/N"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string kept, moved;
    std::vector<int32_t> rescanned;
    for (size_t i = 0; i < all.numbers.size(); ++i) {
      const std::string header = all.list.substr(80 * i, 80);
      if (all.numbers[i] > last_filed) {
        moved += header;
        rescanned.push_back(all.numbers[i]);
      } else {
        kept += header;
      }
    }
    std::vector<int32_t> excluded;
    const std::string exclude_list = dir.Read("LISTS/EXCLUDE.LST");
    for (size_t at = 0; at + 80 <= exclude_list.size(); at += 80) {
      excluded.push_back(NumberOfHeader(entries, exclude_list.substr(at, 80)));
    }
    EXPECT_EQ(Numbers(excluded), Numbers(rescanned));
    ASSERT_TRUE(exclude_list == moved);
    ASSERT_TRUE(dir.Read("LISTS/QQ0BBS.LST") == kept);
    const std::string count = std::to_string(rescanned.size());
    EXPECT_NE(r.out.find("New mails: " + count +
                         "  AutoFwd: 0  Excluded: " + count + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir.Read("MAILCONV.BIN").substr(0, 4),
              Int32(rescanned.empty() ? last_filed : rescanned.back()));
  }
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, at);) parts.push_back(part);
  return parts;
}

TEST(NewMailTest, TheDryRunNamesAsNewWhatTheConversionFiles) {
  const std::vector<Entry> entries = CaptureEntries();
  ProgramDir dir("TPKDUMP", TPKDUMP_BINARY);
  for (int32_t counter : SomeCounters()) {
    SCOPED_TRACE("LastNumber " + std::to_string(counter));
    Prepare(dir, counter);
    dir.Write("CAP.TXT", CaptureBytes(entries));
    const Result r = dir.Run({"/E", "/F", "CAP.TXT"});
    const Filed want = Expected(entries, counter);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<int32_t> news;
    size_t old = 0;
    const std::vector<std::string> rows = Split(r.out, '\n');
    ASSERT_EQ(rows.size(), entries.size() + 2) << r.out;
    for (size_t i = 1; i + 1 < rows.size(); ++i) {
      const std::vector<std::string> fields = Split(rows[i], '\t');
      ASSERT_GE(fields.size(), 3u) << rows[i];
      if (fields[2] == "new") news.push_back(std::stoi(fields[1]));
      if (fields[2] == "already filed") ++old;
    }
    EXPECT_EQ(Numbers(news), Numbers(want.numbers));
    EXPECT_EQ(news.size() + old, entries.size() - 2);  // all but the headings
    EXPECT_EQ(rows.back() + "\n",
              TotalsLine(entries.size(), want.numbers.size()));
  }
}

}  // namespace
}  // namespace converter_test
