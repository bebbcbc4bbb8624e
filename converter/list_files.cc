#include "converter/list_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "converter/dos_paths.h"
#include "converter/filing_sink.h"
#include "converter/journal.h"
#include "converter/output.h"
#include "converter/run.h"
#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/io_error.h"
#include "platform/text_file.h"
#include "platform/wait.h"

namespace converter {
namespace {

// Headers gathered before they go to the file in one write.
constexpr size_t kBatch = 512;
// What the log of writing behind may hold before it goes to the files:
// 1 MB, or less for tests (SetLogBytesForTesting, so that small captures
// make many rounds).
constexpr size_t kLogBytes = size_t{1} << 20;
size_t log_bytes = kLogBytes;
size_t LogBytes() {
  return log_bytes;
}

// The files of the run in progress.
TpkFiles& Files() {
  return Run::Current().files;
}

// Why a write in the log was made: which message its failure gets.
enum class Reason : uint8_t {
  kBatchFull,  // a list's batch was full (ListWrite)
  kSettle,     // a list's batch before another step (SettlePendingWrites)
  kMark,       // a mark of RXMSG.TPK (WriteMark)
  kStub,       // a stub file of a private mail (WriteStub)
};

// The files the log writes to: four record files, and the stub files.
enum Target : uint8_t { kBbs, kPriv, kExcl, kMarks, kStubs, kTargets };
constexpr int kRecordTargets = kStubs;
// Rounds that may be out with the writer at a time.
constexpr size_t kRounds = 2;

struct LoggedWrite {
  Target target;
  Reason reason;
  uint32_t count;  // records
};

using Stub = std::pair<std::string, int32_t>;  // file name, message number

// What one write of the log takes to the files, and how it went. A round
// is filled on the main thread and written there or on the writer thread.
struct Round {
  std::vector<LoggedWrite> writes;  // in the order of the steps
  struct Part {
    platform::RecordFile file;  // a copy: the descriptor, path, record size
    int64_t start = 0;          // the record where the part goes
    std::vector<uint8_t> data;
    size_t records = 0;
    size_t written = 0;
  } parts[kRecordTargets];
  std::vector<Stub> stubs;
  // Each stub file the round wrote, as it was before.
  struct KeptStub {
    enum { kNone, kFile, kOther } was = kNone;  // kOther: not a file
    int64_t size = 0;
    std::string bytes;  // of a file, when they could be read
  };
  std::vector<KeptStub> stub_kept;
  // The first write of the log that failed, or writes.size(), and its
  // target.
  size_t limit = 0;
  Target failed = kTargets;
  // Not written: a round before it failed.
  bool passed_over = false;
  // The I/O result of the stub that failed, when one did.
  int stub_error = 0;

