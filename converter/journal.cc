#include "converter/journal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/helpers.h"
#include "converter/capture_state.h"
#include "converter/dos_paths.h"
#include "converter/journal_check.h"
#include "converter/output.h"
#include "converter/rescan.h"
#include "converter/threads.h"
#include "converter/settings.h"
#include "converter/tpk_files.h"
#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/io_error.h"
#include "platform/line_console.h"
#include "platform/process.h"

namespace converter {
namespace {

// The journal is a sequence of entries:
//   kind (1 byte), path length (2), path, value (8), data length (8),
//   data, check (8)
// all numbers little-endian; the check is a hash of everything before it
// in the entry. An entry cut short or with a wrong check ends the journal:
// it was being written when the run ended, so what it guards had not
// changed yet.
constexpr char kMagic[8] = {'M', 'C', 'V', 'J', 'N', 'L', '\1', '\0'};

enum Kind : char {
  kLength = 'L',   // value: the file's byte size, -1 when there was none,
                   // -2 when the name was something else (left alone)
  kContent = 'C',  // value: 1 and data the whole file, -1: no file, 0:
                   // something that could not be read (left alone)
  kStubs = 'S',    // path: the stub directory; value: first new number;
                   // data: names of stubs at or above it already there
  kHeaderEnd = 'H',
  kFinishing = 'F',  // the run starts rewriting its counters and state
  kImage = 'I',      // value: offset; data: the file's bytes from there on
};

constexpr size_t kFixedPart = 1 + 2 + 8 + 8;

// A hash of a byte stream, eight bytes at a time.
using Check = JournalCheck;

void PutInt(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

uint64_t GetInt(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    v |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  }
  return v;
}

std::string EntryHead(Kind kind, const std::string& path, int64_t value,
                      uint64_t data_length) {
  std::string out(1, kind);
  PutInt(out, path.size(), 2);
  out += path;
  PutInt(out, static_cast<uint64_t>(value), 8);
  PutInt(out, data_length, 8);
  return out;
}

std::string Entry(Kind kind, const std::string& path, int64_t value,
                  std::string_view data = {}) {
  std::string out = EntryHead(kind, path, value, data.size());
  out += data;
  Check check;
  check.Add(out);
  PutInt(out, check.Value(), 8);
  return out;
}

std::string ProgramFolder() {
  return platform::SplitPath(StateFileName()).dir;
}

[[noreturn]] void FailJournalWrite() {
  if (Talk(3)) SayError("*** Error writing " + JournalFileName());
  Fail(1);
}

bool IsStubName(const std::string& name, int64_t* number);

// Takes the check of a long run of pieces on a helper thread, piece by
// piece in order, while the caller writes each piece out and reads the
// next: Add hands a piece over (after the one before is taken), Wait
// returns once the last one is taken. Without helpers (threaded false)
// Add takes the piece at once.
class CheckAside {
 public:
  CheckAside(Check& check, bool threaded) : check_(check) {
    if (threaded) helper_ = std::thread([this] { Run(); });
  }
  ~CheckAside() {
    if (!helper_.joinable()) return;
    Wait();
    piece_ = {};
    Post(kStop);
    helper_.join();
  }

  void Add(std::string_view piece) {
    if (!helper_.joinable()) {
      check_.Add(piece);
      return;
    }
    Wait();
    piece_ = piece;
    Post(kPiece);
  }

  void Wait() {
    int s = state_.load(std::memory_order_acquire);
    for (int spin = 0; s != kIdle && spin < spins_; ++spin) {
#if defined(__SSE2__)
      _mm_pause();
#endif
      s = state_.load(std::memory_order_acquire);
    }
    while (s != kIdle) {
      state_.wait(s, std::memory_order_acquire);
      s = state_.load(std::memory_order_acquire);
    }
  }

 private:
  enum : int { kIdle, kPiece, kStop };

  void Post(int what) {
    state_.store(what, std::memory_order_release);
    state_.notify_one();
  }

  void Run() {
    for (;;) {
      int s = state_.load(std::memory_order_acquire);
      for (int spin = 0; s == kIdle && spin < spins_; ++spin) {
#if defined(__SSE2__)
        _mm_pause();
#endif
        s = state_.load(std::memory_order_acquire);
      }
      while (s == kIdle) {
        state_.wait(kIdle, std::memory_order_acquire);
        s = state_.load(std::memory_order_acquire);
      }
      if (s == kStop) return;
      check_.Add(piece_);
      state_.store(kIdle, std::memory_order_release);
      state_.notify_one();
    }
  }

