#include "converter/capture_resume.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "converter/capture_state.h"
#include "converter/journal_check.h"
#include "converter/run.h"
#include "platform/durable.h"
#include "platform/fs.h"

namespace converter {
namespace {

// The first bytes of a capture that tell a rewrite.
constexpr size_t kHead = 4096;

// The resume file: eight little-endian words: the tag, the capture's
// device and inode, N, the check of its first min(N, 4096) bytes, the
// check of its N bytes, the check of the list directory and BBS, and the
// check of the seven words before.
constexpr char kTag[8] = {'M', 'C', 'V', 'C', 'A', 'P', '\1', '\0'};
constexpr size_t kWords = 8;
constexpr size_t kRecordSize = 8 * kWords;

struct Point {
  platform::FileIdentity id;
  int64_t size = 0;  // 0: no resume point
  uint64_t head_check = 0;
  uint64_t check = 0;
  uint64_t target_check = 0;
};

uint64_t CheckOf(std::string_view bytes) {
  JournalCheck c;
  c.Add(bytes);
  return c.Value();
}

void PutWord(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

uint64_t GetWord(std::string_view in, size_t word) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) {
    v |= static_cast<uint64_t>(static_cast<uint8_t>(in[8 * word + i]))
         << (8 * i);
  }
  return v;
}

std::string Encode(const Point& p) {
  std::string out(kTag, sizeof kTag);
  PutWord(out, p.id.device);
  PutWord(out, p.id.inode);
  PutWord(out, static_cast<uint64_t>(p.size));
  PutWord(out, p.head_check);
  PutWord(out, p.check);
  PutWord(out, p.target_check);
  PutWord(out, CheckOf(out));
  return out;
}

// The resume point in the file; false when there is none (no file, a
// damaged one, or one that says none).
bool LoadPoint(Point* p) {
  std::string bytes;
  if (platform::ReadAllBytes(ResumeFileName(), &bytes) != 0 ||
      bytes.size() != kRecordSize ||
      std::memcmp(bytes.data(), kTag, sizeof kTag) != 0 ||
      GetWord(bytes, kWords - 1) !=
          CheckOf(std::string_view(bytes).substr(0, 8 * (kWords - 1)))) {
    return false;
  }
  p->id.device = GetWord(bytes, 1);
  p->id.inode = GetWord(bytes, 2);
  p->size = static_cast<int64_t>(GetWord(bytes, 3));
  p->head_check = GetWord(bytes, 4);
  p->check = GetWord(bytes, 5);
  p->target_check = GetWord(bytes, 6);
  return p->size > 0;
}

// What the run has seen of its capture.
struct Reading {
  std::string path;
  uint64_t target_check = 0;
  bool known = false;         // the open file's identity is known
  platform::FileIdentity id;  // of the file opened
  int64_t offset = 0;         // the file offset after the bytes seen
  JournalCheck check;         // of the bytes before offset
  int64_t line_end = 0;       // the offset after the last line end seen
  JournalCheck at_line_end;   // of the bytes before line_end
  std::string head;           // the first kHead bytes of the file
  enum Save { kKeep, kWrite, kClear } save = kKeep;
};

Reading& TheReading() {
  return RunPiece<Reading>();
}

// The next bytes of the capture, in order from the offset seen so far.
void Take(void* context, std::string_view bytes) {
  Reading& r = *static_cast<Reading*>(context);
  if (r.head.size() < kHead) {
    r.head.append(bytes.substr(0, kHead - r.head.size()));
  }
  size_t upto = bytes.size();
  while (upto > 0 && bytes[upto - 1] != '\n' && bytes[upto - 1] != '\r') {
    --upto;
  }
  if (upto > 0) {
    r.check.Add(bytes.substr(0, upto));
    r.at_line_end = r.check;
    r.line_end = r.offset + static_cast<int64_t>(upto);
  }
  r.check.Add(bytes.substr(upto));
  r.offset += static_cast<int64_t>(bytes.size());
}

// Whether the capture's first p.size bytes are those the point names,
// taking them in (the head first: most captures differ there).
bool Matches(Reading& r, const Point& p) {
  auto take = [&r](std::string_view piece) { Take(&r, piece); };
  const int64_t head = std::min(p.size, static_cast<int64_t>(kHead));
  if (platform::ReadFileFrom(r.path, 0, take, head) != 0 || r.offset != head ||
      CheckOf(r.head.substr(0, head)) != p.head_check) {
    return false;
  }
  if (head < p.size &&
      (platform::ReadFileFrom(r.path, head, take, p.size - head) != 0 ||
       r.offset != p.size)) {
    return false;
  }
  JournalCheck c = r.check;
  return c.Value() == p.check && r.line_end == p.size;
}

}  // namespace