  // The records of target t in the writes before write `end`.
  size_t RecordsBefore(Target t, size_t end) const {
    size_t n = 0;
    for (size_t i = 0; i < end && i < writes.size(); ++i) {
      if (writes[i].target == t) n += writes[i].count;
    }
    return n;
  }
  // The write that holds record `record` (from the part's first) of t.
  size_t WriteHolding(Target t, size_t record) const {
    size_t n = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
      if (writes[i].target != t) continue;
      n += writes[i].count;
      if (record < n) return i;
    }
    return writes.size();
  }
  const Stub& StubOf(size_t at) const {
    size_t k = 0;
    for (size_t i = 0; i < at; ++i) k += writes[i].target == kStubs;
    return stubs[k];
  }
};

// Whether a write failed for want of room on the disk (or of the user's
// quota) rather than for a cause of its own file: then what one file took
// of the room is what another could not get, so the order of the writes
// decides which of them fails.
bool NoRoom(int error) {
  return platform::NoRoomError(error);
}

// Writes a round: one write per record file, then the stubs. When a write
// fails, the round stops at the write of the log that failed first in the
// order of the steps, and what the other files got of the later steps is
// cut off again. The stubs come last, so that a stub is only made when no
// step before it failed: a stub that was there before the run is never
// overwritten for a step that is cut off again. Sets full when a write
// failed for want of room.
void WriteRoundAtOnce(Round& r, bool* full) {
  Target order[kRecordTargets];
  int targets = 0;
  bool seen[kRecordTargets] = {};
  for (const LoggedWrite& w : r.writes) {
    if (w.target != kStubs && !seen[w.target]) {
      seen[w.target] = true;
      order[targets++] = w.target;
    }
  }
  *full = false;
  r.limit = r.writes.size();
  r.failed = kTargets;
  for (int k = 0; k < targets; ++k) {
    const Target t = order[k];
    Round::Part& part = r.parts[t];
    part.written = 0;
    // Only the steps before a failure found so far are written.
    const size_t records = r.RecordsBefore(t, r.limit);
    if (records == 0) continue;
    part.file.position = part.start;
    // The journal hears where the file will end before the write, and
    // that it went through after it.
    const size_t size = part.file.record_size;
    JournalWriting(
        part.file.path, part.start * static_cast<int64_t>(size),
        std::string_view(reinterpret_cast<const char*>(part.data.data()),
                         records * size));
    if (int e = platform::WriteRecordsCounted(part.file, part.data.data(),
                                              records, &part.written)) {
      JournalWritten(part.file.path, false);
      *full |= NoRoom(e);
      const size_t at = r.WriteHolding(t, part.written);
      if (at < r.limit) {
        r.limit = at;
        r.failed = t;
      }
    } else {
      JournalWritten(part.file.path);
    }
  }
  r.stub_kept.clear();
  for (size_t i = 0, k = 0; i < r.limit; ++i) {
    if (r.writes[i].target != kStubs) continue;
    const Stub& stub = r.stubs[k++];
    // What a stub file there before held, in case the round is written
    // again step by step and does not come to it.
    Round::KeptStub kept;
    const int looked = platform::FileByteSize(stub.first, &kept.size);
    if (looked == 0) {
      kept.was = Round::KeptStub::kFile;
      if (platform::ReadAllBytes(stub.first, &kept.bytes) != 0) {
        kept.bytes.clear();
      }
    } else if (looked != ENOENT || platform::Exists(stub.first)) {
      kept.was = Round::KeptStub::kOther;  // a link to nothing counts too
    }
    r.stub_kept.push_back(std::move(kept));
    if (int e = WriteStubFile(stub.first, stub.second)) {
      *full |= NoRoom(e);
      r.stub_error = e;
      r.limit = i;
      r.failed = kStubs;
    }
  }
  if (r.failed == kTargets) return;
  for (int k = 0; k < targets; ++k) {
    const Target t = order[k];
    Round::Part& part = r.parts[t];
    const size_t keep = r.RecordsBefore(t, r.limit);
    if (t == r.failed || part.written <= keep) continue;
    if (platform::SeekRecord(part.file,
                             part.start + static_cast<int64_t>(keep)) == 0) {
      platform::TruncateHere(part.file);
    }
  }
}

// Takes back everything the round wrote: each record file is cut back to
// where the round's part began (the round holds no file's first write, so
// nothing of the file from before lies behind that place), the stub files
// the round made are removed and those that were there get their bytes
// back. (What cannot be put back is left: the writes step by step go to
// the same places again.)
void TakeBackRound(Round& r) {
  bool seen[kRecordTargets] = {};
  for (const LoggedWrite& w : r.writes) {
    if (w.target == kStubs || seen[w.target]) continue;
    seen[w.target] = true;
    Round::Part& part = r.parts[w.target];
    if (platform::SeekRecord(part.file, part.start) == 0) {
      platform::TruncateHere(part.file);
    }
    part.written = 0;
  }
  for (size_t k = 0; k < r.stub_kept.size(); ++k) {
    const Round::KeptStub& kept = r.stub_kept[k];
    const std::string& name = r.stubs[k].first;
    if (kept.was == Round::KeptStub::kNone) {
      if (platform::Exists(name)) platform::EraseFile(name);
    } else if (kept.was == Round::KeptStub::kFile &&
               static_cast<int64_t>(kept.bytes.size()) == kept.size) {
      platform::CreateFileWith(name, kept.bytes);
    }
  }
}

// Writes the round again one write of the log at a time, in the order of
// the steps, up to the first that fails: the step that would have failed
// had every step been written at once. That write keeps what it got, as it
// would have.
void WriteRoundInSteps(Round& r) {
  r.limit = r.writes.size();
  r.failed = kTargets;
  for (size_t i = 0, k = 0; i < r.writes.size(); ++i) {
    const LoggedWrite& w = r.writes[i];
    if (w.target == kStubs) {
      const Stub& stub = r.stubs[k++];
      if (int e = WriteStubFile(stub.first, stub.second)) {
        r.stub_error = e;
        r.limit = i;
        r.failed = kStubs;
        return;
      }
      continue;
    }
    Round::Part& part = r.parts[w.target];
    part.file.position = part.start + static_cast<int64_t>(part.written);
    size_t got = 0;
    const size_t size = part.file.record_size;
    const uint8_t* data = part.data.data() + part.written * size;
    JournalWriting(
        part.file.path, part.file.position * static_cast<int64_t>(size),
        std::string_view(reinterpret_cast<const char*>(data), w.count * size));
    const int e = platform::WriteRecordsCounted(part.file, data, w.count, &got);
    JournalWritten(part.file.path, e == 0);
    part.written += got;
    if (e != 0) {
      r.limit = i;
      r.failed = w.target;
      return;
    }
  }
}

// Writes a round (WriteRoundAtOnce). Where a write failed for want of room
// and the round wrote to more than one file, which write met the full disk
// depends on the order the files took the room in, which is not the order
// of the steps: the round is taken back and written again step by step, so
// that the run stops at the step, with the message and the files, of a run
// that wrote every step at once.
void RunRound(Round& r) {
  bool full = false;
  WriteRoundAtOnce(r, &full);
  if (r.failed == kTargets || !full || r.writes.size() < 2) return;
  TakeBackRound(r);
  WriteRoundInSteps(r);
}

// The thread that writes rounds while the steps go on, oldest first. Once
// a round has failed, the rounds handed over after it are not written.
// Never destroyed (it may still be joined at exit). The rounds are handed
// over in turn, at most kRounds out at a time: round i in
// queue[i % kRounds]; the counts go on from run to run.
struct Writer {
  std::thread thread;
  Round* queue[kRounds] = {};
  std::atomic<uint32_t> handed{0};  // rounds handed over
  platform::WaitWord done;          // rounds done (written or passed over)
  platform::WaitWord work;          // rung at every round handed and at quit
  uint32_t base = 0;                // done at Start
  bool failed = false;  // the writer's; set again only while it is idle
  std::atomic<bool> quit{false};