  Check& check_;
  std::string_view piece_;
  std::atomic<int> state_{kIdle};
  // The rescan, this helper and the rescan's own helpers may be busy.
  const int spins_ = SpinsBeforeSleep(WorkerThreads() + 1);
  std::thread helper_;
};

// ---- What this run's journal is about (kept for EndJournal).
struct Journal {
  bool open = false;
  std::string dir;  // the list directory
  bool finishing = false;
  std::vector<std::string> files;  // that the run may change
  std::string stubs;               // the stub directory
  int64_t first_stub = 0;
  std::set<std::string> present;  // stubs from first_stub on already there
};

// Writes the named files, the stubs from first_stub on that are not in
// present, and the folders holding them to the disk.
int SyncToDisk(const std::vector<std::string>& files, const std::string& stubs,
               int64_t first_stub, const std::set<std::string>& present,
               std::string* failed) {
  std::set<std::string> folders;
  for (const std::string& file : files) {
    folders.insert(platform::SplitPath(file).dir);
    int64_t size = 0;
    if (platform::FileByteSize(file, &size) != 0) continue;
    if (int e = platform::SyncFile(file)) {
      *failed = file;
      return e;
    }
  }
  std::vector<std::string> names;
  if (!stubs.empty() && platform::ListNames(stubs, &names) == 0) {
    folders.insert(stubs);
    for (const std::string& stub : names) {
      int64_t n = 0;
      if (!IsStubName(stub, &n) || n < first_stub || present.count(stub)) {
        continue;
      }
      if (int e = platform::SyncFile(stubs + "/" + stub)) {
        *failed = stubs + "/" + stub;
        return e;
      }
    }
  }
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    if (int e = platform::SyncDirectory(folder)) {
      *failed = folder;
      return e;
    }
  }
  return 0;
}

Journal& ThisRun() {
  static Journal j;
  return j;
}

bool IsStubName(const std::string& name, int64_t* number) {
  if (name.empty() || name.size() > 10) return false;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
  }
  int32_t n = 0;
  if (!common::ParseInt32(name, &n)) return false;
  *number = n;
  return true;
}

// The first private number a run on this list directory can give out.
int64_t FirstNewStub(const std::string& priv_num) {
  std::string bytes;
  if (platform::ReadAllBytes(priv_num, &bytes) != 0) return 2;
  if (bytes.size() < kCounterSize) return 0;
  CounterRecord c;
  DecodeCounter(reinterpret_cast<const uint8_t*>(bytes.data()), c);
  return static_cast<int64_t>(c.LastNumber) + 1;
}

// ---- Reading a journal back.
struct ReadEntry {
  Kind kind;
  std::string path;
  int64_t value = 0;
  int64_t data_at = 0;  // where the data starts in the journal
  uint64_t data_length = 0;
  std::string data;  // except for images, which stay in the journal
};

// The entries of the journal up to the first one that is not whole.
std::vector<ReadEntry> ReadJournal(const std::string& name,
                                   bool* header_whole) {
  std::vector<ReadEntry> entries;
  *header_whole = false;
  int64_t size = 0;
  if (platform::FileByteSize(name, &size) != 0) return entries;
  auto read = [&](int64_t at, int64_t length, std::string* out) {
    out->clear();
    if (length < 0 || at + length > size) return false;
    return platform::ReadFileFrom(
               name, at, [&](std::string_view p) { out->append(p); }, length) ==
               0 &&
           static_cast<int64_t>(out->size()) == length;
  };
  std::string bytes;
  if (!read(0, sizeof kMagic, &bytes) ||
      std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return entries;
  }
  int64_t at = sizeof kMagic;
  for (;;) {
    std::string head;
    if (!read(at, 3, &head)) break;
    size_t path_length = GetInt(head, 1, 2);
    if (!read(at, static_cast<int64_t>(kFixedPart + path_length), &head)) {
      break;
    }
    ReadEntry e;
    e.kind = static_cast<Kind>(head[0]);
    e.path = head.substr(3, path_length);
    e.value = static_cast<int64_t>(GetInt(head, 3 + path_length, 8));
    e.data_length = GetInt(head, 11 + path_length, 8);
    e.data_at = at + static_cast<int64_t>(head.size());
    if (e.data_length > static_cast<uint64_t>(size) ||
        e.data_at + static_cast<int64_t>(e.data_length) + 8 > size) {
      break;
    }
    Check check;
    check.Add(head);
    bool read_ok = true;
    if (e.kind == kImage) {
      read_ok = platform::ReadFileFrom(
                    name, e.data_at, [&](std::string_view p) { check.Add(p); },
                    static_cast<int64_t>(e.data_length)) == 0;
    } else {
      read_ok = read(e.data_at, static_cast<int64_t>(e.data_length), &e.data);
      check.Add(e.data);
    }
    std::string stored;
    int64_t check_at = e.data_at + static_cast<int64_t>(e.data_length);
    if (!read_ok || !read(check_at, 8, &stored) ||
        GetInt(stored, 0, 8) != check.Value()) {
      break;
    }
    at = check_at + 8;
    if (e.kind == kHeaderEnd) *header_whole = true;
    entries.push_back(std::move(e));
  }
  return entries;
}

