#include "converter/driver.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cfgtool/cfgtool.h"
#include "common/helpers.h"
#include "common/kit_version.h"
#include "converter/capture_resume.h"
#include "converter/capture_state.h"
#include "converter/dos_paths.h"
#include "converter/filing.h"
#include "converter/journal.h"
#include "converter/line_pipeline.h"
#include "converter/list_files.h"
#include "converter/output.h"
#include "converter/parser.h"
#include "converter/patterns.h"
#include "converter/report.h"
#include "converter/rescan.h"
#include "converter/run_state.h"
#include "converter/settings.h"
#include "converter/threads.h"
#include "platform/fs.h"
#include "platform/line_console.h"
#include "platform/process.h"
#include "platform/record_file.h"
#include "platform/text_file.h"

namespace converter {
namespace {

constexpr char kTitle[] = "FBB-List to TPK file-format converter";
constexpr const char* kVersion = common::kKitVersion;
// The capture file's read buffer.
constexpr size_t kReadBuffer = 32767;

// The host path of ListFile (ListFile itself unless it is a DOS path).
std::string capture_path;

[[noreturn]] void FailWith(const std::string& message) {
  if (Talk(3)) SayError(message);
  Fail(1);
}

// A file that could not be opened or read: its message, then on standard
// error what was looked for on this system and what is wrong with it.
[[noreturn]] void FailOpening(const std::string& message,
                              const std::string& host_path, int error) {
  if (Talk(3)) {
    SayError(message);
    SayWhyNotOpened(host_path, error);
  }
  Fail(1);
}

// Opens a header list for update: an existing file for reading and
// writing, a missing one created empty.
int OpenList(HeaderList& list, const std::string& path) {
  if (common::FileExists(path)) {
    return platform::OpenRecordFile(list.file, path, kHeaderSize);
  }
  return platform::CreateRecordFile(list.file, path, kHeaderSize);
}

// Opens a counter file: an existing one is read, a missing one created
// holding the creation record.
int OpenCounter(platform::RecordFile& f, const std::string& path,
                CounterRecord& counter, const CounterRecord& created) {
  uint8_t bytes[kCounterSize];
  if (common::FileExists(path)) {
    int e = platform::OpenRecordFile(f, path, kCounterSize);
    if (e == 0) e = platform::ReadRecord(f, bytes);
    if (e == 0) DecodeCounter(bytes, counter);
    return e;
  }
  int e = platform::CreateRecordFile(f, path, kCounterSize);
  counter = created;
  EncodeCounter(counter, bytes);
  if (e == 0) e = platform::WriteRecord(f, bytes);
  return e;
}

int WriteCounter(platform::RecordFile& f, const CounterRecord& counter) {
  uint8_t bytes[kCounterSize];
  EncodeCounter(counter, bytes);
  int e = platform::SeekRecord(f, 0);
  if (e == 0) e = platform::WriteRecord(f, bytes);
  return e;
}

void CheckRequiredSettings() {
  bool missing = false;
  auto check = [&](const ShortString& value, const char* message) {
    if (!value.empty()) return;
    missing = true;
    if (Talk(3)) {
      SayLine(message);
      SayLine();
    }
  };
  check(ListFile, "*** Error: Name of the capture-file ?");
  check(ListDir, "*** Error: Target directory ?");
  check(BBSCall, "*** Error: BBS-call ?");
  if (!missing) return;
  if (Talk(3)) ConsoleBell();
  ShowHelp();
}

void UpperCaseList(PatternList& list, uint16_t count) {
  for (size_t i = 0; i < count && i < kListCapacity; ++i) {
    list[i] = common::UpperCase(list[i].str());
  }
}

void OpenTpkFiles() {
  TpkFiles& f = Files;
  f.bbs_list_path = TargetFile(Bbs + ".LST");
  if (int e = OpenList(f.bbs_list, f.bbs_list_path)) {
    FailOpening("*** Error reading " + Shown(f.bbs_list_path), f.bbs_list_path,
                e);
  }

  f.rxmsg_path = TargetFile("RXMSG.TPK");
  {
    int e =
        common::FileExists(f.rxmsg_path)
            ? platform::OpenRecordFile(f.rxmsg, f.rxmsg_path, kForwardMarkSize)
            : platform::CreateRecordFile(f.rxmsg, f.rxmsg_path,
                                         kForwardMarkSize);
    if (e == 0) e = platform::SeekEnd(f.rxmsg);
    if (e != 0) {
      FailOpening("*** Error accessing " + Shown(f.rxmsg_path), f.rxmsg_path,
                  e);
    }
  }

  f.priv_num_path = TargetFile("MSG_PRIV.NUM");
  if (int e = OpenCounter(f.priv_num, f.priv_num_path, f.priv_counter,
                          CounterRecord{1, 1, 1})) {
    FailOpening("*** Error accessing " + Shown(f.priv_num_path),
                f.priv_num_path, e);
  }

  f.priv_list_path = TargetFile("MSG_PRIV.LST");
  {
    int e = OpenList(f.priv_list, f.priv_list_path);
    if (e == 0) e = platform::SeekEnd(f.priv_list.file);
    if (e != 0) {
      FailOpening("*** Error reading " + Shown(f.priv_list_path),
                  f.priv_list_path, e);
    }
  }

  if (SaveExcludes) {
    f.excl_list_path = TargetFile("EXCLUDE.LST");
    int e = OpenList(f.excl_list, f.excl_list_path);
    if (e == 0) e = platform::SeekEnd(f.excl_list.file);
    if (e != 0) {
      FailOpening("*** Error reading " + Shown(f.excl_list_path),
                  f.excl_list_path, e);
    }
  }
}

void AppendDec(std::string& out, uint32_t value) {
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// The counts line of the conversion, built into out (no allocation once
// out has grown).
void Totals(std::string& out) {
  out.assign("Lines read: ");
  AppendDec(out, Counters.LinesRead);
  out.append("  New mails: ");
  AppendDec(out, Counters.NewMails);
  out.append("  AutoFwd: ");
  AppendDec(out, Counters.AutoFwdCount);
  out.append("  Excluded: ");
  AppendDec(out, Counters.ExcludedCount);
  out.append("  Private: ");
  AppendDec(out, Counters.PrivateCount);
}

std::string Totals() {
  std::string out;
  Totals(out);
  return out;
}

// The disk-free check: the capture file opened a second time to learn its
// size. The conversion may write about twice the capture's bytes (an
// 80-byte header for a list line of about 70), so that much must be free.
void CheckDiskSpace() {
  platform::RecordFile bytes;
  const int opened = platform::OpenRecordFileForReading(bytes, capture_path, 1);
  bool failed = opened != 0;
  if (!failed && DiskCheck) {
    int64_t size = 0;
    int64_t free_bytes = platform::FreeBytes(Dir);
    if (platform::RecordCount(bytes, &size) != 0 || free_bytes < 0) {
      failed = true;
    } else if (free_bytes < 2 * size) {
      if (Talk(3)) {
        SayLine("*** Error: Not enough diskspace (I think).");
        SayLine("           Use /D to suppress this error.");
      }
      Fail(1);
    }
  }
  if (platform::IsOpen(bytes) && platform::CloseRecordFile(bytes) != 0) {
    failed = true;
  }
  if (failed) {
    if (Talk(3)) {
      SayLine("*** Error while checking diskspace (why?).");
      if (opened != 0) SayWhyNotOpened(capture_path, opened);
    }
    Fail(1);
  }
}

// A capture whose message lines are all at or below the counter, the
// highest of them below half of it: the BBS's numbers went round past
// 999999, or it was renumbered, and no message will be new until the
// counter is set back. Said once, on standard error.
void NumbersBelowCounter(int32_t highest, int32_t counter,
                         const std::string& num_path) {
  SayOnStderr("*** Notice: nothing filed: the highest message number read, " +
              Dec(highest) + ", is below half of the last one filed, " +
              Dec(counter) + " (LastNumber of " + Shown(num_path) +
              "): numbers wrapped past 999999 or the BBS was renumbered? "
              "See \"What a listing must look like\" in MAILCONV.DOC.");
}

// SetWriteAtOnceForTesting.
bool write_at_once = false;

// Converts the capture; false when the capture was rewritten while it was
// read (the run's files are then flushed and the counters not written).
bool Convert() {
  TpkFiles& f = Files;
  if (Talk(2)) {
    SayLine("Converting...");
    SayLine("Sourcefile       : " + ListFile.str());
    SayLine("Destinationfile  : " + Shown(f.bbs_list_path));
  }
  ResetCounters();
  if (int e = platform::SeekEnd(f.bbs_list.file)) {
    platform::FatalIoError("seek", Shown(f.bbs_list_path), e);
  }

  static std::array<char, kReadBuffer> buffer;
  platform::TextIn capture;
  if (int e = platform::OpenTextIn(capture, capture_path, buffer)) {
    FailOpening("*** Error reading " + ListFile.str(), capture_path, e);
  }
  CheckDiskSpace();

  const std::string bbs_num_path = TargetFile(Bbs + ".NUM");
  platform::RecordFile bbs_num;
  CounterRecord bbs_counter;
  if (int e =
          OpenCounter(bbs_num, bbs_num_path, bbs_counter, CounterRecord{})) {
    FailOpening("*** Error accessing " + Shown(bbs_num_path), bbs_num_path, e);
  }
  if (Talk(2)) SayLine();

  // A capture that grew since it was converted is read on from where that
  // run ended; every line from there on is new.
  const bool resumed =
      BeginCaptureReading(capture, capture_path, Dir + "\n" + Bbs) > 0;
  ReadingEnd reading_end = ReadingEnd::kThrough;

  bool stop = false;
  std::string progress;
  progress.reserve(128);
  // With no console to draw on, the progress line is not even built.
  const ProgressCondition progress_due;
  const bool show_progress = progress_due.Shown();
  // With no progress line to draw, the lists and marks are written behind
  // the steps (list_files.h): the same files and messages in far fewer
  // writes. A test build can have every write made as its step comes
  // (SetWriteAtOnceForTesting), to compare the two.
  if (!show_progress && !write_at_once) BeginWriteBehind();
  // The lines come read, parsed and decided from the pipeline's threads;
  // everything that writes, counts or shows happens here, line by line.
  LinePipeline pipeline;
  pipeline.Start(capture, WorkerThreads());
  HeaderRecord redone;
  // ESC, Ctrl-C and SIGTERM stop the run the way ESC does, so that the
  // lists and the counters stay in step; asked after every line.
  auto stopped_by_user = [&] {
    const bool esc = platform::ConsoleKeyPressed() &&
                     platform::ConsoleReadKey() == platform::kKeyEsc;
    if (!esc && !platform::ConsoleStopRequested()) return false;
    State.CaptureMarker = std::string_view();
    reading_end = ReadingEnd::kAborted;
    std::string message = Padded79("*** Conversion aborted.");
    if (Talk(2)) SayLineAtColumn1(message);
    return true;
  };
  // Writing behind, a batch of lines that are all new mail filed plainly
  // is filed as one run, as line by line it would be, when no key and no
  // stop is waiting before it (those are then met at its first line).
  const bool plain_runs = WritingBehind();
  // For the notice on numbers that fell below the counter: the highest
  // message number read, and whether any was new.
  const int32_t counter_at_start = bbs_counter.LastNumber;
  int32_t highest = -1;
  bool any_new = false;
  while (!stop) {
    LinePipeline::PlainRun run;
    if (plain_runs && !platform::ConsoleStopRequested() &&
        !platform::ConsoleKeyPressed() &&
        pipeline.NextPlainRun(bbs_counter.LastNumber, &run)) {
      Counters.LinesRead += static_cast<uint32_t>(run.count);
      any_new = true;
      FilePlainRun(f.bbs_list, run.headers, run.count, run.last_filed);
      bbs_counter.LastNumber = run.last;
      stop = stopped_by_user();
      continue;
    }
    const PipedLine* piped = pipeline.Next();
    if (piped == nullptr) break;
    const std::string_view line = piped->text;
    if (progress_due.Due(Counters.LinesRead)) {
      Totals(progress);
      ShowProgress(progress);
    }
    ++Counters.LinesRead;
    const int32_t n = piped->redo ? ParseListLine(line, redone) : piped->result;
    if (n >= 0) {
      if (n > highest) highest = n;
      if (IsNewMail(n, bbs_counter.LastNumber)) {
        any_new = true;
        if (piped->redo) {
          FileNewMail(f.bbs_list, redone);
        } else {
          FileDecided(f.bbs_list, piped->header, piped->decision);
        }
        bbs_counter.LastNumber = n;
      }
    } else if (IsCaptureMarker(line)) {
      if (!resumed && line == State.CaptureMarker.str()) {
        if (Talk(2)) {
          SayLineAtColumn1(Padded79("File has already been processed."));
        }
        reading_end = ReadingEnd::kAlreadyProcessed;
        stop = true;
      } else {
        State.CaptureMarker = line;
      }
    }
    if (stopped_by_user()) stop = true;
  }
  pipeline.Stop();

  // Every list is on disk before the counters move on: a failure after
  // this point leaves no filed header only in memory.
  EndWriteBehind();
  if (ListFlush(f.bbs_list) != 0) {
    FailWith("*** Error writing to " + Shown(f.bbs_list_path));
  }
  if (ListFlush(f.priv_list) != 0) {
    FailWith("*** Error writing to " + Shown(f.priv_list_path));
  }
  if (SaveExcludes && ListFlush(f.excl_list) != 0) {
    FailWith("*** Error writing to " + Shown(f.excl_list_path));
  }
  if (capture.pending_error != 0) {
    if (Talk(3)) {
      SayLine("*** Error reading " + ListFile.str());
      SayError("    or writing " + Shown(f.bbs_list_path));
    }
    Fail(1);
  }
  if (CaptureRewritten(capture)) {
    int e = platform::CloseRecordFile(bbs_num);
    int c = platform::CloseTextIn(capture);
    if (e != 0 || c != 0) FailWith("*** Error closing files");
    return false;
  }
  EndCaptureReading(capture, reading_end);
  if (!stop && !any_new && highest >= 0 &&
      2 * int64_t{highest} < int64_t{counter_at_start} && Talk(2)) {
    NumbersBelowCounter(highest, counter_at_start, bbs_num_path);
  }
  if (Talk(2)) SayLineAtColumn1(Totals());

  JournalFinishing();
  {
    int e = WriteCounter(bbs_num, bbs_counter);
    int c = platform::CloseRecordFile(bbs_num);
    if (e != 0 || c != 0) FailWith("*** Error writing " + Shown(bbs_num_path));
    platform::CloseTextIn(capture);
  }

  if (SaveExcludes) {
    const std::string path = TargetFile("EXCLUDE.NUM");
    platform::RecordFile excl_num;
    CounterRecord counter;
    int e = OpenCounter(excl_num, path, counter,
                        CounterRecord{bbs_counter.LastNumber, 0, 0});
    if (e == 0) {
      counter.LastNumber = bbs_counter.LastNumber;
      e = WriteCounter(excl_num, counter);
    }
    if (platform::IsOpen(excl_num)) {
      int c = platform::CloseRecordFile(excl_num);
      if (e == 0) e = c;
    }
    if (e != 0) FailOpening("*** Error accessing " + Shown(path), path, e);
  }

  if (Talk(2)) ReportAutoFwd();
  return true;
}

// After a capture rewritten while it was read: every file of the run
// closed with nothing more written, the run put back from its journal, one
// line, and the end of the run as after ESC (exit code 0), with nothing
// recorded. The next run reads the capture as it stands.
[[noreturn]] void AbandonConversion() {
  TpkFiles& f = Files;
  bool failed = false;
  if (SaveExcludes) failed |= platform::CloseRecordFile(f.excl_list.file) != 0;
  failed |= platform::CloseRecordFile(f.priv_list.file) != 0;
  failed |= platform::CloseRecordFile(f.bbs_list.file) != 0;
  failed |= platform::CloseRecordFile(f.priv_num) != 0;
  failed |= platform::CloseRecordFile(f.rxmsg) != 0;
  if (failed) FailWith("*** Error closing files");
  AbandonRun();
  if (Talk(3)) {
    // Over the progress line on the console, as the run's other last lines.
    platform::ConsoleSync();
    platform::ConsoleColumn1();
    platform::ErrLine("*** " + ListFile.str() +
                      " was rewritten while it was read: nothing of this "
                      "run is kept; the next run converts it as it stands.");
  }
  ReleaseRunLock();
  Fail(0);
}

void Close() {
  TpkFiles& f = Files;
  if (ListFlush(f.priv_list) != 0) {
    FailWith("*** Error writing to " + Shown(f.priv_list_path));
  }
  if (SaveExcludes && ListFlush(f.excl_list) != 0) {
    FailWith("*** Error writing to " + Shown(f.excl_list_path));
  }
  if (ListFlush(f.bbs_list) != 0) {
    FailWith("*** Error writing to " + Shown(f.bbs_list_path));
  }
  JournalFinishing();
  if (WriteCounter(f.priv_num, f.priv_counter) != 0) {
    FailWith("*** Error writing " + Shown(f.priv_num_path));
  }
  bool failed = false;
  if (SaveExcludes) failed |= platform::CloseRecordFile(f.excl_list.file) != 0;
  failed |= platform::CloseRecordFile(f.priv_list.file) != 0;
  failed |= platform::CloseRecordFile(f.bbs_list.file) != 0;
  failed |= platform::CloseRecordFile(f.priv_num) != 0;
  int64_t marks = 0;
  bool empty = platform::RecordCount(f.rxmsg, &marks) == 0 && marks == 0;
  failed |= platform::CloseRecordFile(f.rxmsg) != 0;
  if (empty) failed |= platform::EraseFile(f.rxmsg_path) != 0;
  if (failed) FailWith("*** Error closing files");
}

// The list directory as the waiting line names it, before the run has
// made it whole: the folder of the state file when no directory is set.
std::string ListDirForMessages(const ResolvedPath& target) {
  if (target.host.empty()) return platform::SplitPath(StateFileName()).dir;
  return NamesOfTargetDir(target).shown;
}

}  // namespace

void SetWriteAtOnceForTesting(bool on) {
  write_at_once = on;
}

int ConverterMain(const std::vector<std::string>& args) {
  platform::LineConsoleStart();
  cfgtool::CfgInit();
  SetDefaults();
  ResetCounters();
  ResetFiles();
  ForgetCaptureReading();
  ResetMarkIndex();
  ForgetPreparedPatterns();
  State = CaptureState{};
  Dir.clear();
  Bbs.clear();
  ResetDosPaths();

  LoadSettings(args);
  if (Talk(2)) {
    SayLine(std::string(kTitle) + " " + kVersion);
    SayLine();
  }
  // DOS drive paths are mapped before any file is opened: a drive that
  // cannot be reached stops the run with nothing written.
  const ResolvedPath capture =
      ResolveSettingPath(ListFile.str(), ListFileSource());
  const ResolvedPath target =
      ResolveSettingPath(ListDir.str(), ListDirSource());
  if (!capture.ok()) FailWith(capture.error);
  if (!target.ok()) FailWith(target.error);
  capture_path = capture.host;
  // One run at a time on the state file and the lists; a run that was
  // killed or failed is undone before anything is read.
  AcquireRunLock(ListDirForMessages(target));
  RollBackInterruptedRun(target.host.empty() ? std::string()
                                             : NamesOfTargetDir(target).host);
  LoadCaptureState(State);
  CheckRequiredSettings();

  // A DOS target directory keeps its DOS full form for the messages.
  const TargetDirNames names = NamesOfTargetDir(target);
  Dir = names.host;
  ListDir = names.shown;
  SetTargetDir(names.host, names.shown, target.dos);

  UpperCaseSettings();
  Bbs = BBSCall.str();
  PreparePatterns();

  // The rescan's room for its journal is there before anything changes.
  if (Rescan) {
    CheckRescanRoom(TargetFile(Bbs + ".LST"), TargetFile("RXMSG.TPK"));
  }
  BeginJournal(Dir, Bbs);
  OpenTpkFiles();
  platform::AtExit(FlushAllLists);
  {
    const std::string priv_dir = TargetFile("MSG_PRIV");
    if (!common::FileExists(priv_dir)) {
      if (int e = platform::MakeDir(priv_dir)) {
        platform::FatalIoError("mkdir", Shown(priv_dir), e);
      }
    }
  }
  if (Rescan) RescanList(Files.bbs_list, Files.bbs_list_path);
  if (!NoConvert && !Convert()) AbandonConversion();
  Close();
  SaveCaptureState(State);
  SaveResumePoint();
  EndJournal();
  ReleaseRunLock();
  platform::OutClose();
  return 0;
}

void CheckRunSettings() {
  CheckRequiredSettings();
}

void UpperCaseSettings() {
  UpperCaseList(RXSubject, RXSubjectCount);
  UpperCaseList(ExclSubj, ExclSubjCount);
  UpperCaseList(Receive, ReceiveCount);
  UpperCaseList(Exclude, ExcludeCount);
  BBSCall = common::UpperCase(BBSCall.str());
  MyCall = common::UpperCase(MyCall.str());
}

std::string TotalsLine() {
  return Totals();
}

}  // namespace converter
