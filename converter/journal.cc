#include "converter/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "common/helpers.h"
#include "converter/capture_state.h"
#include "converter/dos_paths.h"
#include "converter/journal_check.h"
#include "converter/output.h"
#include "converter/rescan.h"
#include "converter/settings.h"
#include "converter/threads.h"
#include "converter/tpk_files.h"
#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/io_error.h"
#include "platform/line_console.h"
#include "platform/process.h"
#include "platform/wait.h"

namespace converter {
namespace {

// The journal:
//   magic (8 bytes), the commit (8: how many bytes of the journal were
//   whole on the disk before anything they guard changed; 8: a check of
//   the magic and that length), the ends (8 for each list in the order of
//   its length entries: the furthest the run may have written it to; for
//   the marks file, 8 more: where its write under way began, and 8: a
//   check of the bytes that write puts there, so that after a kill between
//   the note and the write the marks file's own end is still known; 8:
//   whether the ends are exact, noted and flushed when the run stopped
//   writing the lists; 8: a check of the ends), rewritten in place before
//   each write that takes a list further and after it (for a mark written
//   alone, with the next note: until then the check names it), so the
//   journal does not grow while the run files (nor when a full disk stops
//   it); then a
//   sequence of entries:
//   kind (1 byte), path length (2), path, value (8), data length (8),
//   data, check (8)
// all numbers little-endian; an entry's check is a hash of everything
// before it in the entry. Every entry within the committed length must be
// whole: one that is not was damaged after it reached the disk. After the
// committed length an entry cut short or with a wrong check ends the
// journal: it was being written when the run ended, and nothing it guards
// had begun (each group of entries that guards a change is flushed and
// committed before the change).
//
// The journal of an older version (magic ending in 1) had no commit and
// ended at its first entry that was not whole; it is read as it was.
constexpr char kMagicV1[8] = {'M', 'C', 'V', 'J', 'N', 'L', '\1', '\0'};
constexpr char kMagic[8] = {'M', 'C', 'V', 'J', 'N', 'L', '\2', '\0'};
constexpr int64_t kCommitAt = 8;
constexpr int64_t kEndsAt = 24;
constexpr size_t kLists = 4;
constexpr size_t kMarksList = 3;  // RXMSG.TPK, the last of the lists
constexpr int64_t kFirstEntry = kEndsAt + 8 * kLists + 8 + 8 + 8 + 8;

enum Kind : char {
  kLength = 'L',   // value: the file's byte size, -1 when there was none,
                   // -2 when the name was something else (left alone)
  kContent = 'C',  // value: 1 and data the whole file, -1: no file, 0:
                   // something that could not be read (left alone)
  kStubs = 'S',    // path: the stub directory; value: first new number;
                   // data: names of stubs at or above it already there
  kBoot = 'B',     // data: the boot of the machine the run began in
  kHeaderEnd = 'H',
  kFinishing = 'F',  // the run starts rewriting its counters and state
  kImage = 'I',      // value: offset; data: the file's bytes from there on
};

constexpr size_t kFixedPart = 1 + 2 + 8 + 8;
constexpr int64_t kNoEnd = std::numeric_limits<int64_t>::max();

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

// The commit: the committed length and its check.
std::string Commit(int64_t length) {
  std::string out;
  PutInt(out, static_cast<uint64_t>(length), 8);
  Check check;
  check.Add(std::string_view(kMagic, sizeof kMagic));
  check.Add(out);
  PutInt(out, check.Value(), 8);
  return out;
}

// The ends, in place.
struct NotedEnds {
  std::vector<int64_t> ends;
  int64_t marks_from = 0;    // where the marks file's write under way began
  uint64_t marks_check = 0;  // the check of what it puts there
  bool exact = false;        // noted and flushed once the run stopped
};

uint64_t CheckOf(std::string_view bytes) {
  Check check;
  check.Add(bytes);
  return check.Value();
}

std::string Ends(const NotedEnds& noted) {
  std::string out;
  for (size_t i = 0; i < kLists; ++i) {
    PutInt(out,
           static_cast<uint64_t>(i < noted.ends.size() ? noted.ends[i] : 0), 8);
  }
  PutInt(out, static_cast<uint64_t>(noted.marks_from), 8);
  PutInt(out, noted.marks_check, 8);
  PutInt(out, noted.exact ? 1 : 0, 8);
  Check check;
  check.Add(std::string_view(kMagic, sizeof kMagic));
  check.Add(out);
  PutInt(out, check.Value(), 8);
  return out;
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

// What the run writes into a stub file, or a piece of it (the run ended
// while writing it): the message number and four line ends.
bool IsRunsStub(const std::string& bytes) {
  size_t at = 0;
  if (at < bytes.size() && bytes[at] == '-') ++at;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') ++at;
  if (at > 12) return false;
  const std::string_view rest = std::string_view(bytes).substr(at);
  return std::string_view("\r\n\r\n\r\n\r\n").substr(0, rest.size()) == rest;
}

std::string ProgramJournal() {
  return FileBesideProgram(ProgramPath(), ".JNL");
}

// The journal's half-written second name.
std::string Unfinished(const std::string& journal) {
  return journal + "~";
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
    uint32_t s = state_.Load();
    while (s != kIdle) s = state_.WaitWhile(s, spins_);
  }

 private:
  enum : uint32_t { kIdle, kPiece, kStop };

  void Post(uint32_t what) { state_.Store(what, platform::Wake::kOne); }

  void Run() {
    for (;;) {
      const uint32_t s = state_.WaitWhile(kIdle, spins_);
      if (s == kStop) return;
      check_.Add(piece_);
      state_.Store(kIdle, platform::Wake::kOne);
    }
  }

  Check& check_;
  std::string_view piece_;
  platform::WaitWord state_{kIdle};
  // The rescan, this helper and the rescan's own helpers may be busy.
  const platform::Spin spins_ = platform::SpinBeforeSleep(WorkerThreads() + 1);
  std::thread helper_;
};

// ---- This run's journal.
struct Journal {
  bool open = false;
  std::string path;  // where it is
  platform::AppendFile file;
  int64_t length = 0;  // bytes written so far
  std::string dir;     // the list directory
  bool finishing = false;
  bool ended = false;  // every list's end noted
  // The lists and marks file: their sizes before the run, and the
  // furthest end noted.
  std::vector<std::string> lists;
  std::vector<int64_t> old_sizes;
  NotedEnds noted;
  // The marks file's last write went through, and the note that says so
  // (noted) is not yet in the journal, which still names that write and
  // the check of its bytes (JournalWrittenKept).
  bool written_unnoted = false;
  int64_t unnoted_from = 0;  // where that write began
  // The counters and the state file: whether each was there and what it
  // held.
  std::vector<std::string> files;  // lists and these, for the flush
  std::vector<std::string> kept;
  std::vector<int> kept_kind;  // 1 held kept_bytes, -1 none, 0 unreadable
  std::vector<std::string> kept_bytes;
  std::string stubs;  // the stub directory
  int64_t first_stub = 0;
  std::set<std::string> present;  // stubs from first_stub on already there
};

Journal& ThisRun() {
  static Journal j;
  return j;
}

[[noreturn]] void FailJournalWrite(const std::string& path, int e = 0) {
  if (Talk(3)) SayError("*** Error writing " + path);
  if (e != 0) SayWhyNotOpened(path, e);
  Fail(1);
}

int Append(Journal& j, std::string_view bytes) {
  int e = platform::AppendBytes(j.file, bytes);
  if (e == 0) j.length += static_cast<int64_t>(bytes.size());
  return e;
}

// Everything appended so far reaches the disk, then the commit that says
// so: before the change the entries guard.
int CommitJournal(Journal& j) {
  int e = platform::SyncAppendFile(j.file);
  if (e == 0)
    e = platform::WriteAppendFileAt(j.file, kCommitAt, Commit(j.length));
  if (e == 0) e = platform::SyncAppendFile(j.file);
  return e;
}

// Writes the named files, the stubs from first_stub on that are not in
// present, and the folders holding them to the disk. Names gone since are
// passed over.
int SyncToDisk(const std::vector<std::string>& files, const std::string& stubs,
               int64_t first_stub, const std::set<std::string>& present,
               std::string* failed) {
  std::set<std::string> folders;
  std::vector<std::string> to_flush;
  for (const std::string& file : files) {
    // The folder even of a file that is gone: a removal is a change of
    // its folder's names.
    folders.insert(platform::SplitPath(file).dir);
    int64_t size = 0;
    if (platform::FileByteSize(file, &size) != 0) continue;
    to_flush.push_back(file);
  }
  std::vector<std::string> names;
  if (!stubs.empty() && platform::ListNames(stubs, &names) == 0) {
    folders.insert(stubs);
    for (const std::string& stub : names) {
      int64_t n = 0;
      if (!IsStubName(stub, &n) || n < first_stub || present.count(stub)) {
        continue;
      }
      int64_t size = 0;
      if (platform::FileByteSize(stubs + "/" + stub, &size) != 0) continue;
      to_flush.push_back(stubs + "/" + stub);
    }
  }
  std::vector<std::string> dirs;
  for (const std::string& folder : folders) {
    if (!folder.empty() && platform::Exists(folder)) dirs.push_back(folder);
  }
  return platform::SyncTogether(to_flush, dirs, failed);
}

// The size of a name, -1 when it is not a regular file there.
int64_t SizeNow(const std::string& path) {
  int64_t size = 0;
  return platform::FileByteSize(path, &size) == 0 ? size : -1;
}

// Whether the run has changed anything its journal guards.
bool ChangedAnything(const Journal& j) {
  for (size_t i = 0; i < j.lists.size(); ++i) {
    if (j.old_sizes[i] >= -1 && SizeNow(j.lists[i]) != j.old_sizes[i]) {
      return true;
    }
  }
  for (size_t i = 0; i < j.kept.size(); ++i) {
    if (j.kept_kind[i] == 0) continue;
    std::string now;
    const bool there = platform::Exists(j.kept[i]);
    if (j.kept_kind[i] < 0) {
      if (there) return true;
      continue;
    }
    if (platform::ReadAllBytes(j.kept[i], &now) != 0 ||
        now != j.kept_bytes[i]) {
      return true;
    }
  }
  std::vector<std::string> names;
  if (platform::ListNames(j.stubs, &names) == 0) {
    for (const std::string& stub : names) {
      int64_t n = 0;
      if (IsStubName(stub, &n) && n >= j.first_stub && !j.present.count(stub)) {
        return true;
      }
    }
  }
  return false;
}

// Notes where every list of the run ends now, in place, and flushes it:
// from here on the ends are exact, whatever happens to the machine.
int NoteEnds(Journal& j) {
  for (size_t i = 0; i < j.lists.size() && i < kLists; ++i) {
    j.noted.ends[i] = SizeNow(j.lists[i]);
  }
  j.noted.marks_from = j.noted.ends[kMarksList];
  j.noted.marks_check = CheckOf({});
  j.noted.exact = true;
  int e = platform::WriteAppendFileAt(j.file, kEndsAt, Ends(j.noted));
  if (e == 0) e = platform::SyncAppendFile(j.file);
  if (e == 0) {
    j.ended = true;
    j.written_unnoted = false;
  }
  return e;
}

// The end of a run that did not reach EndJournal (a reported failure or a
// fatal error): a run that changed nothing takes its journal away; any
// other notes where it stopped writing, so that the next run tells its
// bytes from later ones. Failures here are not reported on top.
void OnFailedRun() {
  Journal& j = ThisRun();
  if (!j.open) return;
  j.open = false;
  if (!ChangedAnything(j)) {
    if (j.file.fd >= 0) platform::CloseAppendFile(j.file);
    platform::EraseFile(j.path);
    platform::SyncDirectory(platform::SplitPath(j.path).dir);
    return;
  }
  if (j.file.fd >= 0) {
    if (!j.ended) NoteEnds(j);
    platform::CloseAppendFile(j.file);
  }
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

struct Parsed {
  bool damaged = false;
  std::string problem;
  bool header_whole = false;
  std::vector<ReadEntry> entries;
  NotedEnds noted;  // in place (no ends: an older journal)
};

// Reads one entry at `at` of a journal of `size` bytes. False when it is
// not whole; *io is set when a read failed.
bool ReadOneEntry(const std::string& name, int64_t size, int64_t at,
                  ReadEntry* e, int64_t* next, int* io) {
  auto read = [&](int64_t from, int64_t length, std::string* out) {
    out->clear();
    if (length < 0 || from + length > size) return false;
    int r = platform::ReadFileFrom(
        name, from, [&](std::string_view p) { out->append(p); }, length);
    if (r != 0) *io = r;
    return r == 0 && static_cast<int64_t>(out->size()) == length;
  };
  std::string head;
  if (!read(at, 3, &head)) return false;
  const size_t path_length = GetInt(head, 1, 2);
  if (!read(at, static_cast<int64_t>(kFixedPart + path_length), &head)) {
    return false;
  }
  e->kind = static_cast<Kind>(head[0]);
  e->path = head.substr(3, path_length);
  e->value = static_cast<int64_t>(GetInt(head, 3 + path_length, 8));
  e->data_length = GetInt(head, 11 + path_length, 8);
  e->data_at = at + static_cast<int64_t>(head.size());
  if (e->data_length > static_cast<uint64_t>(size) ||
      e->data_at + static_cast<int64_t>(e->data_length) + 8 > size) {
    return false;
  }
  Check check;
  check.Add(head);
  bool read_ok = true;
  if (e->kind == kImage) {
    int r = platform::ReadFileFrom(
        name, e->data_at, [&](std::string_view p) { check.Add(p); },
        static_cast<int64_t>(e->data_length));
    if (r != 0) *io = r;
    read_ok = r == 0;
  } else {
    read_ok = read(e->data_at, static_cast<int64_t>(e->data_length), &e->data);
    check.Add(e->data);
  }
  std::string stored;
  const int64_t check_at = e->data_at + static_cast<int64_t>(e->data_length);
  if (!read_ok || !read(check_at, 8, &stored) ||
      GetInt(stored, 0, 8) != check.Value()) {
    return false;
  }
  *next = check_at + 8;
  return true;
}

Parsed ParseJournal(const std::string& name) {
  Parsed p;
  auto damaged = [&](std::string why) {
    p.damaged = true;
    p.problem = std::move(why);
    p.entries.clear();
    return p;
  };
  int64_t size = 0;
  if (int e = platform::FileByteSize(name, &size)) {
    if (e == EISDIR || e == EINVAL) return damaged("not a regular file");
    return damaged("cannot be read: " + platform::IoErrorText(e));
  }
  std::string magic;
  int e = platform::ReadFileFrom(
      name, 0, [&](std::string_view piece) { magic.append(piece); },
      static_cast<int64_t>(sizeof kMagic));
  if (e != 0) return damaged("cannot be read: " + platform::IoErrorText(e));
  if (magic.size() == sizeof kMagicV1 &&
      std::memcmp(magic.data(), kMagicV1, sizeof kMagicV1) == 0) {
    // An older version's journal: written in place, it ends at its first
    // entry that is not whole, and only a whole first part counts.
    int64_t at = sizeof kMagicV1;
    for (;;) {
      ReadEntry entry;
      int64_t next = 0;
      int io = 0;
      if (!ReadOneEntry(name, size, at, &entry, &next, &io)) break;
      at = next;
      if (entry.kind == kHeaderEnd) p.header_whole = true;
      p.entries.push_back(std::move(entry));
    }
    return p;
  }
  if (magic.size() != sizeof kMagic ||
      std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) {
    return damaged(size < static_cast<int64_t>(sizeof kMagic)
                       ? "cut short"
                       : "not a journal of this program");
  }
  std::string commit;
  e = platform::ReadFileFrom(
      name, kCommitAt, [&](std::string_view piece) { commit.append(piece); },
      16);
  if (e != 0) return damaged("cannot be read: " + platform::IoErrorText(e));
  if (commit.size() != 16) return damaged("cut short");
  const int64_t committed = static_cast<int64_t>(GetInt(commit, 0, 8));
  if (Commit(committed) != commit) return damaged("a wrong byte at its start");
  if (committed < kFirstEntry) return damaged("a wrong byte at its start");
  if (committed > size) return damaged("cut short");
  std::string ends;
  e = platform::ReadFileFrom(
      name, kEndsAt, [&](std::string_view piece) { ends.append(piece); },
      kFirstEntry - kEndsAt);
  if (e != 0) return damaged("cannot be read: " + platform::IoErrorText(e));
  if (static_cast<int64_t>(ends.size()) != kFirstEntry - kEndsAt) {
    return damaged("cut short");
  }
  for (size_t i = 0; i < kLists; ++i) {
    p.noted.ends.push_back(static_cast<int64_t>(GetInt(ends, 8 * i, 8)));
  }
  p.noted.marks_from = static_cast<int64_t>(GetInt(ends, 8 * kLists, 8));
  p.noted.marks_check = GetInt(ends, 8 * kLists + 8, 8);
  p.noted.exact = GetInt(ends, 8 * kLists + 16, 8) != 0;
  if (Ends(p.noted) != ends) return damaged("a wrong byte at its start");
  int64_t at = kFirstEntry;
  while (at < size) {
    ReadEntry entry;
    int64_t next = 0;
    int io = 0;
    if (!ReadOneEntry(name, size, at, &entry, &next, &io)) {
      if (io != 0) {
        return damaged("cannot be read: " + platform::IoErrorText(io));
      }
      if (at < committed) {
        return damaged("a wrong byte after byte " + Dec(at));
      }
      break;  // being written when the run ended
    }
    at = next;
    if (entry.kind == kHeaderEnd) p.header_whole = true;
    p.entries.push_back(std::move(entry));
  }
  if (at < committed) return damaged("cut short");
  if (!p.header_whole) return damaged("a wrong byte after its start");
  return p;
}

// What a run that finds a journal has to do, worked out before any of it
// is done.
struct RollBack {
  const Parsed& journal;
  bool apply = false;
  bool changed = false;
  std::string conflict;  // the first later write that would be undone
  // The look pass's record of what the apply pass would do, when asked.
  RollBackPreview* preview = nullptr;

  bool finishing = false;
  bool exact_ends = false;
  bool same_boot = false;
  std::map<std::string, int64_t> grown;
  // Header lists by their name (without extension): the path and the
  // old size.
  std::map<std::string, std::pair<std::string, int64_t>> old_records;

  explicit RollBack(const Parsed& p) : journal(p) {
    const std::string boot = platform::BootId();
    exact_ends = p.noted.exact;
    size_t lists = 0;
    for (const ReadEntry& e : p.entries) {
      switch (e.kind) {
        case kFinishing:
          finishing = true;
          break;
        case kBoot:
          same_boot = !boot.empty() && e.data == boot;
          break;
        case kLength: {
          if (lists < p.noted.ends.size()) {
            grown[e.path] = p.noted.ends[lists];
            // The marks file's last write: made, or not begun (a kill
            // between the note and the write).
            if (lists == kMarksList && !MarksWriteMade(e.path, p.noted)) {
              grown[e.path] = p.noted.marks_from;
            }
          }
          ++lists;
          const platform::PathParts parts = platform::SplitPath(e.path);
          if (common::UpperCase(parts.ext) == ".LST") {
            old_records[common::UpperCase(parts.name)] = {
                e.path, std::max<int64_t>(e.value, 0)};
          }
          break;
        }
        default:
          break;
      }
    }
  }

  // Where the run's own bytes in the file end: the ends noted in place,
  // when they are exact (noted and flushed once the run stopped writing)
  // or the run began in this boot of the machine (a killed process leaves
  // all it wrote with the system); after a reboot what was not flushed may
  // be gone, so every byte from the old end on counts as the run's, as in
  // the journal of an older version.
  int64_t RunEnd(const std::string& path, int64_t base) const {
    if (exact_ends || same_boot) {
      auto it = grown.find(path);
      return it == grown.end() ? base : std::max(base, it->second);
    }
    return kNoEnd;
  }

  static bool MarksWriteMade(const std::string& path, const NotedEnds& n) {
    const int64_t end = n.ends[kMarksList];
    if (end <= n.marks_from) return true;
    std::string bytes;
    return platform::ReadFileFrom(
               path, n.marks_from, [&](std::string_view p) { bytes.append(p); },
               end - n.marks_from) == 0 &&
           static_cast<int64_t>(bytes.size()) == end - n.marks_from &&
           CheckOf(bytes) == n.marks_check;
  }

  void Conflict(std::string what) {
    if (conflict.empty()) conflict = std::move(what);
  }

  [[noreturn]] static void Failed(const std::string& path, int e) {
    platform::FatalIoError("roll back", path, e);
  }

  // Marks another program appended after the run's own: each must point
  // at a header the roll-back leaves.
  void CheckLaterMarks(const std::string& path, const std::string& bytes) {
    if (bytes.size() % kForwardMarkSize != 0) {
      Conflict(Shown(path) + " was written to after the interrupted run");
      return;
    }
    for (size_t at = 0; at < bytes.size(); at += kForwardMarkSize) {
      ForwardMark m;
      DecodeForwardMark(reinterpret_cast<const uint8_t*>(bytes.data() + at), m);
      const std::string list = common::UpperCase(
          common::Trim(std::string(m.ListName, sizeof m.ListName)));
      auto it = old_records.find(list);
      if (it == old_records.end()) continue;
      // The records the roll-back takes out of that list.
      const std::string& list_path = it->second.first;
      const int64_t base = it->second.second;
      int64_t size = 0;
      if (platform::FileByteSize(list_path, &size) != 0) continue;
      const int64_t own = std::min(size, RunEnd(list_path, base));
      const int64_t first = base / static_cast<int64_t>(kHeaderSize);
      const int64_t last =
          (own + static_cast<int64_t>(kHeaderSize) - 1) / kHeaderSize;
      if (m.RecordNo > first && m.RecordNo <= last) {
        Conflict(Shown(path) + " holds a mark made after the interrupted " +
                 "run for a header of that run (message " + Dec(m.MsgNumber) +
                 ")");
        return;
      }
    }
  }

  void Length(const ReadEntry& entry) {
    if (entry.value < -1) return;
    int64_t size = 0;
    // A name gone since, or something else now: nothing of the run's to
    // take back.
    if (platform::FileByteSize(entry.path, &size) != 0) return;
    const int64_t base = std::max<int64_t>(entry.value, 0);
    const int64_t own_end = RunEnd(entry.path, base);
    if (size <= own_end) {
      if (entry.value == -1) {
        changed |= size > 0;
        if (preview != nullptr) preview->sizes[entry.path] = -1;
        if (apply) {
          if (int e = platform::EraseFile(entry.path)) Failed(entry.path, e);
        }
      } else if (size > entry.value) {
        changed = true;
        if (preview != nullptr) preview->sizes[entry.path] = entry.value;
        if (apply) {
          if (int e = platform::CutFileTo(entry.path, entry.value)) {
            Failed(entry.path, e);
          }
        }
      }
      return;
    }
    // Bytes appended after the run's own end are another program's.
    const bool marks =
        common::UpperCase(platform::SplitPath(entry.path).name) == "RXMSG" &&
        common::UpperCase(platform::SplitPath(entry.path).ext) == ".TPK";
    auto bytes_from = [&](int64_t from) {
      std::string later;
      int e = platform::ReadFileFrom(
          entry.path, from, [&](std::string_view p) { later.append(p); });
      if (e != 0) Failed(entry.path, e);
      return later;
    };
    if (own_end <= base) {
      // The run wrote nothing there; marks made since may still point at
      // its headers.
      if (marks) CheckLaterMarks(entry.path, bytes_from(base));
      return;
    }
    if (!marks) {
      Conflict(Shown(entry.path) +
               " holds headers written after the interrupted run's");
      return;
    }
    const std::string later = bytes_from(own_end);
    CheckLaterMarks(entry.path, later);
    changed = true;
    if (!apply || !conflict.empty()) return;
    if (int r = platform::CutFileTo(entry.path, base)) Failed(entry.path, r);
    if (int r = platform::WriteFileAt(entry.path, base, later)) {
      Failed(entry.path, r);
    }
  }

  void Content(const ReadEntry& entry) {
    // Until the run began to write them back, the counters and the state
    // file that were there were only read: whatever they hold then is not
    // the run's doing.
    if (entry.value == 0 || (entry.value > 0 && !finishing)) return;
    if (entry.value > 0) {
      // One gone since (its folder with it, say) is left gone.
      if (!platform::Exists(entry.path) ||
          SameContent(entry.path, entry.data)) {
        return;
      }
      changed = true;
      if (preview != nullptr) preview->contents[entry.path] = entry.data;
      if (apply) {
        if (int e = platform::CreateFileWith(entry.path, entry.data)) {
          Failed(entry.path, e);
        }
      }
      return;
    }
    // A file that was not there is the run's own when it holds what the
    // run writes into a new one (the first record, or a piece of it when
    // the run ended on the way), or anything once the run had begun to
    // write back; it goes. Anything else, a FIFO say, was put there since,
    // and stays.
    std::string now;
    int64_t size = 0;
    if (platform::FileByteSize(entry.path, &size) != 0) return;
    if (platform::ReadAllBytes(entry.path, &now) != 0) return;
    if (!finishing && !IsFirstCounterRecord(now)) return;
    changed |= !now.empty();
    if (preview != nullptr) preview->sizes[entry.path] = -1;
    if (apply) {
      if (int e = platform::EraseFile(entry.path)) Failed(entry.path, e);
    }
  }

  void Stubs(const ReadEntry& entry) {
    std::vector<std::string> names;
    if (platform::ListNames(entry.path, &names) != 0) return;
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
      // Only stubs the run can have written: regular files holding what
      // the run writes. One the terminal program has filled since (the
      // message fetched into it) would be lost, and overwritten when the
      // number is given out again.
      const std::string path = entry.path + "/" + stub;
      int64_t size = 0;
      if (platform::FileByteSize(path, &size) != 0) continue;
      std::string bytes;
      if (platform::ReadAllBytes(path, &bytes) != 0 || !IsRunsStub(bytes)) {
        Conflict(Shown(path) + " was written to after the interrupted run");
        continue;
      }
      changed = true;
      if (apply) {
        if (int e = platform::EraseFile(path)) Failed(path, e);
      }
    }
    if (apply && platform::Exists(entry.path)) {
      if (int e = platform::SyncDirectory(entry.path)) Failed(entry.path, e);
    }
  }

  // The rescan's images, the last one written first: they put the old
  // bytes back over the places the rescan rewrote.
  void Images(const std::string& name) {
    const auto& entries = journal.entries;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->kind != kImage) continue;
      int64_t size = 0;
      if (platform::FileByteSize(it->path, &size) != 0) continue;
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
              if (preview != nullptr) {
                preview->images.push_back(
                    {it->path, offset, std::string(piece)});
              }
              if (apply) {
                r = platform::WriteFileAt(it->path, offset, piece);
                if (r != 0) Failed(it->path, r);
              }
            }
            offset += static_cast<int64_t>(piece.size());
          },
          static_cast<int64_t>(it->data_length));
      if (e != 0) Failed(name, e);
    }
  }

  static bool SameContent(const std::string& path, const std::string& bytes) {
    std::string now;
    return platform::ReadAllBytes(path, &now) == 0 && now == bytes;
  }

  // What a run writes into a counter file it makes, or a piece of that:
  // the first record of <BBS>.NUM (0, 0, 0), of MSG_PRIV.NUM (1, 1, 1) or
  // of EXCLUDE.NUM (the BBS's last number, 0, 0).
  static bool IsFirstCounterRecord(const std::string& bytes) {
    if (bytes.size() < kCounterSize) return true;
    if (bytes.size() > kCounterSize) return false;
    CounterRecord c;
    DecodeCounter(reinterpret_cast<const uint8_t*>(bytes.data()), c);
    return (c.LastNumber == 1 && c.Value2 == 1 && c.Value3 == 1) ||
           (c.Value2 == 0 && c.Value3 == 0);
  }

  void Run(const std::string& name) {
    if (!journal.header_whole) return;
    Images(name);
    for (const ReadEntry& entry : journal.entries) {
      switch (entry.kind) {
        case kLength:
          Length(entry);
          break;
        case kContent:
          Content(entry);
          break;
        case kStubs:
          Stubs(entry);
          break;
        default:
          break;
      }
    }
  }
};