  void Loop() {
    for (;;) {
      const uint32_t next = done.Load();
      work.WaitUntil(platform::kSleepAtOnce, [&] {
        return handed.load(std::memory_order_acquire) != next ||
               quit.load(std::memory_order_acquire);
      });
      if (handed.load(std::memory_order_acquire) == next) return;
      Round* r = queue[next % kRounds];
      const bool pass_over = failed;
      if (!pass_over) RunRound(*r);
      r->passed_over = pass_over;
      failed = failed || r->failed != kTargets;
      done.Store(next + 1, platform::Wake::kAll);
    }
  }
  // Starts the thread (or keeps it) with nothing handed over yet; rounds
  // of a run before that are still out are done first.
  void Start() {
    const uint32_t out = handed.load(std::memory_order_relaxed);
    for (uint32_t d = done.Load(); d != out;) {
      d = done.WaitWhile(d, platform::kSleepAtOnce);
    }
    failed = false;
    base = done.Load();
    if (thread.joinable()) return;
    quit.store(false);
    thread = std::thread([this] { Loop(); });
  }
  void Hand(Round* r) {
    const uint32_t h = handed.load(std::memory_order_relaxed);
    queue[h % kRounds] = r;
    handed.store(h + 1, std::memory_order_release);
    work.Ring(platform::Wake::kOne);
  }
  // Waits until n rounds handed over since Start are done.
  void AwaitDone(size_t n) {
    for (uint32_t d = done.Load(); d - base < n;) {
      d = done.WaitWhile(d, platform::kSleepAtOnce);
    }
  }
  void Stop() {
    if (!thread.joinable()) return;
    quit.store(true);
    work.Ring(platform::Wake::kAll);
    thread.join();
  }
};

Writer& TheWriter() {
  static Writer* writer = new Writer;
  return *writer;
}

struct WriteBehindLog {
  bool on = false;
  // A failure found while the program ends is not reported again.
  bool quiet = false;
  // Every write in the order of the steps; a list's records are the first
  // `logged` of its pending headers, the marks those below.
  std::vector<LoggedWrite> writes;
  size_t bytes = 0;
  // Nothing went to the file yet while writing behind: its first write is
  // made alone, after the steps before it, and waited for, as it may cover
  // a piece of a record at the file's end, which a cut-off could not give
  // back.
  bool fresh[kTargets] = {};
  std::vector<uint8_t> marks;
  size_t mark_count = 0;
  int64_t first_mark = 0;  // the record of the first of them
  std::vector<Stub> stubs;
  // Rounds out with the writer, handed over in turn (at most kRounds at a
  // time), and settled in the same order.
  Round rounds[kRounds];
  size_t handed = 0;
  size_t settled = 0;
};

WriteBehindLog& Log() {
  return RunPiece<WriteBehindLog>();
}

HeaderList* ListOf(Target t) {
  switch (t) {
    case kBbs:
      return &Files().bbs_list;
    case kPriv:
      return &Files().priv_list;
    case kExcl:
      return &Files().excl_list;
    default:
      return nullptr;
  }
}

bool TargetOf(const HeaderList& list, Target* t) {
  for (Target c : {kBbs, kPriv, kExcl}) {
    if (ListOf(c) == &list) {
      *t = c;
      return true;
    }
  }
  return false;
}

void Append(Target t, Reason reason, size_t count) {
  WriteBehindLog& log = Log();
  if (!log.writes.empty() && log.writes.back().target == t &&
      log.writes.back().reason == reason) {
    log.writes.back().count += static_cast<uint32_t>(count);
  } else {
    log.writes.push_back({t, reason, static_cast<uint32_t>(count)});
  }
}

std::string MessageOf(const Round& r, size_t at) {
  const LoggedWrite& w = r.writes[at];
  switch (w.reason) {
    case Reason::kStub:
      return "*** Error writing " + Shown(r.StubOf(at).first);
    case Reason::kMark:
      return "*** Error writing RXMSG.TPK";
    case Reason::kSettle:
      return "*** Error writing to " + Shown(ListOf(w.target)->file.path);
    case Reason::kBatchFull:
      break;
  }
  const char* name = w.target == kPriv   ? "MSG_PRIV.LST"
                     : w.target == kExcl ? "EXCLUDE.LST"
                                         : nullptr;
  return "*** Error writing to " +
         Shown(Run::Current().dir + (name != nullptr
                                         ? std::string(name)
                                         : Run::Current().bbs + ".LST"));
}

// Empties the log (what is out with the writer stays).
void ClearLog(WriteBehindLog& log) {
  log.writes.clear();
  log.bytes = 0;
  log.marks.clear();
  log.mark_count = 0;
  log.stubs.clear();
}

// Drops the log and every header still held: after a failed write none of
// the later steps reaches the files.
void Forget() {
  WriteBehindLog& log = Log();
  log.on = false;
  ClearLog(log);
  for (Target t : {kBbs, kPriv, kExcl}) {
    ListOf(t)->pending_count = 0;
    ListOf(t)->logged = 0;
  }
  Files().holding = nullptr;
}

// A round that is done: a failure is reported as the step of the write
// that failed and ends the program.
void Settle(const Round& r) {
  if (r.passed_over || r.failed == kTargets) return;
  const std::string message = MessageOf(r, r.limit);
  // A stub that could not be made: what stands in its way, as for a file
  // of the run that cannot be opened.
  const std::string stub =
      r.failed == kStubs ? r.StubOf(r.limit).first : std::string();
  Forget();
  if (Log().quiet) return;
  if (Talk(3)) SayError(message);
  if (!stub.empty()) SayWhyNotOpened(stub, r.stub_error);
  Fail(1);
}

// Waits for the oldest round out with the writer and settles it.
void AwaitOldest() {
  WriteBehindLog& log = Log();
  if (log.settled == log.handed) return;
  TheWriter().AwaitDone(log.settled + 1);
  const Round& r = log.rounds[log.settled % kRounds];
  ++log.settled;
  Settle(r);
}

void AwaitAll() {
  WriteBehindLog& log = Log();
  while (log.settled < log.handed) AwaitOldest();
}

// Takes what the log holds to the files as a round: on the writer thread,
// or, after every round before it, at once when wait is set or a file
// gets its first write. A failure of a round stops the steps there.
void WriteLog(bool wait) {
  WriteBehindLog& log = Log();
  if (log.handed - log.settled == kRounds) AwaitOldest();
  if (log.writes.empty()) {
    if (wait) AwaitAll();
    return;
  }
  Round& r = log.rounds[log.handed % kRounds];
  r.failed = kTargets;
  r.passed_over = false;
  bool first_write = false;
  r.writes.swap(log.writes);
  log.writes.clear();
  for (Target t : {kBbs, kPriv, kExcl}) {
    HeaderList& list = *ListOf(t);
    Round::Part& part = r.parts[t];
    part.records = list.logged;
    if (list.logged == 0) continue;
    first_write |= log.fresh[t];
    log.fresh[t] = false;
    part.file = list.file;
    part.start = list.file.position;
    // The logged headers go with the round; the list keeps the others in
    // the round's former buffer.
    part.data.swap(list.pending);
    const size_t rest = list.pending_count - list.logged;
    const size_t need = std::max(rest * kHeaderSize, kBatch * kHeaderSize);
    if (list.pending.size() < need) list.pending.resize(need);
    if (rest > 0) {
      std::memcpy(list.pending.data(),
                  part.data.data() + list.logged * kHeaderSize,
                  rest * kHeaderSize);
    }
    list.file.position += static_cast<int64_t>(list.logged);
    list.pending_count = rest;
    list.logged = 0;
  }
  {
    Round::Part& part = r.parts[kMarks];
    part.records = log.mark_count;
    if (log.mark_count > 0) {
      first_write |= log.fresh[kMarks];
      log.fresh[kMarks] = false;
      part.file = Files().rxmsg;
      part.start = log.first_mark;
      part.data.swap(log.marks);
      log.marks.clear();
      log.mark_count = 0;
    }
  }
  r.stubs.swap(log.stubs);
  log.stubs.clear();
  log.bytes = 0;
  if (wait || first_write) {
    AwaitAll();
    RunRound(r);
    Settle(r);
    return;
  }
  ++log.handed;
  TheWriter().Hand(&r);
}

// The list's headers at once (not writing behind).
int WriteNow(HeaderList& list) {
  if (Files().holding == &list) Files().holding = nullptr;
  if (list.error || list.pending_count == 0) {
    if (list.error) {
      // What could not be written is lost; the position still counts it so
      // that record numbers already handed out stay what they were.
      list.file.position += static_cast<int64_t>(list.pending_count);
      list.pending_count = 0;
    }
    return list.error;
  }
  JournalWriting(
      list.file.path, list.file.position * static_cast<int64_t>(kHeaderSize),
      std::string_view(reinterpret_cast<const char*>(list.pending.data()),
                       list.pending_count * kHeaderSize));
  int e = platform::WriteRecords(list.file, list.pending.data(),
                                 list.pending_count);
  JournalWritten(list.file.path, e == 0);
  if (e != 0) {
    list.error = e;
    list.file.position += static_cast<int64_t>(list.pending_count);
  }
  list.pending_count = 0;
  return e;
}

// The list's batch: to the file, or into the log while writing behind.
int FlushBatch(HeaderList& list, Reason reason) {
  WriteBehindLog& log = Log();
  Target t;
  if (!log.on || !TargetOf(list, &t)) return WriteNow(list);
  if (Files().holding == &list) Files().holding = nullptr;
  const size_t count = list.pending_count - list.logged;
  if (count == 0) return 0;
  // A file's first write goes alone, after every step before it, so that
  // no cut-off ever takes it back: it may cover a piece of a record at the
  // file's end that was there before the run.
  if (log.fresh[t]) WriteLog(true);
  Append(t, reason, count);
  list.logged = list.pending_count;
  log.bytes += count * kHeaderSize;
  if (log.fresh[t] || log.bytes >= LogBytes()) WriteLog(false);
  return 0;
}

}  // namespace

