#include "converter/list_files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/text_file.h"

#include "converter/dos_paths.h"
#include "converter/output.h"
#include "converter/run_state.h"

namespace converter {
namespace {

// Headers gathered before they go to the file in one write.
constexpr size_t kBatch = 512;
// What the log of writing behind may hold before it goes to the files.
constexpr size_t kLogBytes = size_t{1} << 20;

// The one list that holds buffered headers, or none.
HeaderList* holding = nullptr;

// Why a write in the log was made: which message its failure gets.
enum class Reason : uint8_t {
  kBatchFull,  // a list's batch was full (ListWrite)
  kSettle,     // a list's batch before another step (SettlePendingWrites)
  kMark,       // a mark of RXMSG.TPK (WriteMark)
  kStub,       // a stub file of a private mail (WriteStub)
};

// The files the log writes to: four record files, and the stub files.
enum Target : uint8_t { kBbs, kPriv, kExcl, kMarks, kStubs, kTargets };

struct LoggedWrite {
  Target target;
  Reason reason;
  uint32_t count;  // records
};

struct WriteBehindLog {
  bool on = false;
  // Every write in the order of the steps; a list's records are the first
  // `logged` of its pending headers, the marks those below.
  std::vector<LoggedWrite> writes;
  size_t bytes = 0;
  // Nothing went to the file yet while writing behind: its first write is
  // made at once, as it may cover a piece of a record at the file's end.
  bool fresh[kTargets] = {};
  std::vector<uint8_t> marks;
  size_t mark_count = 0;
  int64_t first_mark = 0;  // the record of the first of them
  // The stubs in the log: file name and message number.
  std::vector<std::pair<std::string, int32_t>> stubs;
};

WriteBehindLog& Log() {
  static WriteBehindLog log;
  return log;
}

HeaderList* ListOf(Target t) {
  switch (t) {
    case kBbs:
      return &Files.bbs_list;
    case kPriv:
      return &Files.priv_list;
    case kExcl:
      return &Files.excl_list;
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

platform::RecordFile& FileOf(Target t) {
  return t == kMarks ? Files.rxmsg : ListOf(t)->file;
}

// Where the target's records in the log start in its file.
int64_t StartOf(Target t) {
  return t == kMarks ? Log().first_mark : ListOf(t)->file.position;
}

const uint8_t* DataOf(Target t) {
  return t == kMarks ? Log().marks.data() : ListOf(t)->pending.data();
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

// The records of target t in the log's writes before write `limit`.
size_t RecordsBefore(Target t, size_t limit) {
  const WriteBehindLog& log = Log();
  size_t n = 0;
  for (size_t i = 0; i < limit && i < log.writes.size(); ++i) {
    if (log.writes[i].target == t) n += log.writes[i].count;
  }
  return n;
}

// The log's write that holds record `record` (from the first in the log)
// of target t.
size_t WriteHolding(Target t, size_t record) {
  const WriteBehindLog& log = Log();
  size_t n = 0;
  for (size_t i = 0; i < log.writes.size(); ++i) {
    if (log.writes[i].target != t) continue;
    n += log.writes[i].count;
    if (record < n) return i;
  }
  return log.writes.size();
}

// The stub of write `at` of the log.
const std::pair<std::string, int32_t>& StubOf(size_t at) {
  const WriteBehindLog& log = Log();
  size_t k = 0;
  for (size_t i = 0; i < at; ++i) k += log.writes[i].target == kStubs;
  return log.stubs[k];
}

std::string MessageOf(size_t at) {
  const LoggedWrite& w = Log().writes[at];
  switch (w.reason) {
    case Reason::kStub:
      return "*** Error writing " + Shown(StubOf(at).first);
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
         Shown(Dir + (name != nullptr ? std::string(name) : Bbs + ".LST"));
}

// Drops the log and every header still held: after a failed write none of
// the later steps reaches the files.
void Forget() {
  WriteBehindLog& log = Log();
  log.on = false;
  log.writes.clear();
  log.bytes = 0;
  log.marks.clear();
  log.mark_count = 0;
  log.stubs.clear();
  for (Target t : {kBbs, kPriv, kExcl}) {
    ListOf(t)->pending_count = 0;
    ListOf(t)->logged = 0;
  }
  holding = nullptr;
}

// Writes the log to the files, one write per record file, then the stubs.
// A failure is reported as the step of the write that failed first in the
// log's order (when report is set) and ends the program. The stubs come
// last, so that a stub is only made when no step before it failed: a
// stub that was there before the run is never overwritten for a step
// that is cut off again.
void WriteLog(bool report) {
  WriteBehindLog& log = Log();
  if (log.writes.empty()) return;
  Target order[kTargets];
  size_t targets = 0;
  bool seen[kTargets] = {};
  for (const LoggedWrite& w : log.writes) {
    if (w.target != kStubs && !seen[w.target]) {
      seen[w.target] = true;
      order[targets++] = w.target;
    }
  }
  size_t limit = log.writes.size();  // the first failed write, or the end
  Target failed = kTargets;
  size_t written[kTargets] = {};
  int64_t start[kTargets] = {};
  for (size_t k = 0; k < targets; ++k) start[order[k]] = StartOf(order[k]);
  for (size_t k = 0; k < targets; ++k) {
    const Target t = order[k];
    // Only the steps before a failure found so far are written.
    const size_t records = RecordsBefore(t, limit);
    if (records == 0) continue;
    platform::RecordFile& file = FileOf(t);
    file.position = start[t];
    size_t done = 0;
    if (platform::WriteRecordsCounted(file, DataOf(t), records, &done) != 0) {
      const size_t at = WriteHolding(t, done);
      if (at < limit) {
        limit = at;
        failed = t;
      }
    }
    written[t] = done;
  }
  for (size_t i = 0, k = 0; i < limit; ++i) {
    if (log.writes[i].target != kStubs) continue;
    const auto& [name, num] = log.stubs[k++];
    if (WriteStubFile(name, num) != 0) {
      limit = i;
      failed = kStubs;
    }
  }
  if (failed != kTargets) {
    // What the other files got of the steps after the failed one is cut
    // off again.
    for (size_t k = 0; k < targets; ++k) {
      const Target t = order[k];
      const size_t keep = RecordsBefore(t, limit);
      if (t == failed || written[t] <= keep) continue;
      platform::RecordFile& file = FileOf(t);
      if (platform::SeekRecord(file, start[t] + static_cast<int64_t>(keep)) ==
          0) {
        platform::TruncateHere(file);
      }
    }
    const std::string message = MessageOf(limit);
    Forget();
    if (!report) return;
    if (Talk(3)) SayError(message);
    Fail(1);
  }
  for (size_t k = 0; k < targets; ++k) {
    const Target t = order[k];
    log.fresh[t] = false;
    if (t == kMarks) continue;
    HeaderList& list = *ListOf(t);
    // The position moved on with the write; the headers not yet in the
    // log move to the front of the buffer.
    const size_t rest = list.pending_count - list.logged;
    if (rest > 0) {
      std::memmove(list.pending.data(),
                   list.pending.data() + list.logged * kHeaderSize,
                   rest * kHeaderSize);
    }
    list.pending_count = rest;
    list.logged = 0;
  }
  log.marks.clear();
  log.mark_count = 0;
  log.stubs.clear();
  log.writes.clear();
  log.bytes = 0;
}

// The list's headers at once (not writing behind).
int WriteNow(HeaderList& list) {
  if (holding == &list) holding = nullptr;
  if (list.error || list.pending_count == 0) {
    if (list.error) {
      // What could not be written is lost; the position still counts it so
      // that record numbers already handed out stay what they were.
      list.file.position += static_cast<int64_t>(list.pending_count);
      list.pending_count = 0;
    }
    return list.error;
  }
  int e = platform::WriteRecords(list.file, list.pending.data(),
                                 list.pending_count);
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
  if (holding == &list) holding = nullptr;
  const size_t count = list.pending_count - list.logged;
  if (count == 0) return 0;
  Append(t, reason, count);
  list.logged = list.pending_count;
  log.bytes += count * kHeaderSize;
  if (log.fresh[t] || log.bytes >= kLogBytes) WriteLog(true);
  return 0;
}

}  // namespace

TpkFiles Files;

int ListWrite(HeaderList& list, const HeaderRecord& header) {
  if (list.error) return list.error;
  // Writes to two lists reach the disk in the order they were made, so a
  // full disk stops the run at the same header.
  if (holding != nullptr && holding != &list) OrderPendingWrites();
  const size_t need = (list.pending_count + 1) * kHeaderSize;
  if (list.pending.size() < need) {
    list.pending.resize(
        std::max({need, kBatch * kHeaderSize, 2 * list.pending.size()}));
  }
  EncodeHeader(header, list.pending.data() + list.pending_count * kHeaderSize);
  ++list.pending_count;
  holding = &list;
  if (list.pending_count - list.logged == kBatch || list.write_through) {
    return FlushBatch(list, Reason::kBatchFull);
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
  HeaderList* list = holding;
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
  platform::RecordFile& f = Files.rxmsg;
  if (!log.on) return platform::WriteRecord(f, bytes);
  if (log.mark_count > 0 &&
      record != log.first_mark + static_cast<int64_t>(log.mark_count)) {
    WriteLog(true);
  }
  if (log.mark_count == 0) log.first_mark = record;
  log.marks.insert(log.marks.end(), bytes, bytes + kForwardMarkSize);
  ++log.mark_count;
  Append(kMarks, Reason::kMark, 1);
  log.bytes += kForwardMarkSize;
  if (log.fresh[kMarks] || log.bytes >= kLogBytes) WriteLog(true);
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
  if (log.bytes >= kLogBytes) WriteLog(true);
}

void BeginWriteBehind() {
  WriteBehindLog& log = Log();
  log.on = true;
  log.writes.clear();
  log.bytes = 0;
  log.marks.clear();
  log.mark_count = 0;
  log.stubs.clear();
  std::fill(std::begin(log.fresh), std::end(log.fresh), true);
}

void EndWriteBehind() {
  WriteLog(true);
  Log().on = false;
}

bool WritingBehind() {
  return Log().on;
}

void ResetFiles() {
  holding = nullptr;
  Log() = WriteBehindLog{};
  Files = TpkFiles{};
}

void FlushAllLists() {
  if (Log().on) {
    WriteLog(false);
    Log().on = false;
  }
  for (HeaderList* list :
       {&Files.priv_list, &Files.excl_list, &Files.rescan, &Files.bbs_list}) {
    if (platform::IsOpen(list->file)) ListFlush(*list);
  }
}

}  // namespace converter