int64_t BeginCaptureReading(platform::TextIn& capture, const std::string& path,
                            const std::string& target) {
  Reading& r = TheReading();
  r = Reading{};
  r.path = path;
  r.target_check = CheckOf(target);
  int64_t size = 0;
  r.known = platform::TextInIdentity(capture, &r.id, &size) == 0;
  Point p;
  int64_t from = 0;
  if (r.known && LoadPoint(&p) && p.target_check == r.target_check &&
      size > p.size) {
    if (Matches(r, p) && platform::StartTextAt(capture, p.size) == 0) {
      from = p.size;
    } else {
      Reading fresh;
      fresh.path = r.path;
      fresh.target_check = r.target_check;
      fresh.known = r.known;
      fresh.id = r.id;
      r = std::move(fresh);
    }
  }
  capture.after_read = &Take;
  capture.after_read_context = &r;
  return from;
}

bool CaptureRewritten(platform::TextIn& capture) {
  Reading& r = TheReading();
  capture.after_read = nullptr;
  capture.after_read_context = nullptr;
  if (!r.known) return false;
  platform::FileIdentity now;
  int64_t size = 0;
  if (platform::TextInIdentity(capture, &now, &size) == 0 && size < r.offset) {
    return true;
  }
  if (platform::PathIdentity(r.path, &now) != 0 || !(now == r.id)) return true;
  if (r.head.empty()) return false;
  std::string first;
  auto take = [&first](std::string_view piece) { first.append(piece); };
  return platform::ReadFileFrom(r.path, 0, take,
                                static_cast<int64_t>(r.head.size())) != 0 ||
         first != r.head;
}

void EndCaptureReading(const platform::TextIn& capture, ReadingEnd how) {
  Reading& r = TheReading();
  switch (how) {
    case ReadingEnd::kThrough:
      r.save =
          !capture.ctrl_z && r.line_end > 0 ? Reading::kWrite : Reading::kKeep;
      break;
    case ReadingEnd::kAborted:
      r.save = Reading::kClear;
      break;
    case ReadingEnd::kAlreadyProcessed:
      r.save = Reading::kKeep;
      break;
  }
}

void SaveResumePoint() {
  Reading& r = TheReading();
  const Reading::Save save = r.save;
  r.save = Reading::kKeep;
  const std::string name = ResumeFileName();
  if (save == Reading::kKeep) return;
  if (save == Reading::kClear && !platform::Exists(name)) return;
  Point p;
  if (save == Reading::kWrite) {
    p.id = r.id;
    p.size = r.line_end;
    p.head_check = CheckOf(std::string_view(r.head).substr(
        0, static_cast<size_t>(
               std::min(r.line_end, static_cast<int64_t>(kHead)))));
    JournalCheck c = r.at_line_end;
    p.check = c.Value();
    p.target_check = r.target_check;
  }
  const std::string record = Encode(p);
  int64_t size = 0;
  if (platform::FileByteSize(name, &size) == 0 &&
      size == static_cast<int64_t>(kRecordSize)) {
    platform::WriteFileAt(name, 0, record);
  } else {
    platform::CreateFileWith(name, record);
  }
}

}  // namespace converter