void SetLogBytesForTesting(size_t bytes) {
  log_bytes = bytes > 0 ? bytes : kLogBytes;
}

int ListWrite(HeaderList& list, const HeaderRecord& header) {
  if (list.error) return list.error;
  // Writes to two lists reach the disk in the order they were made, so a
  // full disk stops the run at the same header.
  if (Files().holding != nullptr && Files().holding != &list)
    OrderPendingWrites();
  const size_t need = (list.pending_count + 1) * kHeaderSize;
  if (list.pending.size() < need) {
    list.pending.resize(
        std::max({need, kBatch * kHeaderSize, 2 * list.pending.size()}));
  }
  EncodeHeader(header, list.pending.data() + list.pending_count * kHeaderSize);
  ++list.pending_count;
  Files().holding = &list;
  if (list.pending_count - list.logged == kBatch || list.write_through) {
    return FlushBatch(list, Reason::kBatchFull);
  }
  return 0;
}

int ListWriteRun(HeaderList& list, const uint8_t* headers, size_t count) {
  for (size_t done = 0; done < count;) {
    if (list.error) return list.error;
    if (Files().holding != nullptr && Files().holding != &list)
      OrderPendingWrites();
    // Up to where ListWrite would take the batch to the file or the log.
    const size_t room =
        list.write_through ? 1 : kBatch - (list.pending_count - list.logged);
    const size_t n = std::min(room, count - done);
    const size_t need = (list.pending_count + n) * kHeaderSize;
    if (list.pending.size() < need) {
      list.pending.resize(
          std::max({need, kBatch * kHeaderSize, 2 * list.pending.size()}));
    }
    std::memcpy(list.pending.data() + list.pending_count * kHeaderSize,
                headers + done * kHeaderSize, n * kHeaderSize);
    list.pending_count += n;
    done += n;
    Files().holding = &list;
    if (list.pending_count - list.logged == kBatch || list.write_through) {
      if (int e = FlushBatch(list, Reason::kBatchFull)) return e;
    }
  }
  return 0;
}

