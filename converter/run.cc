#include "converter/run.h"

#include <algorithm>
#include <cerrno>

#include "cfgtool/cfgtool.h"
#include "common/helpers.h"
#include "common/kit_version.h"
#include "converter/capture_resume.h"
#include "converter/capture_state.h"
#include "converter/output.h"
#include "converter/patterns.h"
#include "converter/rescan.h"
#include "converter/settings.h"
#include "platform/drive_map.h"
#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace converter {
namespace {

constexpr char kTitle[] = "FBB-List to TPK file-format converter";

Run* current = nullptr;
uint64_t runs = 0;

// Opens a header list for update: an existing file for reading and
// writing, a missing one created empty.
int OpenList(HeaderList& list, const std::string& path) {
  if (common::FileExists(path)) {
    return platform::OpenRecordFile(list.file, path, kHeaderSize);
  }
  return platform::CreateRecordFile(list.file, path, kHeaderSize);
}

// A list that new headers are added to: opened for update, at its end.
void OpenListAtEnd(HeaderList& list, const std::string& path) {
  int e = OpenList(list, path);
  if (e == 0) e = platform::SeekEnd(list.file);
  if (e != 0) FailOpening("*** Error reading " + Shown(path), path, e);
}

}  // namespace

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

namespace {

void UpperCaseList(PatternList& list, uint16_t count) {
  for (size_t i = 0; i < count && i < kListCapacity; ++i) {
    list[i] = common::UpperCase(list[i].str());
  }
}

void UpperCaseSettings() {
  UpperCaseList(RXSubject, RXSubjectCount);
  UpperCaseList(ExclSubj, ExclSubjCount);
  UpperCaseList(Receive, ReceiveCount);
  UpperCaseList(Exclude, ExcludeCount);
  BBSCall = common::UpperCase(BBSCall.str());
  MyCall = common::UpperCase(MyCall.str());
}

// The list directory as the waiting line names it, before the run has
// made it whole: the folder of the state file when no directory is set.
std::string ListDirForMessages(const ResolvedPath& target) {
  if (target.host.empty()) return platform::SplitPath(StateFileName()).dir;
  return NamesOfTargetDir(target).shown;
}

// The lists the program writes out when it ends on a failure.
void FlushTheRunsLists() {
  if (current != nullptr) FlushAllLists(current->files);
}

}  // namespace

Run::Run() : outer_(current) {
  current = this;
  ++runs;
  // A run reads the drive map afresh at its first DOS path.
  platform::ForgetDriveMap();
}

Run::~Run() {
  ReleaseRunLock();
  if (current == this) current = outer_;
}

Run& Run::Current() {
  if (current != nullptr) return *current;
  static Run* idle = new Run(Idle{});
  return *idle;
}

uint64_t Run::Number() {
  return runs;
}

void Run::TakeTarget(const ResolvedPath& target) {
  // A DOS target directory keeps its DOS full form for the messages.
  const TargetDirNames names = NamesOfTargetDir(target);
  dir = names.host;
  shown_dir = names.shown;
  SetTargetDir(names.host, names.shown, target.dos);
  UpperCaseSettings();
  bbs = BBSCall.str();
  PreparePatterns();
}

void Run::Start(const std::vector<std::string>& args) {
  cfgtool::CfgInit();
  SetDefaults();
  LoadSettings(args);
  if (Talk(2)) {
    SayLine(std::string(kTitle) + " " + common::kKitVersion);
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
  LoadCaptureState(state);
  CheckRequiredSettings();
  TakeTarget(target);

  // The rescan's room for its journal is there before anything changes.
  if (Rescan) {
    CheckRescanRoom(TargetFile(bbs + ".LST"), TargetFile("RXMSG.TPK"));
  }
  BeginJournal(dir, bbs);
  OpenTpkFiles();
  platform::AtExit(FlushTheRunsLists);
  const std::string priv_dir = TargetFile("MSG_PRIV");
  if (!common::FileExists(priv_dir)) {
    if (int e = platform::MakeDir(priv_dir)) {
      platform::FatalIoError("mkdir", Shown(priv_dir), e);
    }
  }
}

void Run::OpenTpkFiles() {
  TpkFiles& f = files;
  f.bbs_list_path = TargetFile(bbs + ".LST");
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
  OpenListAtEnd(f.priv_list, f.priv_list_path);

  if (SaveExcludes) {
    f.excl_list_path = TargetFile("EXCLUDE.LST");
    OpenListAtEnd(f.excl_list, f.excl_list_path);
  }
}

void Run::Finish() {
  TpkFiles& f = files;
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
  SaveCaptureState(state);
  SaveResumePoint();
  EndJournal();
  ReleaseRunLock();
}

void Run::StartLook() {
  const ResolvedPath target =
      ResolveSettingPath(ListDir.str(), ListDirSource());
  CheckRequiredSettings();
  if (!target.ok()) FailWith(target.error);
  TakeTarget(target);
  // The journal of a run that goes on is no interrupted run's.
  if (platform::Exists(LockFileName())) {
    platform::RunLock lock;
    const int e = platform::TryRunLock(lock, LockFileName());
    platform::ReleaseRunLock(lock);
    if (e == EWOULDBLOCK) return;
  }
  if (!PreviewRollBack(dir, &roll_back_)) return;
  const JournalReport& r = roll_back_.report;
  if (r.damaged || !r.conflict.empty()) {
    // The next run changes nothing: the lists are what they are.
    interrupted_ = Interrupted::kBlocked;
    const JournalReport report = r;
    roll_back_ = RollBackPreview{};
    roll_back_.report = report;
  } else {
    interrupted_ = Interrupted::kWhole;
  }
}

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

void FailWith(const std::string& message) {
  if (Talk(3)) SayError(message);
  Fail(1);
}

void FailOpening(const std::string& message, const std::string& host_path,
                 int error) {
  if (Talk(3)) {
    SayError(message);
    SayWhyNotOpened(host_path, error);
  }
  Fail(1);
}

}  // namespace converter
