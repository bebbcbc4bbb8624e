// One run of the converter, from its start to its end, and everything it
// holds on the way.
//
// A Run is the home of a run: its start-up (the settings, the drive map,
// the run lock and the roll-back of an interrupted run), the files it has
// open, its counters, the capture state, the names it works with, and its
// end (the files closed, the state saved, the journal ended, the lock
// given up). MAILCONV's conversion and rescan go through one; TPKDUMP's
// explanations take the same start-up as a look, which holds no lock and
// changes nothing on disk. Every Run begins fresh: nothing counted,
// nothing open, nothing left of a run before it in the same process.
//
// One run at a time in a process: the modules of the converter find the
// run in progress as Run::Current(). State a module keeps for one run
// only (the marks index, the reading of the capture, the prepared
// patterns) is a RunPiece, fresh in every run.
#ifndef CONVERTER_RUN_H_
#define CONVERTER_RUN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/dos_paths.h"
#include "converter/journal.h"
#include "converter/list_files.h"
#include "converter/settings.h"
#include "converter/tpk_files.h"
#include "platform/record_file.h"

namespace converter {

// 32-bit: a capture of more lines than 16 bits can count still shows the
// right totals.
struct RunCounters {
  uint32_t LinesRead = 0;
  uint32_t NewMails = 0;
  uint32_t AutoFwdCount = 0;
  uint32_t ExcludedCount = 0;
  uint32_t PrivateCount = 0;
  // Hits per entry of Receive and RXSubject (index 0 is entry 1).
  uint32_t ReceiveHits[kListCapacity] = {};
  uint32_t RXSubjectHits[kListCapacity] = {};
};

// What a look at the list directory found of a run that was killed or
// ended on a failure.
enum class Interrupted : uint8_t {
  kNone,     // no journal: the lists stand as the last run left them
  kWhole,    // a journal the next run rolls back
  kBlocked,  // a journal the next run stops on: damaged, or its undoing
             // would undo a later write
};

class Run {
 public:
  // A fresh run: nothing counted, nothing open, no start-up made.
  Run();
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The run in progress (the innermost Run alive); outside any run (a
  // test of one module), one that lasts and is never started.
  static Run& Current();
  // Raised by every Run constructed; RunPiece compares against it.
  static uint64_t Number();

  // MAILCONV's start-up, from its arguments: the settings, the title, the
  // drive map, the run lock, the roll-back of an interrupted run, the
  // capture state, the required settings, the target directory, the
  // upper-cased settings and the prepared patterns, the journal, and the
  // terminal program's files opened. Every failure is reported and ends
  // the program.
  void Start(const std::vector<std::string>& args);
  // The end of a run that went through: the lists written out, the
  // private counter written, the files closed, the capture state and the
  // resume point saved, the journal ended, the lock given up.
  void Finish();

  // TPKDUMP's start-up, the settings loaded as MAILCONV loads them: the
  // required settings, the target directory, the upper-cased settings
  // and the prepared patterns, and a look at the journal a killed or
  // failed run left. Read through roll_back(), the files stand as the
  // next run's roll-back leaves them. Holds no lock and writes nothing.
  void StartLook();
  Interrupted interrupted() const { return interrupted_; }
  const RollBackPreview& roll_back() const { return roll_back_; }

  RunCounters counters;
  CaptureState state;
  // The target directory in its full form, ending in "/", and as messages
  // show it (its DOS full form ending in a backslash, or the same).
  std::string dir;
  std::string shown_dir;
  // BBSCall after upper-casing.
  std::string bbs;
  // The host path of ListFile (ListFile itself unless it is a DOS path).
  std::string capture_path;
  TpkFiles files;

 private:
  // The start-up both take once the settings are loaded and checked and
  // the target directory resolved.
  void TakeTarget(const ResolvedPath& target);
  void OpenTpkFiles();

  struct Idle {};
  explicit Run(Idle) {}

  Run* outer_ = nullptr;
  Interrupted interrupted_ = Interrupted::kNone;
  RollBackPreview roll_back_;
};

// The test of the three required settings, after the settings are
// loaded: each missing one reported, then the help, exit code 1.
void CheckRequiredSettings();

// The counter files as a run opens and writes them: an existing one is
// read, a missing one created holding created. The I/O result.
int OpenCounter(platform::RecordFile& f, const std::string& path,
                CounterRecord& counter, const CounterRecord& created);
int WriteCounter(platform::RecordFile& f, const CounterRecord& counter);

// A reported failure of the run: its message (with the bell, when Silent
// is below 3), exit code 1; FailOpening adds on standard error what was
// looked for on this system and what is wrong with it.
[[noreturn]] void FailWith(const std::string& message);
[[noreturn]] void FailOpening(const std::string& message,
                              const std::string& host_path, int error);

// What a module keeps for one run only: a fresh T for every Run (outside
// any run, one T that lasts). Taken first on the run's main thread.
template <class T>
T& RunPiece() {
  static T piece;
  static uint64_t of_run = 0;
  if (of_run != Run::Number()) {
    piece = T{};
    of_run = Run::Number();
  }
  return piece;
}

}  // namespace converter

#endif  // CONVERTER_RUN_H_