int ListFlush(HeaderList& list) {
  Target t;
  if (Log().on && TargetOf(list, &t)) {
    FlushBatch(list, Reason::kSettle);
    WriteLog(true);
    return 0;
  }
  return WriteNow(list);
}

void OrderPendingWrites() {
  HeaderList* list = Files().holding;
  if (list == nullptr) return;
  if (FlushBatch(*list, Reason::kSettle) != 0) {
    if (Talk(3)) SayError("*** Error writing to " + Shown(list->file.path));
    Fail(1);
  }
}

void SettlePendingWrites() {
  OrderPendingWrites();
  if (Log().on) WriteLog(true);
}

int WriteMark(int64_t record, const uint8_t* bytes) {
  WriteBehindLog& log = Log();
  platform::RecordFile& f = Files().rxmsg;
  if (!log.on) {
    JournalWriting(f.path, record * static_cast<int64_t>(kForwardMarkSize),
                   std::string_view(reinterpret_cast<const char*>(bytes),
                                    kForwardMarkSize));
    int e = platform::WriteRecord(f, bytes);
    if (e == 0) {
      JournalWrittenKept(f.path);
    } else {
      JournalWritten(f.path, false);
    }
    return e;
  }
  if (log.mark_count > 0 &&
      record != log.first_mark + static_cast<int64_t>(log.mark_count)) {
    WriteLog(true);
  }
  if (log.fresh[kMarks]) WriteLog(true);
  if (log.mark_count == 0) log.first_mark = record;
  log.marks.insert(log.marks.end(), bytes, bytes + kForwardMarkSize);
  ++log.mark_count;
  Append(kMarks, Reason::kMark, 1);
  log.bytes += kForwardMarkSize;
  if (log.fresh[kMarks] || log.bytes >= LogBytes()) WriteLog(false);
  return 0;
}

