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
#include "viewer/explain.h"
#include "viewer/journal_view.h"

namespace viewer {
namespace {

using converter::CounterRecord;
using converter::ForwardMark;
using converter::HeaderNumber;
using converter::HeaderRecord;

constexpr std::string_view kPrivateList = "MSG_PRIV";
constexpr std::string_view kMarksFile = "RXMSG.TPK";
// Where the flags under a mark's row start: below its BBS column.
std::string FlagIndent() {
  return std::string(13, ' ');
}

// A record file opened for reading, with its size in whole records and
// the bytes of a partial record after them.
struct RecordReader {
  platform::RecordFile file;
  int error = 0;       // I/O result of opening, sizing or the last read
  size_t records = 0;  // whole records
  size_t tail = 0;     // bytes of a partial record at the end
  size_t read = 0;     // records read so far
};

void OpenReader(RecordReader& r, const std::string& path, size_t record_size) {
  // The byte size first: the record layer counts whole records only, and a
  // partial record is exactly what must be shown.
  r.error = platform::OpenRecordFileForReading(r.file, path, 1);
  if (r.error != 0) return;
  int64_t bytes = 0;
  r.error = platform::RecordCount(r.file, &bytes);
  platform::CloseRecordFile(r.file);
  if (r.error != 0) return;
  r.records = static_cast<size_t>(bytes) / record_size;
  r.tail = static_cast<size_t>(bytes) % record_size;
  r.error = platform::OpenRecordFileForReading(r.file, path, record_size);
}

// Reads the next block of up to max_count records into data; false at the
// end or after a failed read (error tells which). A file that has become
// shorter since it was opened counts as a failed read.
bool ReadBlock(RecordReader& r, std::vector<uint8_t>& data, size_t max_count,
               size_t* count) {
  *count = 0;
  if (r.error != 0 || r.read >= r.records) return false;
  size_t want = std::min(max_count, r.records - r.read);
  data.resize(want * r.file.record_size);
  r.error = platform::ReadRecords(r.file, data.data(), want, count);
  if (r.error == 0 && *count == 0) r.error = platform::kErrReadPastEnd;
  r.read += *count;
  return *count > 0;
}

void CloseReader(RecordReader& r) {
  if (platform::IsOpen(r.file)) platform::CloseRecordFile(r.file);
}

constexpr size_t kBlockRecords = 256;

// Header record_no (1-based) of a list file. Returns the I/O result; a
// record_no outside the file gives kErrReadPastEnd and *count the number of
// headers the file holds.
int ReadHeaderAt(const std::string& path, int32_t record_no, HeaderRecord& h,
                 size_t* count) {
  RecordReader r;
  OpenReader(r, path, converter::kHeaderSize);
  *count = r.records;
  int e = r.error;
  if (e == 0 && (record_no < 1 || static_cast<size_t>(record_no) > r.records)) {
    e = platform::kErrReadPastEnd;
  }
  if (e == 0) e = platform::SeekRecord(r.file, record_no - 1);
  uint8_t bytes[converter::kHeaderSize];
  if (e == 0) e = platform::ReadRecord(r.file, bytes);
  if (e == 0) converter::DecodeHeader(bytes, h);
  CloseReader(r);
  return e;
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
  std::string stubs_error;  // why MSG_PRIV/ could not be listed
  DumpWriter writer = nullptr;
  DumpResult result;
};

// UTF-8 text blank-filled to width columns (a longer text stays whole).
std::string Padded(std::string_view text, size_t width = 9) {
  std::string shown(text);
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
  if (d.writer != nullptr) {
    d.writer(std::string(text) + "\n");
    return;
  }
  d.result.text.append(text);
  d.result.text += '\n';
}
void Problem(Dump& d, std::string_view text) {
  Line(d, text);
  ++d.result.problems;
}

std::string Plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The end of a record file's section: a read that failed and a partial
// record at the end.
void ShowDamage(Dump& d, const RecordReader& r, const char* record_kind,
                size_t record_size) {
  if (r.error != 0) {
    Problem(d, "  *** reading stopped after record " + std::to_string(r.read) +
                   ": " + platform::IoErrorText(r.error));
  }
  if (r.tail != 0) {
    Problem(d, "  *** partial record at the end: " + Plural(r.tail, "byte") +
                   " (" + record_kind + " has " + std::to_string(record_size) +
                   ")");
  }
}

void ShowList(Dump& d, const std::string& base, const ListPair& pair) {
  if (pair.lst.empty()) {
    Line(d, base + ".LST: not found");
    return;
  }
  RecordReader r;
  OpenReader(r, d.dir + pair.lst, converter::kHeaderSize);
  if (r.error != 0) {
    Problem(d, pair.lst +
                   ": *** cannot be read: " + platform::IoErrorText(r.error));
    CloseReader(r);
    return;
  }
  Line(d, pair.lst + ": " + Plural(r.records, "header"));
  if (r.records > 0) Line(d, "    Rec  St  Header");
  std::vector<uint8_t> block;
  size_t count = 0;
  while (ReadBlock(r, block, kBlockRecords, &count)) {
    for (size_t i = 0; i < count; ++i) {
      HeaderRecord h;
      converter::DecodeHeader(&block[i * converter::kHeaderSize], h);
      size_t record_no = r.read - count + i + 1;
      Line(d, Format("%7zu %3u  ", record_no, unsigned{h.Status}) +
                  Shown(converter::HeaderText(h)));
    }
  }
  ShowDamage(d, r, "a header", converter::kHeaderSize);
  CloseReader(r);
}

void ShowCounter(Dump& d, const std::string& base, const ListPair& pair) {
  if (pair.num.empty()) {
    Line(d, base + ".NUM: not found");
    return;
  }
  std::string name = pair.num;
  RecordReader r;
  OpenReader(r, d.dir + pair.num, converter::kCounterSize);
  std::vector<uint8_t> block;
  size_t count = 0;
  ReadBlock(r, block, 1, &count);
  CloseReader(r);
  if (r.error != 0) {
    Problem(d,
            name + ": *** cannot be read: " + platform::IoErrorText(r.error));
  } else if (count == 0 && r.tail == 0) {
    Problem(d, name + ": *** empty, no counter record");
  } else if (count == 0) {
    Problem(d, name + ": *** partial record: " + Plural(r.tail, "byte") +
                   " (a counter record has " +
                   std::to_string(converter::kCounterSize) + ")");
  } else {
    CounterRecord c;
    converter::DecodeCounter(block.data(), c);
    Line(d, name + Format(": LastNumber %d  Value2 %d  Value3 %d", c.LastNumber,
                          c.Value2, c.Value3));
    size_t extra = (r.records - 1) * converter::kCounterSize + r.tail;
    if (extra != 0) {
      Problem(d,
              "  *** " + Plural(extra, "byte") + " after the counter record");
    }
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
  std::string stub_path = std::string(kPrivateList) + "/" + Shown(stub_name);
  const Stub* stub = FindStub(d, stub_name);
  if (stub == nullptr) {
    Problem(d, FlagIndent() + "*** no stub " + stub_path);
  } else if (!stub->number) {
    Problem(d, FlagIndent() + "*** stub " + stub_path + " " + stub->problem);
  } else if (*stub->number != m.MsgNumber) {
    Problem(d, FlagIndent() + "*** stub " + stub_path + " holds message " +
                   std::to_string(*stub->number) + ", not " +
                   std::to_string(m.MsgNumber));
  }
}

// The header a mark points at, after the mark's row, and what does not
// fit: no such list or record, or a header of another message.
void ShowMarkTarget(Dump& d, const ForwardMark& m, const std::string& row,
                    const std::map<std::string, ListPair>& lists) {
  std::string list = common::Trim(converter::FieldText(m.ListName, 9));
  std::string upper = common::UpperCaseAscii(list);
  auto pair = lists.find(upper);
  if (pair == lists.end() || pair->second.lst.empty()) {
    Line(d, Trimmed(row));
    Problem(d, FlagIndent() + "*** points at no header: there is no " +
                   Shown(list) + ".LST");
    return;
  }
  const std::string& list_file = pair->second.lst;
  HeaderRecord h;
  size_t headers = 0;
  int e = ReadHeaderAt(d.dir + list_file, m.RecordNo, h, &headers);
  if (e == platform::kErrReadPastEnd) {
    Line(d, Trimmed(row));
    Problem(d, FlagIndent() + "*** points at no header: " + list_file +
                   " has " + Plural(headers, "header"));
    return;
  }
  if (e != 0) {
    Line(d, Trimmed(row));
    Problem(d, FlagIndent() + "*** " + list_file +
                   " cannot be read: " + platform::IoErrorText(e));
    return;
  }
  Line(d, row + Shown(converter::HeaderText(h)));
  if (upper == kPrivateList) {
    CheckPrivateMark(d, m, h);
  } else if (HeaderNumber(h) != m.MsgNumber) {
    Problem(d, FlagIndent() + "*** the header holds message " +
                   std::to_string(HeaderNumber(h)) + ", not " +
                   std::to_string(m.MsgNumber));
  }
}

void ShowMarks(Dump& d, bool has_marks_file,
               const std::map<std::string, ListPair>& lists) {
  if (!has_marks_file) {
    Line(d, std::string(kMarksFile) + ": not found (no marks)");
    return;
  }
  RecordReader r;
  OpenReader(r, d.dir + d.marks_file, converter::kForwardMarkSize);
  if (r.error != 0) {
    Problem(d, d.marks_file +
                   ": *** cannot be read: " + platform::IoErrorText(r.error));
    CloseReader(r);
    return;
  }
  Line(d, d.marks_file + ": " + Plural(r.records, "mark"));
  if (r.records > 0) {
    Line(d, "    Rec  St  BBS       List        Msg#  Rec#  Header");
  }
  std::vector<uint8_t> block;
  size_t count = 0;
  while (ReadBlock(r, block, kBlockRecords, &count)) {
    for (size_t i = 0; i < count; ++i) {
      ForwardMark m;
      converter::DecodeForwardMark(&block[i * converter::kForwardMarkSize], m);
      size_t record_no = r.read - count + i + 1;
      std::string row = Format("%7zu %3u  ", record_no, unsigned{m.Status}) +
                        Padded(Shown(converter::FieldText(m.Bbs, 9))) + ' ' +
                        Padded(Shown(converter::FieldText(m.ListName, 9))) +
                        Format(" %6d %5d  ", m.MsgNumber, m.RecordNo);
      ShowMarkTarget(d, m, row, lists);
    }
  }
  ShowDamage(d, r, "a mark", converter::kForwardMarkSize);
  CloseReader(r);
}

void ShowStubs(Dump& d, bool has_private_dir) {
  std::string title = std::string(kPrivateList) + "/";
  if (!has_private_dir) {
    Line(d, title + ": not found (no stubs)");
    return;
  }
  if (!d.stubs_error.empty()) {
    Problem(d, title + ": *** cannot be read: " + d.stubs_error);
    return;
  }
  Line(d, title + ": " + Plural(d.stubs.size(), "stub"));
  for (const Stub& s : d.stubs) {
    std::string row = "  " + Padded(s.name, 7) + "  ";
    if (s.number) {
      Line(d, row + "holds " + std::to_string(*s.number));
    } else {
      Problem(d, row + "*** " + s.problem);
    }
  }
}

// The TPK files of a directory (full form, ending in "/"), by their names
// as they stand in it.
struct Found {
  int error = 0;                          // the directory could not be listed
  std::map<std::string, ListPair> lists;  // by upper-case base name
  std::string marks_file;                 // empty when there is none
  std::string private_dir;                // empty when there is none
  bool empty() const {
    return lists.empty() && marks_file.empty() && private_dir.empty();
  }
};

Found FindTpkFiles(const std::string& dir) {
  Found f;
  std::vector<std::string> names;
  f.error = platform::ListDirectory(dir, &names);
  if (f.error != 0) return f;
  for (const std::string& name : names) {
    std::string upper = common::UpperCaseAscii(name);
    bool is_dir = platform::IsDirectory(dir + name);
    if (is_dir) {
      if (upper == kPrivateList) f.private_dir = name;
      continue;
    }
    platform::PathParts parts = platform::SplitPath(upper);
    if (parts.ext == ".LST") f.lists[parts.name].lst = name;
    if (parts.ext == ".NUM") f.lists[parts.name].num = name;
    if (upper == kMarksFile) f.marks_file = name;
  }
  return f;
}

std::string DirForm(const std::string& dir) {
  std::string full = platform::FullPath(dir);
  platform::EndWithSeparator(full);
  return full;
}

DumpResult Run(Dump& d) {
  Line(d, "TPK list files in " + d.dir);
  Found found = FindTpkFiles(d.dir);
  if (found.error != 0) {
    Line(d);
    Problem(d, "*** The directory cannot be read: " +
                   platform::IoErrorText(found.error));
    return std::move(d.result);
  }
  const std::map<std::string, ListPair>& lists = found.lists;
  const bool has_marks_file = !found.marks_file.empty();
  const bool has_private_dir = !found.private_dir.empty();
  d.marks_file = found.marks_file;
  d.private_dir = found.private_dir;
  if (found.empty()) {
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

DumpResult DumpTpkFiles(const std::string& dir, DumpWriter writer) {
  Dump d;
  d.writer = writer;
  d.dir = DirForm(dir);
  return Run(d);
}

bool HoldsTpkFiles(const std::string& dir) {
  Found found = FindTpkFiles(DirForm(dir));
  return found.error != 0 || !found.empty();
}

std::string UsageText() {
  return "TPKDUMP shows the TPK list files of a target directory as text:\n"
         "the headers of every .LST file with their record number and\n"
         "status, the values of every .NUM file, the marks in RXMSG.TPK\n"
         "with the header each points at, and the stubs in MSG_PRIV/\n"
         "with the message number each holds.\n"
         "\n"
         "Usage: TPKDUMP [<directory>]\n"
         "       TPKDUMP /M [<MAILCONV.CFG>]\n"
         "\n"
         "/? or /H     - This helptext.\n"
         "<directory>  - Target directory (default: the current directory,\n"
         "               or when that holds no list files the ListDir of\n"
         "               MAILCONV.CFG beside TPKDUMP); a DOS path\n"
         "               (C:\\TPK\\LISTS\\) goes through the drive map.\n"
         "/M           - The drive map of DOS paths in force, the host\n"
         "               folder each setting of MAILCONV.CFG reaches, and\n"
         "               the folders that are missing.\n"
         "\n"
         "A name may be an absolute path; one that reads as an option\n"
         "(/C..., /E) is given as ./name or /./path.\n"
         "\n"
         "Exit code 0: all files read and consistent; 1: no such directory\n"
         "or a wrong command line; 2: a damaged file, a mark that points\n"
         "at no header or at another message, or a missing folder (lines\n"
         "with ***).\n" +
         ExplainUsageText() + JournalUsageText();
}

}  // namespace viewer