// What a run writes into a counter file it makes, or a piece of that: the
// first record of <BBS>.NUM (0, 0, 0), of MSG_PRIV.NUM (1, 1, 1) or of
// EXCLUDE.NUM (the BBS's last number, 0, 0).
bool IsFirstCounterRecord(const std::string& bytes) {
  if (bytes.size() < kCounterSize) return true;
  if (bytes.size() > kCounterSize) return false;
  CounterRecord c;
  DecodeCounter(reinterpret_cast<const uint8_t*>(bytes.data()), c);
  return (c.LastNumber == 1 && c.Value2 == 1 && c.Value3 == 1) ||
         (c.Value2 == 0 && c.Value3 == 0);
}

[[noreturn]] void FailRollBack(const std::string& path, int e) {
  platform::FatalIoError("roll back", path, e);
}

bool SameContent(const std::string& path, const std::string& bytes) {
  std::string now;
  return platform::ReadAllBytes(path, &now) == 0 && now == bytes;
}

}  // namespace

std::string LockFileName() {
  return FileBesideProgram(ProgramPath(), ".LCK");
}

std::string JournalFileName() {
  return FileBesideProgram(ProgramPath(), ".JNL");
}

platform::RunLock& TheLock() {
  static platform::RunLock lock;
  return lock;
}

void AcquireRunLock(const std::string& shown_dir) {
  platform::RunLock& lock = TheLock();
  ReleaseRunLock(lock);
  std::string name = LockFileName();
  int e = platform::TryRunLock(lock, name);
  // A program folder that takes no new file: the state file itself is the
  // lock then; when that cannot be had either, the run goes on and reading
  // the state file reports the fault.
  if (e != 0 && e != EWOULDBLOCK && lock.fd < 0) {
    name = StateFileName();
    e = platform::TryRunLock(lock, name);
    if (e != 0 && e != EWOULDBLOCK) {
      ReleaseRunLock(lock);
      return;
    }
  }
  if (e == EWOULDBLOCK) {
    if (Talk(2)) {
      SayLine("Waiting for another MAILCONV run on " + shown_dir + "...");
    }
    platform::OutFlush();
    while ((e = platform::TryRunLock(lock, name)) == EWOULDBLOCK) {
      const bool esc = platform::ConsoleKeyPressed() &&
                       platform::ConsoleReadKey() == platform::kKeyEsc;
      if (esc || platform::ConsoleStopRequested()) Fail(0);
      platform::SleepMilliseconds(50);
    }
  }
  if (e != 0) platform::FatalIoError("lock", name, e);
}

void ReleaseRunLock() {
  platform::ReleaseRunLock(TheLock());
}