[[noreturn]] void StopOnJournal(const std::string& line) {
  platform::ErrLine(line);
  Fail(1);
}

std::string WayOn() {
  return "TPKDUMP /J takes it away (see the manual: the interrupted run's "
         "headers may then stand in the lists twice)";
}

// own_run: the run's own journal, put back without a line.
void RollBackOne(const std::string& name, bool own_run = false) {
  if (platform::Exists(Unfinished(name))) {
    // A journal still under its second name was being written: nothing
    // it would guard had changed.
    platform::EraseFile(Unfinished(name));
  }
  if (!platform::Exists(name)) return;
  const Parsed parsed = ParseJournal(name);
  if (parsed.damaged) {
    StopOnJournal("*** Error: the journal " + name + " is damaged (" +
                  parsed.problem + "); nothing was changed. " + WayOn() + ".");
  }
  RollBack look(parsed);
  look.Run(name);
  if (!look.conflict.empty()) {
    StopOnJournal("*** Error: " + look.conflict +
                  "; undoing the interrupted run of " + name +
                  " would lose it, so nothing was changed. " + WayOn() + ".");
  }
  RollBack act(parsed);
  act.apply = true;
  act.Run(name);
  if (parsed.header_whole) {
    std::vector<std::string> files;
    for (const ReadEntry& entry : parsed.entries) {
      if (entry.kind == kLength || entry.kind == kContent) {
        files.push_back(entry.path);
      }
    }
    std::string failed;
    if (int e = SyncToDisk(files, "", 0, {}, &failed)) {
      RollBack::Failed(failed, e);
    }
  }
  if (int e = platform::EraseFile(name)) RollBack::Failed(name, e);
  const std::string folder = platform::SplitPath(name).dir;
  if (int e = platform::SyncDirectory(folder)) RollBack::Failed(folder, e);
  if (act.changed && !own_run && Talk(2)) {
    SayLine("An interrupted run was rolled back.");
  }
}

}  // namespace

