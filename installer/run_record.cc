/*
 * Keeps the run's record in memory and writes the whole of it to disk at each change.
 * StartRunRecord resets the state; RecordReplace or RecordCreate then notes a file through Note
 * before it is touched, and PutInPlace adds the checksum of the finished temporary file and
 * commits it. EntryLine and ParseEntry are the two directions of the line format, so a change to
 * one needs the other changed too.
 */
#include "installer/run_record.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "common/helpers.h"
#include "installer/console.h"
#include "platform/fs.h"

namespace installer {
namespace {

// The first line of the record; a file that does not begin with it is not
// a record.
constexpr std::string_view kHeading = "MCV_INST run record 1";

struct RunState {
  bool started = false;
  RunRecord record;
};

RunState& State() {
  static RunState state;
  return state;
}

const char* KindName(RecordEntry::Kind kind) {
  switch (kind) {
    case RecordEntry::kReplaced:
      return "replaced";
    case RecordEntry::kCreated:
      return "created";
    case RecordEntry::kMovedAside:
      return "moved";
  }
  return "?";
}

// A line is five words, with "-" for an empty name or an unknown checksum, as in "replaced
// CONFIG.TPK CONFIG.BAK - -" before the new content is recorded.
std::string EntryLine(const RecordEntry& e) {
  std::string line = std::string(KindName(e.kind)) + " " + e.file + " " +
                     (e.other.empty() ? "-" : e.other);
  if (e.content.known()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %" PRId64 " %016" PRIx64, e.content.size,
                  e.content.hash);
    line += buf;
  } else {
    line += " - -";
  }
  return line;
}

bool ParseEntry(std::string line, RecordEntry* e) {
  std::string words[5];
  for (std::string& w : words) {
    common::SplitToken(w, line, " ");
    if (w.empty()) return false;
  }
  if (!line.empty()) return false;
  if (words[0] == "replaced") {
    e->kind = RecordEntry::kReplaced;
  } else if (words[0] == "created") {
    e->kind = RecordEntry::kCreated;
  } else if (words[0] == "moved") {
    e->kind = RecordEntry::kMovedAside;
  } else {
    return false;
  }
  e->file = words[1];
  e->other = words[2] == "-" ? "" : words[2];
  // Just the created kind has no second name, so a created line with one, or another kind without,
  // is refused.
  if ((e->kind == RecordEntry::kCreated) != e->other.empty()) return false;
  if (words[3] == "-" && words[4] == "-") {
    e->content = Fingerprint{};
    // Unknown content is accepted for replaced and created files, but a moved entry must carry its
    // checksum.
    return e->kind != RecordEntry::kMovedAside;
  }
  int64_t size = 0;
  uint64_t hash = 0;
  int used = 0;
  // %n gives the number of characters consumed, so a number with a tail fails: "12x" converts to
  // 12 but uses 2 of 3 characters.
  if (std::sscanf(words[3].c_str(), "%" SCNd64 "%n", &size, &used) != 1 ||
      used != static_cast<int>(words[3].size()) || size < 0) {
    return false;
  }
  if (words[4].size() != 16 ||
      std::sscanf(words[4].c_str(), "%" SCNx64 "%n", &hash, &used) != 1 ||
      used != 16) {
    return false;
  }
  e->content = Fingerprint{size, hash};
  return true;
}

RecordEntry* EntryFor(RunRecord& record, const std::string& file) {
  for (RecordEntry& e : record.entries) {
    if (e.file == file) return &e;
  }
  return nullptr;
}

void WriteOrFail(const RunRecord& record) {
  if (WriteRunRecord(record) != 0) {
    ConsoleLine("*** Error: Could not write " + std::string(kRunRecordName) +
                "." + kBell);
    Fail(1);
  }
}

// Adds (or renews) the entry of a file about to change, starting the run's
// record with the first one.
void Note(RecordEntry::Kind kind, const std::string& file,
          const std::string& other) {
  RunState& s = State();
  if (!s.started) {
    s.record = RunRecord{};
    s.started = true;
  }
  // A file noted twice keeps one entry, whose checksum goes back to unknown until PutInPlace fills
  // it again.
  RecordEntry* e = EntryFor(s.record, file);
  if (e == nullptr) {
    s.record.entries.push_back({});
    e = &s.record.entries.back();
  }
  *e = RecordEntry{kind, file, other, Fingerprint{}};
  WriteOrFail(s.record);
}

}  // namespace