void RollBackInterruptedRun() {
  const std::string name = JournalFileName();
  if (!platform::Exists(name)) return;
  bool header_whole = false;
  std::vector<ReadEntry> entries = ReadJournal(name, &header_whole);
  bool changed = false;
  bool finishing = false;
  for (const ReadEntry& entry : entries) finishing |= entry.kind == kFinishing;
  if (header_whole) {
    // The rescan's images first, the last one written first: they put the
    // old bytes back over the places the rescan rewrote; then every file
    // is cut back to its old length.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->kind != kImage) continue;
      int64_t offset = it->value;
      int e = platform::ReadFileFrom(
          name, it->data_at,
          [&](std::string_view piece) {
            std::string now;
            int r = platform::ReadFileFrom(
                it->path, offset, [&](std::string_view p) { now.append(p); },
                static_cast<int64_t>(piece.size()));
            if (r != 0 || now != piece) {
              changed = true;
              r = platform::WriteFileAt(it->path, offset, piece);
              if (r != 0) FailRollBack(it->path, r);
            }
            offset += static_cast<int64_t>(piece.size());
          },
          static_cast<int64_t>(it->data_length));
      if (e != 0) FailRollBack(name, e);
    }
    for (const ReadEntry& entry : entries) {
      switch (entry.kind) {
        case kLength: {
          int64_t size = 0;
          if (entry.value < -1) break;
          if (platform::FileByteSize(entry.path, &size) != 0) break;
          if (entry.value == -1) {
            changed |= size > 0;
            if (int e = platform::EraseFile(entry.path)) {
              FailRollBack(entry.path, e);
            }
          } else if (size > entry.value) {
            changed = true;
            if (int e = platform::CutFileTo(entry.path, entry.value)) {
              FailRollBack(entry.path, e);
            }
          }
          break;
        }
        case kContent: {
          // Until the run began to write them back, the counters and the
          // state file that were there were only read: whatever they hold
          // then is not the run's doing.
          if (entry.value == 0 || (entry.value > 0 && !finishing)) break;
          if (entry.value > 0) {
            if (!SameContent(entry.path, entry.data)) {
              changed = true;
              if (int e = platform::CreateFileWith(entry.path, entry.data)) {
                FailRollBack(entry.path, e);
              }
            }
            break;
          }
          // A file that was not there is the run's own when it holds what
          // the run writes into a new one (the first record, or a piece of
          // it when the run ended on the way), or anything once the run
          // had begun to write back; it goes. Anything else, a FIFO say,
          // was put there since, and stays.
          std::string now;
          if (platform::ReadAllBytes(entry.path, &now) != 0) break;
          if (!finishing && !IsFirstCounterRecord(now)) break;
          changed |= !now.empty();
          if (int e = platform::EraseFile(entry.path)) {
            FailRollBack(entry.path, e);
          }
          break;
        }
        case kStubs: {
          std::vector<std::string> names;
          if (platform::ListNames(entry.path, &names) != 0) break;
          std::set<std::string> kept;
          size_t start = 0;
          while (start < entry.data.size()) {
            size_t end = entry.data.find('\n', start);
            if (end == std::string::npos) end = entry.data.size();
            kept.insert(entry.data.substr(start, end - start));
            start = end + 1;
          }
          for (const std::string& stub : names) {
            int64_t n = 0;
            if (!IsStubName(stub, &n) || n < entry.value || kept.count(stub)) {
              continue;
            }
            // Only stubs the run can have written: regular files.
            const std::string path = entry.path + "/" + stub;
            int64_t size = 0;
            if (platform::FileByteSize(path, &size) != 0) continue;
            changed = true;
            if (int e = platform::EraseFile(path)) FailRollBack(path, e);
          }
          if (int e = platform::SyncDirectory(entry.path)) {
            FailRollBack(entry.path, e);
          }
          break;
        }
        default:
          break;
      }
    }
    std::vector<std::string> files;
    for (const ReadEntry& entry : entries) {
      if (entry.kind == kLength || entry.kind == kContent) {
        files.push_back(entry.path);
      }
    }
    std::string failed;
    if (int e = SyncToDisk(files, "", 0, {}, &failed)) FailRollBack(failed, e);
  }
  if (int e = platform::EraseFile(name)) FailRollBack(name, e);
  if (int e = platform::SyncDirectory(ProgramFolder())) {
    FailRollBack(ProgramFolder(), e);
  }
  if (changed && Talk(2)) SayLine("An interrupted run was rolled back.");
}