std::string LockFileName() {
  return FileBesideProgram(ProgramPath(), ".LCK");
}

std::string JournalFileName() {
  const Journal& j = ThisRun();
  return j.open ? j.path : ProgramJournal();
}

std::vector<std::string> JournalPlaces(const std::string& dir) {
  std::vector<std::string> places = {ProgramJournal()};
  if (!dir.empty()) {
    const platform::PathParts parts = platform::SplitPath(ProgramJournal());
    const std::string in_dir = dir + parts.name + parts.ext;
    if (in_dir != places[0]) places.push_back(in_dir);
  }
  return places;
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

void RollBackInterruptedRun(const std::string& dir) {
  for (const std::string& place : JournalPlaces(dir)) RollBackOne(place);
}

void AbandonRun() {
  Journal& j = ThisRun();
  if (!j.open) return;
  if (j.file.fd >= 0) platform::CloseAppendFile(j.file);
  const std::string path = j.path;
  // Closed first: a failure on the way is then no failed run of its own.
  j.open = false;
  RollBackOne(path, true);
  j = Journal{};
}

void BeginJournal(const std::string& dir, const std::string& bbs) {
  Journal run;
  run.dir = dir;
  std::string out;
  // The names as the run opens them (beside a DOS emulator, an existing
  // entry that differs only in case).
  for (const std::string& list :
       {TargetFile(bbs + ".LST"), TargetFile("MSG_PRIV.LST"),
        TargetFile("EXCLUDE.LST"), TargetFile("RXMSG.TPK")}) {
    int64_t size = -1;
    int e = platform::FileByteSize(list, &size);
    if (e != 0) size = e == ENOENT ? -1 : -2;
    out += Entry(kLength, list, size);
    run.lists.push_back(list);
    run.old_sizes.push_back(size);
    run.noted.ends.push_back(std::max<int64_t>(size, 0));
    run.files.push_back(list);
  }
  for (const std::string& file :
       {TargetFile(bbs + ".NUM"), TargetFile("MSG_PRIV.NUM"),
        TargetFile("EXCLUDE.NUM"), StateFileName(), ResumeFileName()}) {
    run.files.push_back(file);
    run.kept.push_back(file);
    std::string bytes;
    if (!platform::Exists(file)) {
      out += Entry(kContent, file, -1);
      run.kept_kind.push_back(-1);
    } else if (platform::ReadAllBytes(file, &bytes) == 0) {
      out += Entry(kContent, file, 1, bytes);
      run.kept_kind.push_back(1);
    } else {
      out += Entry(kContent, file, 0);
      run.kept_kind.push_back(0);
    }
    run.kept_bytes.push_back(std::move(bytes));
  }
  run.noted.marks_from = run.noted.ends[kMarksList];
  run.noted.marks_check = CheckOf({});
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
  out += Entry(kBoot, "", 0, platform::BootId());
  out += Entry(kHeaderEnd, "", 0);
  const int64_t length = kFirstEntry + static_cast<int64_t>(out.size());
  out = std::string(kMagic, sizeof kMagic) + Commit(length) + Ends(run.noted) +
        out;

  // Written whole under a second name, flushed and put in place: a
  // journal found under its own name was once whole on the disk. A
  // program folder that takes no new file has the journal in the list
  // directory instead.
  int e = 0;
  std::string failed;
  for (const std::string& place : JournalPlaces(dir)) {
    const std::string fresh = Unfinished(place);
    platform::AppendFile f;
    e = platform::CreateAppendFile(f, fresh);
    if (e == EACCES || e == EPERM || e == EROFS) {
      if (failed.empty()) failed = place;
      continue;
    }
    if (e == 0) e = platform::AppendBytes(f, out);
    if (e == 0) e = platform::SyncAppendFile(f);
    if (f.fd >= 0) {
      int c = platform::CloseAppendFile(f);
      if (e == 0) e = c;
    }
    if (e == 0) e = platform::RenameFile(fresh, place);
    if (e == 0) e = platform::SyncDirectory(platform::SplitPath(place).dir);
    if (e == 0) e = platform::OpenAppendFile(run.file, place);
    if (e != 0) {
      // Nothing of the run has changed yet: no journal is needed.
      if (run.file.fd >= 0) platform::CloseAppendFile(run.file);
      platform::EraseFile(fresh);
      platform::EraseFile(place);
      FailJournalWrite(place, e);
    }
    run.path = place;
    break;
  }
  if (run.path.empty())
    FailJournalWrite(failed.empty() ? ProgramJournal() : failed);
  run.open = true;
  run.length = length;
  run.stubs = stubs;
  run.first_stub = first;
  ThisRun() = std::move(run);
  static bool registered = false;
  if (!registered) {
    registered = true;
    platform::AtExit(OnFailedRun);
  }
}

namespace {

// The ends as noted now, in place.
void WriteNotedEnds(Journal& j) {
  if (platform::WriteAppendFileAt(j.file, kEndsAt, Ends(j.noted)) != 0) {
    FailJournalWrite(j.path);
  }
  j.written_unnoted = false;
}

}  // namespace

void JournalWriting(const std::string& path, int64_t offset,
                    std::string_view bytes) {
  Journal& j = ThisRun();
  if (!j.open) return;
  const int64_t end = offset + static_cast<int64_t>(bytes.size());
  for (size_t i = 0; i < j.lists.size(); ++i) {
    if (j.lists[i] != path) continue;
    if (end <= j.noted.ends[i]) {
      // A write over the marks file's last write: the journal's check of
      // its bytes would no longer tell that it was made.
      if (i == kMarksList && j.written_unnoted && end > j.unnoted_from &&
          offset < j.noted.ends[i]) {
        WriteNotedEnds(j);
      }
      return;
    }
    if (i == kMarksList) {
      j.noted.marks_from = offset;
      j.noted.marks_check = CheckOf(bytes);
    }
    j.noted.ends[i] = end;
    WriteNotedEnds(j);
    return;
  }
}

void JournalWritten(const std::string& path, bool went_through) {
  Journal& j = ThisRun();
  if (!j.open || j.lists.size() <= kMarksList || j.lists[kMarksList] != path ||
      j.noted.marks_from == j.noted.ends[kMarksList]) {
    return;
  }
  // A write that failed left what it left (a whole number of marks).
  if (!went_through) j.noted.ends[kMarksList] = SizeNow(path);
  j.noted.marks_from = j.noted.ends[kMarksList];
  j.noted.marks_check = CheckOf({});
  WriteNotedEnds(j);
}

void JournalWrittenKept(const std::string& path) {
  Journal& j = ThisRun();
  if (!j.open || j.lists.size() <= kMarksList || j.lists[kMarksList] != path ||
      j.noted.marks_from == j.noted.ends[kMarksList]) {
    return;
  }
  // Until the next note the journal names this write with the check of
  // its bytes, which are there: the marks file's end is known either way.
  j.unnoted_from = j.noted.marks_from;
  j.noted.marks_from = j.noted.ends[kMarksList];
  j.noted.marks_check = CheckOf({});
  j.written_unnoted = true;
}

void JournalRescan(const std::string& list_path, int64_t from_record,
                   const std::string& rxmsg_path) {
  Journal& j = ThisRun();
  if (!j.open) return;
  int e = 0;
  auto image = [&](const std::string& path, int64_t offset) {
    int64_t size = 0;
    if (e != 0 || platform::FileByteSize(path, &size) != 0 || size <= offset) {
      return;
    }
    const uint64_t length = static_cast<uint64_t>(size - offset);
    std::string head = EntryHead(kImage, path, offset, length);
    Check check;
    check.Add(head);
    e = Append(j, head);
    uint64_t copied = 0;
    if (e == 0) {
      // A long image is checked beside its copying. (The buffers outlast
      // the check of the last piece.)
      std::vector<char> buffers[2];
      CheckAside aside(check,
                       length >= (uint64_t{4} << 20) && WorkerThreads() > 1);
      // A piece's bytes stay until the next piece has been taken: its
      // check goes on while it is written out and the next is read.
      e = platform::ReadFileFromInTurns(
          path, offset, buffers,
          [&](std::string_view piece) {
            if (e != 0) return;
            aside.Add(piece);
            copied += piece.size();
            e = Append(j, piece);
          },
          static_cast<int64_t>(length));
      aside.Wait();
    }
    if (e == 0 && copied != length) e = platform::kErrReadPastEnd;
    if (e == 0) {
      std::string tail;
      PutInt(tail, check.Value(), 8);
      e = Append(j, tail);
    }
  };
  image(list_path, from_record * static_cast<int64_t>(kHeaderSize));
  image(rxmsg_path, 0);
  if (e == 0) e = CommitJournal(j);
  if (e != 0) FailJournalWrite(j.path);
}

void JournalFinishing() {
  Journal& j = ThisRun();
  if (!j.open || j.finishing) return;
  // Every list has its last byte: where each ends is noted, then the mark,
  // and both are on the disk before the first counter changes.
  int e = NoteEnds(j);
  if (e == 0) e = Append(j, Entry(kFinishing, "", 0));
  if (e == 0) e = CommitJournal(j);
  if (e != 0) FailJournalWrite(j.path);
  j.ended = true;
  j.finishing = true;
}

void EndJournal() {
  Journal& j = ThisRun();
  if (!j.open) return;
  std::string failed;
  if (int e = SyncToDisk(j.files, j.stubs, j.first_stub, j.present, &failed)) {
    platform::FatalIoError("flush", failed, e);
  }
  if (j.file.fd >= 0) platform::CloseAppendFile(j.file);
  if (int e = platform::EraseFile(j.path)) {
    platform::FatalIoError("erase", j.path, e);
  }
  const std::string folder = platform::SplitPath(j.path).dir;
  if (int e = platform::SyncDirectory(folder)) {
    platform::FatalIoError("flush", folder, e);
  }
  j = Journal{};
}

bool InspectJournal(const std::string& path, JournalReport* report) {
  *report = JournalReport{};
  report->path = path;
  if (!platform::Exists(path)) return false;
  const Parsed parsed = ParseJournal(path);
  if (parsed.damaged) {
    report->damaged = true;
    report->problem = parsed.problem;
    return true;
  }
  RollBack look(parsed);
  look.Run(path);
  report->conflict = look.conflict;
  report->finishing = look.finishing;
  return true;
}

bool PreviewRollBack(const std::string& dir, RollBackPreview* preview) {
  *preview = RollBackPreview{};
  bool found = false;
  for (const std::string& place : JournalPlaces(dir)) {
    if (!platform::Exists(place)) continue;
    found = true;
    JournalReport& report = preview->report;
    report.path = place;
    const Parsed parsed = ParseJournal(place);
    if (parsed.damaged) {
      report.damaged = true;
      report.problem = parsed.problem;
      break;
    }
    RollBack look(parsed);
    look.preview = preview;
    look.Run(place);
    report.conflict = look.conflict;
    report.finishing = look.finishing;
    // The next run stops at this one.
    if (!report.conflict.empty()) break;
  }
  return found;
}

int64_t RollBackPreview::SizeAfter(const std::string& path,
                                   int64_t size) const {
  auto it = sizes.find(path);
  if (it == sizes.end()) return size;
  return it->second < 0 ? -1 : std::min(size, it->second);
}

void RollBackPreview::PatchAfter(const std::string& path, int64_t at,
                                 uint8_t* data, size_t size) const {
  const int64_t end = at + static_cast<int64_t>(size);
  for (const Image& image : images) {
    if (image.path != path) continue;
    const int64_t from = std::max(at, image.offset);
    const int64_t to =
        std::min(end, image.offset + static_cast<int64_t>(image.bytes.size()));
    if (from >= to) continue;
    std::memcpy(data + (from - at), image.bytes.data() + (from - image.offset),
                static_cast<size_t>(to - from));
  }
}

bool RollBackPreview::ContentAfter(const std::string& path,
                                   std::string* content) const {
  auto it = contents.find(path);
  if (it == contents.end()) return false;
  *content = it->second;
  return true;
}

int RemoveJournal(const std::string& path) {
  if (platform::Exists(Unfinished(path))) {
    if (int e = platform::EraseFile(Unfinished(path))) return e;
  }
  if (int e = platform::EraseFile(path)) return e;
  return platform::SyncDirectory(platform::SplitPath(path).dir);
}

}  // namespace converter