int WriteStubFile(const std::string& name, int32_t num) {
  platform::TextOut out;
  int e = platform::CreateTextOut(out, name);
  if (e == 0) {
    platform::WriteText(out, Dec(num));
    platform::WriteText(out, "\r\n\r\n\r\n\r\n");
    e = platform::CloseTextOut(out);
  }
  return e;
}

void LogStub(const std::string& name, int32_t num) {
  WriteBehindLog& log = Log();
  log.stubs.emplace_back(name, num);
  log.writes.push_back({kStubs, Reason::kStub, 1});
  log.bytes += name.size() + 16;
  if (log.bytes >= LogBytes()) WriteLog(false);
}

void BeginWriteBehind() {
  WriteBehindLog& log = Log();
  log.on = true;
  log.quiet = false;
  ClearLog(log);
  log.handed = 0;
  log.settled = 0;
  std::fill(std::begin(log.fresh), std::end(log.fresh), true);
  TheWriter().Start();
}

void EndWriteBehind() {
  WriteLog(true);
  Log().on = false;
  TheWriter().Stop();
}

bool WritingBehind() {
  return Log().on;
}

void FlushAllLists(TpkFiles& files) {
  WriteBehindLog& log = Log();
  if (log.on) {
    // The program ends on another failure: what the steps wrote goes to
    // the files, a failure of it is not reported on top.
    log.quiet = true;
    WriteLog(true);
    log.on = false;
  }
  TheWriter().Stop();
  for (HeaderList* list :
       {&files.priv_list, &files.excl_list, &files.rescan, &files.bbs_list}) {
    if (platform::IsOpen(list->file)) ListFlush(*list);
  }
}

