#include "converter/driver.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cfgtool/cfgtool.h"
#include "common/helpers.h"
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
#include "converter/run.h"
#include "converter/settings.h"
#include "converter/threads.h"
#include "platform/fs.h"
#include "platform/line_console.h"
#include "platform/process.h"
#include "platform/record_file.h"
#include "platform/text_file.h"

namespace converter {
namespace {

// The capture file's read buffer.
constexpr size_t kReadBuffer = 32767;

void AppendDec(std::string& out, uint32_t value) {
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// The counts line of the conversion, built into out (no allocation once
// out has grown).
void Totals(std::string& out, const RunCounters& counters) {
  out.assign("Lines read: ");
  AppendDec(out, counters.LinesRead);
  out.append("  New mails: ");
  AppendDec(out, counters.NewMails);
  out.append("  AutoFwd: ");
  AppendDec(out, counters.AutoFwdCount);
  out.append("  Excluded: ");
  AppendDec(out, counters.ExcludedCount);
  out.append("  Private: ");
  AppendDec(out, counters.PrivateCount);
}

std::string Totals(const RunCounters& counters) {
  std::string out;
  Totals(out, counters);
  return out;
}

// The disk-free check: the capture file opened a second time to learn its
// size. The conversion may write about twice the capture's bytes (an
// 80-byte header for a list line of about 70), so that much must be free.
void CheckDiskSpace(const Run& run) {
  const std::string& capture_path = run.capture_path;
  platform::RecordFile bytes;
  const int opened = platform::OpenRecordFileForReading(bytes, capture_path, 1);
  bool failed = opened != 0;
  if (!failed && DiskCheck) {
    int64_t size = 0;
    int64_t free_bytes = platform::FreeBytes(run.dir);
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
bool Convert(Run& run) {
  TpkFiles& f = run.files;
  RunCounters& counters = run.counters;
  if (Talk(2)) {
    SayLine("Converting...");
    SayLine("Sourcefile       : " + ListFile.str());
    SayLine("Destinationfile  : " + Shown(f.bbs_list_path));
  }
  if (int e = platform::SeekEnd(f.bbs_list.file)) {
    platform::FatalIoError("seek", Shown(f.bbs_list_path), e);
  }

  static std::array<char, kReadBuffer> buffer;
  platform::TextIn capture;
  if (int e = platform::OpenTextIn(capture, run.capture_path, buffer)) {
    FailOpening("*** Error reading " + ListFile.str(), run.capture_path, e);
  }
  CheckDiskSpace(run);

  const std::string bbs_num_path = TargetFile(run.bbs + ".NUM");
  platform::RecordFile bbs_num;
  CounterRecord bbs_counter;
  if (int e =
          OpenCounter(bbs_num, bbs_num_path, bbs_counter, CounterRecord{})) {
    FailOpening("*** Error accessing " + Shown(bbs_num_path), bbs_num_path, e);
  }
  if (Talk(2)) SayLine();

  // A capture that grew since it was converted is read on from where that
  // run ended; every line from there on is new.
  const bool resumed = BeginCaptureReading(capture, run.capture_path,
                                           run.dir + "\n" + run.bbs) > 0;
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
  pipeline.Start(capture, ConversionWorkers());
  HeaderRecord redone;
  // ESC, Ctrl-C and SIGTERM stop the run the way ESC does, so that the
  // lists and the counters stay in step; asked after every line.
  auto stopped_by_user = [&] {
    const bool esc = platform::ConsoleKeyPressed() &&
                     platform::ConsoleReadKey() == platform::kKeyEsc;
    if (!esc && !platform::ConsoleStopRequested()) return false;
    run.state.CaptureMarker = std::string_view();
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
    LinePipeline::PlainRun plain;
    if (plain_runs && !platform::ConsoleStopRequested() &&
        !platform::ConsoleKeyPressed() &&
        pipeline.NextPlainRun(bbs_counter.LastNumber, &plain)) {
      counters.LinesRead += static_cast<uint32_t>(plain.count);
      any_new = true;
      FilePlainRun(f.bbs_list, plain.headers, plain.count, plain.last_filed);
      bbs_counter.LastNumber = plain.last;
      stop = stopped_by_user();
      continue;
    }
    const PipedLine* piped = pipeline.Next();
    if (piped == nullptr) break;
    const std::string_view line = piped->text;
    if (progress_due.Due(counters.LinesRead)) {
      Totals(progress, counters);
      ShowProgress(progress);
    }
    ++counters.LinesRead;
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
      if (!resumed && line == run.state.CaptureMarker.str()) {
        if (Talk(2)) {
          SayLineAtColumn1(Padded79("File has already been processed."));
        }
        reading_end = ReadingEnd::kAlreadyProcessed;
        stop = true;
      } else {
        run.state.CaptureMarker = line;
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
  if (Talk(2)) SayLineAtColumn1(Totals(counters));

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
[[noreturn]] void AbandonConversion(Run& run) {
  TpkFiles& f = run.files;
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

}  // namespace

void SetWriteAtOnceForTesting(bool on) {
  write_at_once = on;
}

int ConverterMain(const std::vector<std::string>& args) {
  platform::LineConsoleStart();
  Run run;
  run.Start(args);
  if (Rescan) RescanList(run.files.bbs_list, run.files.bbs_list_path);
  if (!NoConvert && !Convert(run)) AbandonConversion(run);
  run.Finish();
  platform::OutClose();
  return 0;
}

std::string TotalsLine(const RunCounters& counters) {
  return Totals(counters);
}

}  // namespace converter