void BeginJournal(const std::string& dir, const std::string& bbs) {
  std::string out(kMagic, sizeof kMagic);
  Journal run;
  run.open = true;
  run.dir = dir;
  // The names as the run opens them (beside a DOS emulator, an existing
  // entry that differs only in case).
  for (const std::string& list :
       {TargetFile(bbs + ".LST"), TargetFile("MSG_PRIV.LST"),
        TargetFile("EXCLUDE.LST"), TargetFile("RXMSG.TPK")}) {
    int64_t size = -1;
    int e = platform::FileByteSize(list, &size);
    if (e != 0) size = e == ENOENT ? -1 : -2;
    out += Entry(kLength, list, size);
    run.files.push_back(list);
  }
  for (const std::string& file :
       {TargetFile(bbs + ".NUM"), TargetFile("MSG_PRIV.NUM"),
        TargetFile("EXCLUDE.NUM"), StateFileName()}) {
    run.files.push_back(file);
    std::string bytes;
    if (!platform::Exists(file)) {
      out += Entry(kContent, file, -1);
    } else if (platform::ReadAllBytes(file, &bytes) == 0) {
      out += Entry(kContent, file, 1, bytes);
    } else {
      out += Entry(kContent, file, 0);
    }
  }
  const std::string stubs = TargetFile("MSG_PRIV");
  const int64_t first = FirstNewStub(TargetFile("MSG_PRIV.NUM"));
  std::string present;
  std::vector<std::string> names;
  if (platform::ListNames(stubs, &names) == 0) {
    for (const std::string& stub : names) {
      int64_t n = 0;
      if (IsStubName(stub, &n) && n >= first) {
        present += stub + "\n";
        run.present.insert(stub);
      }
    }
  }
  out += Entry(kStubs, stubs, first, present);
  out += Entry(kHeaderEnd, "", 0);

  platform::AppendFile f;
  int e = platform::CreateAppendFile(f, JournalFileName());
  if (e == 0) e = platform::AppendBytes(f, out);
  if (e == 0) e = platform::SyncAppendFile(f);
  if (f.fd >= 0) {
    int c = platform::CloseAppendFile(f);
    if (e == 0) e = c;
  }
  if (e == 0) e = platform::SyncDirectory(ProgramFolder());
  if (e != 0) {
    // Nothing of the run has changed yet: no journal is needed.
    platform::EraseFile(JournalFileName());
    FailJournalWrite();
  }
  run.stubs = stubs;
  run.first_stub = first;
  ThisRun() = std::move(run);
}

void JournalRescan(const std::string& list_path, int64_t from_record,
                   const std::string& rxmsg_path) {
  if (!ThisRun().open) return;
  platform::AppendFile f;
  int e = platform::OpenAppendFile(f, JournalFileName());
  auto image = [&](const std::string& path, int64_t offset) {
    int64_t size = 0;
    if (e != 0 || platform::FileByteSize(path, &size) != 0 || size <= offset) {
      return;
    }
    const uint64_t length = static_cast<uint64_t>(size - offset);
    std::string head = EntryHead(kImage, path, offset, length);
    Check check;
    check.Add(head);
    e = platform::AppendBytes(f, head);
    uint64_t copied = 0;
    if (e == 0) {
      // A long image is checked beside its copying. (The buffers outlast
      // the check of the last piece.)
      std::vector<char> buffers[2];
      CheckAside aside(check, length >= (uint64_t{4} << 20) &&
                                  WorkerThreads() > 1);
      // A piece's bytes stay until the next piece has been taken: its
      // check goes on while it is written out and the next is read.
      e = platform::ReadFileFromInTurns(
          path, offset, buffers,
          [&](std::string_view piece) {
            if (e != 0) return;
            aside.Add(piece);
            copied += piece.size();
            e = platform::AppendBytes(f, piece);
          },
          static_cast<int64_t>(length));
      aside.Wait();
    }
    if (e == 0 && copied != length) e = platform::kErrReadPastEnd;
    if (e == 0) {
      std::string tail;
      PutInt(tail, check.Value(), 8);
      e = platform::AppendBytes(f, tail);
    }
  };
  image(list_path, from_record * static_cast<int64_t>(kHeaderSize));
  image(rxmsg_path, 0);
  if (e == 0) e = platform::SyncAppendFile(f);
  if (f.fd >= 0) {
    int c = platform::CloseAppendFile(f);
    if (e == 0) e = c;
  }
  if (e != 0) FailJournalWrite();
}

void JournalFinishing() {
  Journal& j = ThisRun();
  if (!j.open || j.finishing) return;
  platform::AppendFile f;
  int e = platform::OpenAppendFile(f, JournalFileName());
  if (e == 0) e = platform::AppendBytes(f, Entry(kFinishing, "", 0));
  // The mark is on the disk before the first counter is written over.
  if (e == 0) e = platform::SyncAppendFile(f);
  if (f.fd >= 0) {
    int c = platform::CloseAppendFile(f);
    if (e == 0) e = c;
  }
  if (e != 0) FailJournalWrite();
  j.finishing = true;
}

void EndJournal() {
  Journal& j = ThisRun();
  if (!j.open) return;
  std::string failed;
  if (int e = SyncToDisk(j.files, j.stubs, j.first_stub, j.present, &failed)) {
    platform::FatalIoError("flush", failed, e);
  }
  if (int e = platform::EraseFile(JournalFileName())) {
    platform::FatalIoError("erase", JournalFileName(), e);
  }
  if (int e = platform::SyncDirectory(ProgramFolder())) {
    platform::FatalIoError("flush", ProgramFolder(), e);
  }
  j = Journal{};
}

}  // namespace converter