// The filing sink: at once or into the log, as the calls above choose.

namespace {

// The name a failed write of a header to this list is reported with.
std::string ListName(const HeaderList& list) {
  if (&list == &Files().priv_list) return "MSG_PRIV.LST";
  if (&list == &Files().excl_list) return "EXCLUDE.LST";
  return Run::Current().bbs + ".LST";
}

}  // namespace

void SinkHeaderFailed(const HeaderList& list) {
  if (Talk(3)) SayError("*** Error writing to " + Shown(Run::Current().dir + ListName(list)));
  Fail(1);
}

void SinkHeader(HeaderList& list, const HeaderRecord& header) {
  if (ListWrite(list, header) != 0) SinkHeaderFailed(list);
}

void SinkHeaders(HeaderList& list, const uint8_t* headers, size_t count) {
  if (ListWriteRun(list, headers, count) != 0) SinkHeaderFailed(list);
}

int64_t SinkMark(int64_t record, const uint8_t* bytes) {
  OrderPendingWrites();
  platform::RecordFile& f = Files().rxmsg;
  int e = record >= 0 ? platform::SeekRecord(f, record) : platform::SeekEnd(f);
  record = f.position;
  if (e == 0) e = WriteMark(record, bytes);
  if (e != 0) {
    if (Talk(3)) SayError("*** Error writing RXMSG.TPK");
    Fail(1);
  }
  return record;
}

void SinkStub(const std::string& name, int32_t num) {
  if (WritingBehind()) {
    OrderPendingWrites();
    LogStub(name, num);
    return;
  }
  SettlePendingWrites();
  if (int e = WriteStubFile(name, num)) {
    if (Talk(3)) SayError("*** Error writing " + Shown(name));
    SayWhyNotOpened(name, e);
    Fail(1);
  }
}

void SinkBeforeReadingMarks() {
  // A mark of this run may still be in the log of writing behind.
  if (WritingBehind()) SettlePendingWrites();
}

int SinkRewriteMark(int64_t record, int32_t record_no) {
  SettlePendingWrites();
  platform::RecordFile& f = Files().rxmsg;
  uint8_t bytes[kForwardMarkSize];
  ForwardMark m;
  int e = platform::SeekRecord(f, record);
  if (e == 0) e = platform::ReadRecord(f, bytes);
  if (e == 0) {
    DecodeForwardMark(bytes, m);
    m.RecordNo = record_no;
    EncodeForwardMark(m, bytes);
    e = platform::SeekRecord(f, record);
  }
  if (e == 0) {
    // The journal hears of a write over a mark this run may have written.
    JournalWriting(f.path, record * static_cast<int64_t>(kForwardMarkSize),
                   std::string_view(reinterpret_cast<const char*>(bytes),
                                    kForwardMarkSize));
    e = platform::WriteRecord(f, bytes);
  }
  return e;
}

}  // namespace converter
