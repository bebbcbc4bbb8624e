#include "viewer/explain.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cfgtool/cfgtool.h"
#include "common/helpers.h"
#include "converter/capture_state.h"
#include "converter/dos_paths.h"
#include "converter/driver.h"
#include "converter/filing.h"
#include "converter/output.h"
#include "converter/parser.h"
#include "converter/patterns.h"
#include "converter/run.h"
#include "converter/settings.h"
#include "converter/tpk_files.h"
#include "platform/cp437.h"
#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/io_error.h"
#include "platform/process.h"
#include "platform/record_file.h"
#include "platform/text_file.h"
#include "viewer/tpk_dump.h"

namespace viewer {
namespace {

using converter::FilingDecision;
using converter::FilingPlace;
using converter::HeaderRecord;
using converter::PatternDecision;

constexpr size_t kBlockRecords = 256;
constexpr size_t kCaptureBuffer = 32767;
// Where the flag under a header's row starts: below its header.
constexpr size_t kFlagIndent = 13;

[[noreturn]] void FailWith(const std::string& message);

// Every name from the settings that TPKDUMP opens itself (the target
// directory ListDir and the capture file) is turned into the name opened
// here, and only here, through the drive map as MAILCONV does: a DOS path
// whose drive cannot be reached ends the run with MAILCONV's message.
// Messages name the capture file as written and the target directory as
// MAILCONV's do. The configuration file named with /C is opened by the
// converter's own LoadSettings, so that its name and messages are
// MAILCONV's.
converter::ResolvedPath SettingsPath(std::string_view name,
                                     std::string_view source) {
  converter::ResolvedPath r = converter::ResolveSettingPath(name, source);
  if (!r.ok()) FailWith(r.error);
  return r;
}

struct Options {
  bool tabs = false;
  std::vector<std::string> settings_args;  // /C<file>, for LoadSettings
  std::string config_name;                 // the last /C name, as written
  bool has_capture = false;
  std::string capture;  // as written
};

[[noreturn]] void FailWith(const std::string& message) {
  if (converter::Talk(3)) converter::SayError(message);
  converter::Fail(1);
}

bool IsOption(const std::string& arg, char letter) {
  return arg.size() == 2 && arg[0] == '/' &&
         common::UpperCaseAscii(arg.substr(1)) == std::string(1, letter);
}

// Code page 437 text as the glyphs the terminal shows, trailing blanks
// left out.
std::string Shown(std::string_view text) {
  std::string out = platform::Cp437ToUtf8(text);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A field of the tab-separated form: no tab or line end inside.
std::string Field(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// UTF-8 text blank-filled to width columns (a longer text stays whole).
std::string Padded(std::string text, size_t width) {
  size_t glyphs = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++glyphs;
  }
  if (glyphs < width) text.append(width - glyphs, ' ');
  return text;
}

std::string Plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

const char* YesNo(bool b) {
  return b ? "yes" : "no";
}

// One entry as the rule that decided: list, 1-based index, the entry as
// held, the field compared.
std::string EntryText(const char* list, size_t index,
                      const converter::ShortString& entry, bool call) {
  std::string field =
      call ? std::string(converter::CallEntryField(entry.str())) : "Subject";
  return std::string(list) + " " + std::to_string(index + 1) + " \"" +
         Shown(entry.str()) + "\" (" + field + ")";
}

// The rule of one pattern test: the readable text and the short name.
struct Rule {
  std::string text;        // Exclude 2 "<QQ9ZZ" (From) and ExclSubj 2 ...
  std::string short_name;  // Exclude 2+ExclSubj 2
};

Rule EntriesRule(const PatternDecision& d, bool exclude) {
  const char* call_list = exclude ? "Exclude" : "Receive";
  const char* subject_list = exclude ? "ExclSubj" : "RXSubject";
  const converter::PatternList& calls =
      exclude ? converter::Exclude : converter::Receive;
  const converter::PatternList& subjects =
      exclude ? converter::ExclSubj : converter::RXSubject;
  Rule r;
  std::string index = " " + std::to_string(d.index + 1);
  if (d.call_hit) {
    r.text = EntryText(call_list, d.index, calls[d.index], true);
    r.short_name = call_list + index;
  }
  if (d.subject_hit) {
    if (d.call_hit) {
      r.text += " and ";
      r.short_name += "+";
    }
    r.text += EntryText(subject_list, d.index, subjects[d.index], false);
    r.short_name += subject_list + index;
  }
  return r;
}

// What today's rules do with a header, in words.
struct Explanation {
  std::string text;       // the readable rule
  std::string filed_by;   // private, ExcludeOwn, Exclude 2 ..., or -
  std::string marked_by;  // private, Receive 1 ..., or -
};

Explanation Explain(const FilingDecision& d) {
  Explanation e{"", "-", "-"};
  if (d.place == FilingPlace::kPrivateList) {
    e.text = "private: To is MyCall " + Shown(converter::MyCall.str());
    e.filed_by = e.marked_by = "private";
    return e;
  }
  if (d.exclude_asked && d.excluded.hit) {
    if (d.excluded.own_mail) {
      e.text = "excluded: own mail, From is MyCall (ExcludeOwn)";
      e.filed_by = "ExcludeOwn";
    } else {
      Rule r = EntriesRule(d.excluded, true);
      e.text = "excluded: " + r.text;
      e.filed_by = r.short_name;
    }
    if (d.place == FilingPlace::kNowhere) e.text += ", dropped (SaveExcludes)";
  }
  if (d.autofwd_asked && d.autofwd.hit) {
    Rule r = EntriesRule(d.autofwd, false);
    if (!e.text.empty()) e.text += "; ";
    e.text += "marked: " + r.text;
    e.marked_by = r.short_name;
  }
  if (e.text.empty()) {
    e.text =
        d.autofwd.own_mail ? "no rule (own mail is never marked)" : "no rule";
  }
  return e;
}

// The name of a place; the BBS list is named for the BBS of the settings.
std::string PlaceName(FilingPlace place) {
  switch (place) {
    case FilingPlace::kBbsList:
      return converter::Run::Current().bbs + ".LST";
    case FilingPlace::kPrivateList:
      return "MSG_PRIV.LST";
    case FilingPlace::kExcludeList:
      return "EXCLUDE.LST";
    case FilingPlace::kNowhere:
      break;
  }
  return "nowhere";
}

struct View {
  bool tabs = false;
  int problems = 0;
  size_t headers = 0;
  size_t flagged = 0;
};

void Line(std::string_view text = {}) {
  platform::OutLine(text);
}

void Problem(View& v, std::string_view text) {
  Line(text);
  ++v.problems;
}

// Where today's rules disagree with where a header stands: its list, and
// for Status 0 and 4 whether it is marked. Empty when they agree.
std::string Disagreement(const HeaderRecord& h, FilingPlace stands,
                         const FilingDecision& d) {
  if (d.place != stands) {
    if (d.place == FilingPlace::kNowhere) {
      return "today's rules drop it (excluded, SaveExcludes off)";
    }
    if (d.place == FilingPlace::kBbsList && stands != FilingPlace::kBbsList) {
      return "today's rules file it in its BBS list";
    }
    return "today's rules file it in " + PlaceName(d.place);
  }
  if (h.Status == converter::kStatusMarked && !d.marked) {
    return "marked (Status 4), but no rule of today marks it";
  }
  if (h.Status == converter::kStatusPlain && d.marked) {
    return "not marked (Status 0), but today's rules mark it";
  }
  return {};
}

// One list file: each header with its rule, read block by block.
// The list is read as the next run leaves it: after the roll-back of an
// interrupted run, whose headers are then not explained.
void ExplainList(View& v, const std::string& name, FilingPlace stands) {
  const converter::Run& run = converter::Run::Current();
  const std::string path = converter::TargetFile(name);
  auto not_found = [&] {
    if (!v.tabs) Line(name + ": not found");
  };
  if (!common::FileExists(path)) return not_found();
  platform::RecordFile f;
  int64_t bytes = 0;
  int e = platform::OpenRecordFileForReading(f, path, 1);
  if (e == 0) e = platform::RecordCount(f, &bytes);
  if (platform::IsOpen(f)) platform::CloseRecordFile(f);
  if (e == 0) {
    bytes = run.roll_back().SizeAfter(path, bytes);
    if (bytes < 0) return not_found();
  }
  if (e == 0)
    e = platform::OpenRecordFileForReading(f, path, converter::kHeaderSize);
  if (e != 0) {
    Problem(v, name + ": *** cannot be read: " + platform::IoErrorText(e));
    if (platform::IsOpen(f)) platform::CloseRecordFile(f);
    return;
  }
  const size_t records = static_cast<size_t>(bytes) / converter::kHeaderSize;
  const size_t tail = static_cast<size_t>(bytes) % converter::kHeaderSize;
  if (!v.tabs) {
    Line(name + ": " + Plural(records, "header"));
    if (records > 0) {
      Line(Padded("    Rec  St  Header", kFlagIndent + 79 + 2) + "Rule");
    }
  }
  std::vector<uint8_t> block;
  size_t read = 0;
  while (e == 0 && read < records) {
    size_t want = std::min(kBlockRecords, records - read);
    block.resize(want * converter::kHeaderSize);
    size_t got = 0;
    e = platform::ReadRecords(f, block.data(), want, &got);
    if (e == 0 && got == 0) e = platform::kErrReadPastEnd;
    run.roll_back().PatchAfter(
        path, static_cast<int64_t>(read * converter::kHeaderSize), block.data(),
        got * converter::kHeaderSize);
    for (size_t i = 0; i < got; ++i) {
      HeaderRecord h;
      converter::DecodeHeader(&block[i * converter::kHeaderSize], h);
      const size_t record_no = read + i + 1;
      // Today's rules, as they file a header fresh from the capture.
      HeaderRecord fresh = h;
      fresh.Status = converter::kStatusPlain;
      const FilingDecision d = converter::DecideFiling(fresh);
      const Explanation x = Explain(d);
      const std::string flag = Disagreement(h, stands, d);
      ++v.headers;
      if (!flag.empty()) {
        ++v.flagged;
        ++v.problems;
      }
      const std::string text = Shown(converter::HeaderText(h));
      if (v.tabs) {
        Line(name + "\t" + std::to_string(record_no) + "\t" +
             std::to_string(unsigned{h.Status}) + "\t" +
             Field(Shown(common::Trim(converter::FieldText(h.Number, 7)))) +
             "\t" + Field(text) + "\t" + Field(x.filed_by) + "\t" +
             Field(x.marked_by) + "\t" + Field(x.text) + "\t" +
             PlaceName(d.place) + "\t" + YesNo(d.marked) + "\t" +
             YesNo(flag.empty()));
        continue;
      }
      char prefix[32];
      std::snprintf(prefix, sizeof prefix, "%7zu %3u  ", record_no,
                    unsigned{h.Status});
      Line(prefix + Padded(text, 79) + "  " + x.text);
      if (!flag.empty()) Line(std::string(kFlagIndent, ' ') + "*** " + flag);
    }
    read += got;
  }
  platform::CloseRecordFile(f);
  if (e != 0) {
    Problem(v, "  *** reading stopped after record " + std::to_string(read) +
                   ": " + platform::IoErrorText(e));
  }
  if (tail != 0) {
    Problem(v, "  *** partial record at the end: " + Plural(tail, "byte") +
                   " (a header has 80)");
  }
}

std::string ConfigName(const Options& o) {
  if (!o.config_name.empty()) {
    return converter::NamedConfigFile(o.config_name);
  }
  return converter::FileBesideProgram(converter::ProgramPath(), ".CFG");
}

int ExplainLists(const Options& o) {
  const converter::Run& run = converter::Run::Current();
  View v;
  v.tabs = o.tabs;
  if (v.tabs) {
    Line(
        "list\trecord\tstatus\tnumber\theader\tfiled_by\tmarked_by\trule\t"
        "today_list\ttoday_marked\tagrees");
  } else {
    Line("Headers in " + run.shown_dir + " explained by the settings of " +
         ConfigName(o));
    Line("MyCall " + Shown(converter::MyCall.str()) + ", BBSCall " +
         Shown(run.bbs) + "; ExcludeOwn " + YesNo(converter::ExcludeOwn) +
         ", SaveExcludes " + YesNo(converter::SaveExcludes) +
         ", AutoFwdExcludes " + YesNo(converter::AutoFwdExcludes));
  }
  const std::pair<std::string, FilingPlace> lists[] = {
      {run.bbs + ".LST", FilingPlace::kBbsList},
      {"EXCLUDE.LST", FilingPlace::kExcludeList},
      {"MSG_PRIV.LST", FilingPlace::kPrivateList},
  };
  for (const auto& [name, place] : lists) {
    if (!v.tabs) Line();
    ExplainList(v, name, place);
  }
  if (!v.tabs) {
    Line();
    if (v.flagged == 0) {
      Line(Plural(v.headers, "header") +
           ": each stands where today's rules file it.");
    } else {
      Line("*** " + std::to_string(v.flagged) + " of " +
           Plural(v.headers, "header") +
           " stand elsewhere or are marked otherwise than today's rules "
           "file them.");
    }
  }
  return v.problems == 0 ? 0 : 2;
}

// The capture state as MAILCONV would load it, only read: a missing file
// is the empty state (MAILCONV would create it).
void ReadCaptureState(converter::CaptureState& state) {
  const std::string name = converter::StateFileName();
  state = converter::CaptureState{};
  if (!common::FileExists(name)) return;
  platform::RecordFile f;
  uint8_t bytes[converter::kCaptureStateSize];
  int e =
      platform::OpenRecordFileForReading(f, name, converter::kCaptureStateSize);
  if (e == 0) e = platform::ReadRecord(f, bytes);
  if (e == 0) converter::DecodeCaptureState(bytes, state);
  if (platform::IsOpen(f)) {
    int c = platform::CloseRecordFile(f);
    if (e == 0) e = c;
  }
  if (e != 0) FailWith("*** Error reading " + name);
}

// The LastNumber of <BBS>.NUM, only read: a missing file holds 0 (MAILCONV
// would create it so).
int32_t ReadLastNumber(const std::string& path, bool* found) {
  const converter::Run& run = converter::Run::Current();
  *found = common::FileExists(path);
  int64_t size = 0;
  if (*found && platform::FileByteSize(path, &size) == 0 &&
      run.roll_back().SizeAfter(path, size) < 0) {
    *found = false;  // the interrupted run made it
  }
  if (!*found) return 0;
  std::string before;
  if (run.roll_back().ContentAfter(path, &before) &&
      before.size() >= converter::kCounterSize) {
    converter::CounterRecord c;
    converter::DecodeCounter(reinterpret_cast<const uint8_t*>(before.data()),
                             c);
    return c.LastNumber;
  }
  platform::RecordFile f;
  uint8_t bytes[converter::kCounterSize];
  int e = platform::OpenRecordFileForReading(f, path, converter::kCounterSize);
  if (e == 0) e = platform::ReadRecord(f, bytes);
  if (platform::IsOpen(f)) platform::CloseRecordFile(f);
  if (e != 0) FailWith("*** Error accessing " + path);
  converter::CounterRecord c;
  converter::DecodeCounter(bytes, c);
  return c.LastNumber;
}

// The parser's warnings for the current line.
std::vector<std::string>& Warnings() {
  static std::vector<std::string> warnings;
  return warnings;
}
void NoteWarning(std::string_view text) {
  Warnings().emplace_back(text);
}

struct DryRow {
  std::string number;
  std::string outcome;  // new, already filed, not a list line, ...
  std::string filed_in = "-";
  std::string marked = "-";
  std::string filed_by = "-";
  std::string marked_by = "-";
  std::string why;
};

void ShowRow(bool tabs, uint32_t line_no, const DryRow& r) {
  if (tabs) {
    Line(std::to_string(line_no) + "\t" + r.number + "\t" + r.outcome + "\t" +
         r.filed_in + "\t" + r.marked + "\t" + Field(r.filed_by) + "\t" +
         Field(r.marked_by) + "\t" + Field(r.why));
    return;
  }
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%7u  ", line_no);
  Line(prefix + Padded(r.number, 11) + "  " + Padded(r.filed_in, 12) + "  " +
       r.why);
}

// The conversion loop of MAILCONV on the capture file, every header given
// to the converter's own filing decision and counters instead of the
// files.
int DryRun(const Options& o) {
  converter::Run& run = converter::Run::Current();
  converter::RunCounters& counters = run.counters;
  const std::string& capture_name = converter::ListFile.str();
  static std::array<char, kCaptureBuffer> buffer;
  platform::TextIn capture;
  const std::string capture_path = platform::FullPath(
      SettingsPath(capture_name, o.has_capture ? "the capture file"
                                               : converter::ListFileSource())
          .host);
  if (platform::OpenTextIn(capture, capture_path, buffer) != 0) {
    FailWith("*** Error reading " + capture_name);
  }
  const std::string num_path = converter::TargetFile(run.bbs + ".NUM");
  bool num_found = false;
  int32_t last = ReadLastNumber(num_path, &num_found);

  if (o.tabs) {
    Line("line\tnumber\toutcome\tfiled_in\tmarked\tfiled_by\tmarked_by\twhy");
  } else {
    Line("Dry run of " + capture_name + " into " + run.shown_dir +
         " with the settings of " + ConfigName(o));
    Line(run.bbs + ".NUM: LastNumber " + std::to_string(last) +
         (num_found ? "" : " (not found)"));
    Line("   Line  " + Padded("Msg#", 11) + "  " + Padded("Filed in", 12) +
         "  Why");
  }

  converter::SetParserWarningSink(&NoteWarning);
  bool stop = false;
  std::string line;
  HeaderRecord header;
  while (!stop && !platform::TextAtEnd(capture) && capture.pending_error == 0) {
    if (platform::ReadTextLine(capture, &line) != 0) break;
    ++counters.LinesRead;
    Warnings().clear();
    // A Status the parser never writes: still there afterwards, the number
    // column held no number.
    header.Status = 0xFF;
    const int32_t n = converter::ParseListLine(line, header);
    DryRow r;
    if (n >= 0) {
      r.number = std::to_string(n);
      if (converter::IsNewMail(n, last)) {
        const FilingDecision d = converter::DecideFiling(header);
        converter::CountFiling(d);
        const Explanation x = Explain(d);
        r.outcome = "new";
        r.filed_in = PlaceName(d.place);
        r.marked = YesNo(d.marked);
        r.filed_by = x.filed_by;
        r.marked_by = x.marked_by;
        r.why = "new; " + x.text;
        last = n;
      } else {
        r.outcome = "already filed";
        r.why = "already filed (not above " + std::to_string(last) + ")";
      }
    } else if (converter::IsCaptureMarker(line)) {
      if (line == run.state.CaptureMarker.str()) {
        r.outcome = "already processed";
        r.why = "File has already been processed.";
        stop = true;
      } else {
        run.state.CaptureMarker = line;
        r.outcome = "capture marker";
        r.why = "not a list line: a new \"[File captured:\" line";
      }
    } else if (header.Status != 0xFF && !Warnings().empty()) {
      r.number = Shown(common::Trim(converter::FieldText(header.Number, 7)));
      r.outcome = "warning";
      for (const std::string& w : Warnings()) {
        if (!r.why.empty()) r.why += "; ";
        r.why += Shown(w);
      }
    } else {
      r.outcome = "not a list line";
      r.why = "not a list line";
    }
    ShowRow(o.tabs, counters.LinesRead, r);
  }
  converter::SetParserWarningSink(nullptr);
  if (capture.pending_error != 0) {
    if (converter::Talk(3)) {
      converter::SayLine("*** Error reading " + capture_name);
      converter::SayError(
          "    or writing " +
          converter::Shown(converter::TargetFile(run.bbs + ".LST")));
    }
    converter::Fail(1);
  }
  platform::CloseTextIn(capture);
  Line(converter::TotalsLine(counters));
  if (converter::NoConvert && !o.tabs) {
    Line(
        "(Convert is off in these settings: MAILCONV would not read the "
        "capture file.)");
  }
  return 0;
}

// The capture state as the roll-back of an interrupted run leaves it.
void StateAfterRollBack(converter::Run& run) {
  const std::string name = converter::StateFileName();
  std::string before;
  if (run.roll_back().ContentAfter(name, &before) &&
      before.size() >= converter::kCaptureStateSize) {
    converter::DecodeCaptureState(
        reinterpret_cast<const uint8_t*>(before.data()), run.state);
  }
}

// One line when a killed or failed run left its journal: in the readable
// form on standard output, beside the fields on standard error.
void SayInterrupted(const converter::Run& run, bool tabs) {
  const converter::JournalReport& r = run.roll_back().report;
  std::string line;
  switch (run.interrupted()) {
    case converter::Interrupted::kNone:
      return;
    case converter::Interrupted::kWhole:
      line = "*** A MAILCONV run was interrupted (its journal " + r.path +
             " is there): explained as its next run leaves the lists, with "
             "the interrupted run rolled back.";
      break;
    case converter::Interrupted::kBlocked:
      line =
          "*** A MAILCONV run was interrupted and its next run stops on "
          "the journal " +
          r.path + " (" + (r.damaged ? "damaged: " + r.problem : r.conflict) +
          "; see TPKDUMP /J): explained as the lists stand.";
      break;
  }
  if (tabs) {
    platform::ErrLine(line);
  } else {
    Line(line);
  }
}

}  // namespace

bool IsConfigOption(const std::string& arg) {
  return arg.size() >= 2 && arg[0] == '/' &&
         common::UpperCaseAscii(arg.substr(1, 1)) == "C";
}

bool WantsExplanation(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (IsOption(arg, 'E') || IsOption(arg, 'F') || IsConfigOption(arg)) {
      return true;
    }
  }
  return false;
}

int ExplainMain(const std::vector<std::string>& args) {
  Options o;
  for (const std::string& arg : args) {
    if (IsOption(arg, 'E')) continue;
    if (IsOption(arg, 'F')) {
      o.tabs = true;
    } else if (IsConfigOption(arg)) {
      o.settings_args.push_back(arg);
      o.config_name = arg.substr(2);
    } else if (IsOption(arg, '?') || IsOption(arg, 'H')) {
      platform::Out(UsageText());
      return 0;
    } else if (arg.size() == 2 && arg[0] == '/') {
      // A slash and one letter that is none of the options; every longer
      // word is a name (/home/qq0st/cap.txt).
      platform::OutLine("*** Error: Unknown option (" + arg + ").");
      platform::OutLine();
      platform::Out(ExplainUsageText());
      return 1;
    } else if (o.has_capture) {
      platform::OutLine("*** Error: Only one capture file can be explained.");
      platform::OutLine();
      platform::Out(ExplainUsageText());
      return 1;
    } else {
      o.has_capture = true;
      o.capture = arg;
    }
  }

  // The settings as MAILCONV beside TPKDUMP takes them.
  cfgtool::CfgInit();
  converter::SetDefaults();
  converter::Run run;
  platform::PathParts own = platform::SplitPath(platform::OwnPath());
  converter::SetProgramPath(own.dir + "MAILCONV");
  converter::LoadSettings(o.settings_args);
  if (o.has_capture) {
    ReadCaptureState(run.state);
    // The capture file given stands for ListFile, as /L would.
    converter::ListFile = o.capture;
  }
  run.StartLook();
  // MAILCONV's first file in the target directory.
  if (!platform::IsDirectory(run.dir)) {
    FailWith("*** Error reading " +
             converter::Shown(converter::TargetFile(run.bbs + ".LST")));
  }
  if (o.has_capture) StateAfterRollBack(run);
  SayInterrupted(run, o.tabs);
  int code = o.has_capture ? DryRun(o) : ExplainLists(o);
  platform::OutFlush();
  return code;
}

std::string ExplainUsageText() {
  return "\n"
         "Usage: TPKDUMP /E [/F] [/C<filename>] [<capture file>]\n"
         "\n"
         "/E           - Explain every header of <BBS>.LST, EXCLUDE.LST and\n"
         "               MSG_PRIV.LST by the rule that files it there under\n"
         "               the converter's settings; *** where today's rules\n"
         "               file it elsewhere or mark it otherwise.\n"
         "/F           - The same as tab-separated fields with a header row.\n"
         "/C<filename> - Configuration-filename, as for MAILCONV (default:\n"
         "               MAILCONV.CFG beside TPKDUMP).\n"
         "<capture file>\n"
         "             - Dry run: where MAILCONV would file each line of it\n"
         "               and why, and its totals line. Nothing is written.\n"
         "\n"
         "Exit code 0; 2 when a header is flagged or a list is damaged; 1\n"
         "for a wrong command line, and with MAILCONV's message for\n"
         "settings or a capture file that MAILCONV would reject.\n";
}

}  // namespace viewer
