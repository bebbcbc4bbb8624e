#include "viewer/tpk_dump.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "common/helpers.h"
#include "converter/tpk_files.h"
#include "platform/cp437.h"
#include "platform/fs.h"
#include "platform/io_error.h"
#include "platform/record_file.h"
#include "platform/text_file.h"

namespace viewer {
namespace {

using converter::CounterRecord;
using converter::ForwardMark;
using converter::HeaderRecord;

constexpr std::string_view kPrivateList = "MSG_PRIV";
constexpr std::string_view kMarksFile = "RXMSG.TPK";

// The whole records of a record file and what is left over after them.
struct RecordBytes {
  int error = 0;       // I/O result of opening, sizing or reading
  std::string data;    // records * record size bytes
  size_t records = 0;  // whole records
  size_t tail = 0;     // bytes of a partial record at the end
};

RecordBytes ReadRecordBytes(const std::string& path, size_t record_size) {
  RecordBytes r;
  platform::RecordFile f;
  // The byte size first: the record layer counts whole records only, and a
  // partial record is exactly what must be shown.
  r.error = platform::OpenRecordFileForReading(f, path, 1);
  if (r.error != 0) return r;
  int64_t bytes = 0;
  r.error = platform::RecordCount(f, &bytes);
  platform::CloseRecordFile(f);
  if (r.error != 0) return r;
  r.records = static_cast<size_t>(bytes) / record_size;
  r.tail = static_cast<size_t>(bytes) % record_size;

  r.error = platform::OpenRecordFileForReading(f, path, record_size);
  if (r.error != 0) return r;
  r.data.resize(r.records * record_size);
  size_t got = 0;
  if (r.records > 0) {
    r.error = platform::ReadRecords(
        f, reinterpret_cast<uint8_t*>(r.data.data()), r.records, &got);
    // A file that shrank between the two openings.
    if (r.error == 0 && got < r.records) r.error = platform::kErrReadPastEnd;
  }
  platform::CloseRecordFile(f);
  if (r.error != 0) {
    r.records = got;
    r.data.resize(got * record_size);
  }
  return r;
}

const uint8_t* RecordAt(const RecordBytes& r, size_t i, size_t record_size) {
  return reinterpret_cast<const uint8_t*>(r.data.data()) + i * record_size;
}

// Code page 437 text as the glyphs the terminal shows, trailing blanks
// left out.
std::string Shown(std::string_view text) {
  std::string out = platform::Cp437ToUtf8(text);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Format(const char* format, auto... values) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// The number a header's Number field holds by the number rule; a field that
// is not a number reads as 0, as the converter reads it.
int32_t HeaderNumber(const HeaderRecord& h) {
  int32_t n = 0;
  if (!common::ParseNumber(converter::FieldText(h.Number, 7), &n)) n = 0;
  return n;
}

// One list file (.LST) and its counter file (.NUM), by their names as they
// stand in the directory; either may be missing.
struct ListPair {
  std::string lst;
  std::string num;
};

struct Stub {
  std::string name;
  std::optional<int32_t> number;  // the message number it holds
  std::string problem;            // why it holds none
};

// The state of one dump: the directory, the names found in it and the
// view built so far.
struct Dump {
  std::string dir;          // full form, ending in "/"
  std::string marks_file;   // RXMSG.TPK as named in the directory
  std::string private_dir;  // MSG_PRIV as named in the directory
  std::vector<Stub> stubs;
  std::string stubs_error;  // why MSG_PRIV\ could not be listed
  DumpResult result;
};

// Shown, then blank-filled to width columns (a longer text stays whole).
std::string Padded(std::string_view text, size_t width = 9) {
  std::string shown = Shown(text);
  size_t glyphs = 0;
  for (unsigned char c : shown) {
    if ((c & 0xC0) != 0x80) ++glyphs;
  }
  if (glyphs < width) shown.append(width - glyphs, ' ');
  return shown;
}
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void Line(Dump& d, std::string_view text = {}) {
  d.result.text.append(text);
  d.result.text += '\n';
}
void Problem(Dump& d, std::string_view text) {
  Line(d, text);
  ++d.result.problems;
}

void ShowList(Dump& d, const std::string& base, const ListPair& pair) {
  std::string name = pair.lst.empty() ? base + ".LST" : pair.lst;
  if (pair.lst.empty()) {
    Line(d, Shown(name) + ": not found");
    return;
  }
  RecordBytes r = ReadRecordBytes(d.dir + name, converter::kHeaderSize);
  if (r.error != 0 && r.records == 0) {
    Problem(d, Shown(name) +
                   ": *** cannot be read: " + platform::IoErrorText(r.error));
    return;
  }
  Line(d, Shown(name) +
              Format(": %zu header%s", r.records, r.records == 1 ? "" : "s"));
  if (r.records > 0) Line(d, "    Rec  St  Header");
  for (size_t i = 0; i < r.records; ++i) {
    HeaderRecord h;
    converter::DecodeHeader(RecordAt(r, i, converter::kHeaderSize), h);
    Line(d, Format("%7zu %3u  ", i + 1, static_cast<unsigned>(h.Status)) +
                Shown(converter::HeaderText(h)));
  }
  if (r.error != 0) {
    Problem(d, "  *** reading stopped after record " +
                   std::to_string(r.records) + ": " +
                   platform::IoErrorText(r.error));
  }
  if (r.tail != 0) {
    Problem(d, Format("  *** partial record at the end: %zu bytes "
                      "(a header has %zu)",
                      r.tail, converter::kHeaderSize));
  }
}

void ShowCounter(Dump& d, const std::string& base, const ListPair& pair) {
  std::string name = pair.num.empty() ? base + ".NUM" : pair.num;
  if (pair.num.empty()) {
    Line(d, Shown(name) + ": not found");
    return;
  }
  RecordBytes r = ReadRecordBytes(d.dir + name, converter::kCounterSize);
  if (r.error != 0) {
    Problem(d, Shown(name) +
                   ": *** cannot be read: " + platform::IoErrorText(r.error));
    return;
  }
  if (r.records == 0) {
    if (r.tail == 0) {
      Problem(d, Shown(name) + ": *** empty, no counter record");
    } else {
      Problem(d, Shown(name) +
                     Format(": *** partial record: %zu bytes (a counter record "
                            "has %zu)",
                            r.tail, converter::kCounterSize));
    }
    return;
  }
  CounterRecord c;
  converter::DecodeCounter(RecordAt(r, 0, converter::kCounterSize), c);
  Line(d, Shown(name) + Format(": LastNumber %d  Value2 %d  Value3 %d",
                               c.LastNumber, c.Value2, c.Value3));
  size_t extra = (r.records - 1) * converter::kCounterSize + r.tail;
  if (extra != 0) {
    Problem(d, Format("  *** %zu bytes after the counter record", extra));
  }
}

void ReadStub(const std::string& path, Stub& stub) {
  char buffer[512];
  platform::TextIn in;
  if (int e = platform::OpenTextIn(in, path, buffer); e != 0) {
    stub.problem = "cannot be read: " + platform::IoErrorText(e);
    return;
  }
  std::string line;
  int e = platform::TextAtEnd(in) ? 0 : platform::ReadTextLine(in, &line);
  if (e == 0) e = in.pending_error;
  platform::CloseTextIn(in);
  int32_t n = 0;
  if (e != 0) {
    stub.problem = "cannot be read: " + platform::IoErrorText(e);
  } else if (common::ParseNumber(line, &n)) {
    stub.number = n;
  } else if (line.empty()) {
    stub.problem = "holds no message number (first line empty)";
  } else {
    stub.problem =
        "holds no message number (first line \"" + Shown(line) + "\")";
  }
}

void ReadStubs(Dump& d) {
  std::vector<std::string> names;
  std::string dir = d.dir + d.private_dir + "/";
  if (int e = platform::ListDirectory(dir, &names); e != 0) {
    d.stubs_error = platform::IoErrorText(e);
    return;
  }
  for (const std::string& name : names) {
    Stub stub{name, std::nullopt, {}};
    if (platform::IsDirectory(dir + name)) {
      stub.problem = "a directory, not a stub";
    } else {
      ReadStub(dir + name, stub);
    }
    d.stubs.push_back(stub);
  }
  // Stubs are named by numbers: show them in number order.
  std::stable_sort(d.stubs.begin(), d.stubs.end(),
                   [](const Stub& a, const Stub& b) {
                     int32_t na = 0, nb = 0;
                     bool a_num = common::ParseInt32(a.name, &na);
                     bool b_num = common::ParseInt32(b.name, &nb);
                     if (a_num != b_num) return a_num;
                     return a_num && na < nb;
                   });
}

const Stub* FindStub(const Dump& d, std::string_view name) {
  for (const Stub& s : d.stubs) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// A private header carries the number of its stub, not the message
// number; the stub holds the message number.
void CheckPrivateMark(Dump& d, const ForwardMark& m, const HeaderRecord& h) {
  std::string stub_name = common::Trim(converter::FieldText(h.Number, 7));
  const Stub* stub = FindStub(d, stub_name);
  if (stub == nullptr) {
    Problem(d, "             *** no stub " + std::string(kPrivateList) + "\\" +
                   Shown(stub_name));
  } else if (!stub->number) {
    Problem(d, "             *** stub " + std::string(kPrivateList) + "\\" +
                   Shown(stub_name) + " " + stub->problem);
  } else if (*stub->number != m.MsgNumber) {
    Problem(d, Format("             *** stub %s\\%s holds message %d, "
                      "not %d",
                      std::string(kPrivateList).c_str(),
                      Shown(stub_name).c_str(), *stub->number, m.MsgNumber));
  }
}

void ShowMarks(Dump& d, bool has_marks_file,
               const std::map<std::string, ListPair>& lists) {
  if (!has_marks_file) {
    Line(d, std::string(kMarksFile) + ": not found (no marks)");
    return;
  }
  RecordBytes r =
      ReadRecordBytes(d.dir + d.marks_file, converter::kForwardMarkSize);
  if (r.error != 0 && r.records == 0) {
    Problem(d, Shown(d.marks_file) +
                   ": *** cannot be read: " + platform::IoErrorText(r.error));
    return;
  }
  Line(d, Shown(d.marks_file) +
              Format(": %zu mark%s", r.records, r.records == 1 ? "" : "s"));
  if (r.records > 0) {
    Line(d, "    Rec  St  BBS       List        Msg#  Rec#  Header");
  }
  std::map<std::string, RecordBytes> read_lists;  // by upper-case name
  for (size_t i = 0; i < r.records; ++i) {
    ForwardMark m;
    converter::DecodeForwardMark(RecordAt(r, i, converter::kForwardMarkSize),
                                 m);
    std::string list = common::Trim(converter::FieldText(m.ListName, 9));
    std::string row =
        Format("%7zu %3u  ", i + 1, static_cast<unsigned>(m.Status)) +
        Padded(converter::FieldText(m.Bbs, 9)) + ' ' +
        Padded(converter::FieldText(m.ListName, 9)) +
        Format(" %6d %5d  ", m.MsgNumber, m.RecordNo);

    std::string upper = common::UpperCaseAscii(list);
    auto pair = lists.find(upper);
    if (pair == lists.end() || pair->second.lst.empty()) {
      Line(d, Trimmed(row));
      Problem(d, "             *** points at no header: there is no " +
                     Shown(list) + ".LST");
      continue;
    }
    auto [at, fresh] = read_lists.try_emplace(upper);
    if (fresh) {
      at->second =
          ReadRecordBytes(d.dir + pair->second.lst, converter::kHeaderSize);
    }
    const RecordBytes& headers = at->second;
    if (m.RecordNo < 1 || static_cast<size_t>(m.RecordNo) > headers.records) {
      Line(d, Trimmed(row));
      Problem(d, "             *** points at no header: " +
                     Shown(pair->second.lst) +
                     Format(" has %zu header%s", headers.records,
                            headers.records == 1 ? "" : "s"));
      continue;
    }
    HeaderRecord h;
    converter::DecodeHeader(
        RecordAt(headers, static_cast<size_t>(m.RecordNo) - 1,
                 converter::kHeaderSize),
        h);
    Line(d, row + Shown(converter::HeaderText(h)));
    if (upper == kPrivateList) {
      CheckPrivateMark(d, m, h);
    } else if (HeaderNumber(h) != m.MsgNumber) {
      Problem(d, Format("             *** the header holds message %d, "
                        "not %d",
                        HeaderNumber(h), m.MsgNumber));
    }
  }
  if (r.error != 0) {
    Problem(d, "  *** reading stopped after record " +
                   std::to_string(r.records) + ": " +
                   platform::IoErrorText(r.error));
  }
  if (r.tail != 0) {
    Problem(d, Format("  *** partial record at the end: %zu bytes "
                      "(a mark has %zu)",
                      r.tail, converter::kForwardMarkSize));
  }
}

void ShowStubs(Dump& d, bool has_private_dir) {
  std::string title = std::string(kPrivateList) + "\\";
  if (!has_private_dir) {
    Line(d, title + ": not found (no stubs)");
    return;
  }
  if (!d.stubs_error.empty()) {
    Problem(d, title + ": *** cannot be read: " + d.stubs_error);
    return;
  }
  Line(d, title + Format(": %zu stub%s", d.stubs.size(),
                         d.stubs.size() == 1 ? "" : "s"));
  for (const Stub& s : d.stubs) {
    std::string row = "  " + Padded(s.name, 7) + "  ";
    if (s.number) {
      Line(d, row + "holds " + std::to_string(*s.number));
    } else {
      Problem(d, row + "*** " + s.problem);
    }
  }
}

DumpResult Run(Dump& d) {
  Line(d, "TPK list files in " + Shown(d.dir));
  std::vector<std::string> names;
  if (int e = platform::ListDirectory(d.dir, &names); e != 0) {
    Line(d);
    Problem(d, "*** The directory cannot be read: " + platform::IoErrorText(e));
    return std::move(d.result);
  }
  std::map<std::string, ListPair> lists;  // by upper-case base name
  bool has_marks_file = false, has_private_dir = false;
  for (const std::string& name : names) {
    std::string upper = common::UpperCaseAscii(name);
    bool is_dir = platform::IsDirectory(d.dir + name);
    if (is_dir) {
      if (upper == kPrivateList) {
        d.private_dir = name;
        has_private_dir = true;
      }
      continue;
    }
    platform::PathParts parts = platform::SplitPath(upper);
    if (parts.ext == ".LST") lists[parts.name].lst = name;
    if (parts.ext == ".NUM") lists[parts.name].num = name;
    if (upper == kMarksFile) {
      d.marks_file = name;
      has_marks_file = true;
    }
  }
  if (lists.empty() && !has_marks_file && !has_private_dir) {
    Line(d);
    Problem(d, "*** No TPK list files in this directory.");
    return std::move(d.result);
  }
  for (const auto& [base, pair] : lists) {
    Line(d);
    ShowList(d, base, pair);
    Line(d);
    ShowCounter(d, base, pair);
  }
  if (has_private_dir) ReadStubs(d);
  Line(d);
  ShowMarks(d, has_marks_file, lists);
  Line(d);
  ShowStubs(d, has_private_dir);
  return std::move(d.result);
}

}  // namespace

DumpResult DumpTpkFiles(const std::string& dir) {
  Dump d;
  d.dir = platform::FullPath(dir);
  if (d.dir.empty() || d.dir.back() != '/') d.dir += '/';
  return Run(d);
}

std::string UsageText() {
  return "TPKDUMP shows the TPK list files of a target directory as text:\n"
         "the headers of every .LST file with their record number and\n"
         "status, the values of every .NUM file, the marks in RXMSG.TPK\n"
         "with the header each points at, and the stubs in MSG_PRIV\\\n"
         "with the message number each holds.\n"
         "\n"
         "Usage: TPKDUMP [<directory>]\n"
         "\n"
         "/? or /H     - This helptext.\n"
         "<directory>  - Target directory (default: the current directory).\n"
         "\n"
         "Exit code 0: all files read and consistent; 1: no such directory\n"
         "or a wrong command line; 2: a damaged file, or a mark that\n"
         "points at no header or at another message (lines with ***).\n";
}

}  // namespace viewer