Fingerprint FingerprintOf(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    // Without the cast a char of 0x80 or more could be sign-extended and flip the upper bits of
    // the hash as well.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return Fingerprint{static_cast<int64_t>(bytes.size()), hash};
}

bool FingerprintFile(const std::string& name, Fingerprint* fp) {
  std::string bytes;
  if (platform::ReadWholeFile(name, &bytes) != 0) return false;
  *fp = FingerprintOf(bytes);
  return true;
}

int ReadRunRecord(RunRecord* record) {
  record->entries.clear();
  std::string bytes;
  const std::string name(kRunRecordName);
  if (!platform::Exists(name)) return ENOENT;
  if (int e = platform::ReadWholeFile(name, &bytes)) return e;
  std::vector<std::string> lines;
  size_t start = 0;
  // A last line without a line end still counts, but an empty line between entries reaches
  // ParseEntry and makes the record EINVAL.
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  if (lines.empty() || lines[0] != kHeading) return EINVAL;
  for (size_t i = 1; i < lines.size(); ++i) {
    RecordEntry e;
    // On EINVAL the entries parsed so far stay in the record, so the result must be checked before
    // they are used.
    if (!ParseEntry(lines[i], &e)) return EINVAL;
    record->entries.push_back(e);
  }
  return 0;
}

int WriteRunRecord(const RunRecord& record) {
  platform::Replacement r;
  int e = platform::BeginReplacement(r, std::string(kRunRecordName));
  if (e == 0) {
    platform::WriteTextLine(r.out, kHeading);
    for (const RecordEntry& entry : record.entries) {
      platform::WriteTextLine(r.out, EntryLine(entry));
    }
    e = platform::FinishReplacement(r);
  }
  if (e == 0) e = platform::CommitReplacement(r);
  if (e != 0) platform::DiscardReplacement(r);
  return e;
}

// Clears memory only; the record on disk stays until the first Note writes over it.
void StartRunRecord() {
  State() = RunState{};
}

void RecordReplace(const std::string& file, const std::string& backup) {
  Note(RecordEntry::kReplaced, file, backup);
}

void RecordCreate(const std::string& file) {
  Note(RecordEntry::kCreated, file, "");
}

int PutInPlace(platform::Replacement& r, const std::string& file) {
  int e = platform::FinishReplacement(r);
  if (e != 0) {
    platform::DiscardReplacement(r);
    return e;
  }
  RunState& s = State();
  // A file that was not noted is put in place without a record entry. The pointer stays valid
  // below because nothing is added to the vector in between.
  RecordEntry* entry = s.started ? EntryFor(s.record, file) : nullptr;
  if (entry != nullptr) {
    // Were the commit done first, a run killed between the two would leave new content that the
    // record calls unchanged.
    if (!FingerprintFile(r.temp, &entry->content) ||
        WriteRunRecord(s.record) != 0) {
      entry->content = Fingerprint{};
      platform::DiscardReplacement(r);
      ConsoleLine("*** Error: Could not write " + std::string(kRunRecordName) +
                  "." + kBell);
      Fail(1);
    }
  }
  e = platform::CommitReplacement(r);
  if (e != 0) {
    platform::DiscardReplacement(r);
    // The record must not claim new content that never reached the name;
    // the file still holds its old content, which is what an entry without
    // a checksum says.
    if (entry != nullptr) {
      entry->content = Fingerprint{};
      WriteRunRecord(s.record);
    }
  }
  return e;
}

}  // namespace installer
