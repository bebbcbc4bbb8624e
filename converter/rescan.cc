#include "converter/rescan.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/helpers.h"
#include "converter/decide_ahead.h"
#include "converter/dos_paths.h"
#include "converter/filing.h"
#include "converter/journal.h"
#include "converter/output.h"
#include "converter/report.h"
#include "converter/run.h"
#include "converter/settings.h"
#include "converter/threads.h"
#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/line_console.h"
#include "platform/process.h"

namespace converter {
namespace {

// The files of the run in progress.
TpkFiles& Files() {
  return Run::Current().files;
}

// Headers read ahead at a time. Reading ahead is safe: the write position
// never passes the read position, so no header is overwritten before it
// has been read.
constexpr size_t kReadAhead = 512;

int32_t NumberOfRecord(const uint8_t* bytes) {
  HeaderRecord h;
  DecodeHeader(bytes, h);
  return HeaderNumber(h);
}

// Headers decided at a time by one thread.
constexpr size_t kChunk = 32;
constexpr size_t kChunks = kReadAhead / kChunk;
static_assert(kReadAhead % kChunk == 0 && kChunks < 256);

}  // namespace


namespace {

// The filing decisions of the read-ahead blocks are taken ahead, chunk by
// chunk, while the rescan files the chunks already decided, in order. Only
// the pure decision is taken ahead: counting, writing and messages stay
// with the rescan. Two blocks are under way at a time: the one being filed
// and the next, being decided; a block's bytes are not read into again
// until the rescan is through every chunk of it.
struct Chunk {
  const uint8_t* bytes = nullptr;
  HeaderRecord* headers = nullptr;
  FilingDecision* decisions = nullptr;
  size_t count = 0;
};

struct RescanAhead {
  Chunk chunks[2 * kChunks];
  DecideAhead ahead{2 * kChunks};

  static void Decide(void* context, size_t slot) {
    const Chunk& c = static_cast<RescanAhead*>(context)->chunks[slot];
    for (size_t i = 0; i < c.count; ++i) {
      DecodeHeader(c.bytes + i * kHeaderSize, c.headers[i]);
      c.decisions[i] = DecideFiling(c.headers[i]);
    }
  }
};

// Kept for the whole run; made after the prepared pattern lists, so that
// at the end of the program (also on a failure) the helpers stop before
// those lists go.
RescanAhead& Ahead() {
  static RescanAhead ahead;
  return ahead;
}

std::string RescanCounts() {
  const RunCounters& counters = Run::Current().counters;
  return "New mails: " + Dec(counters.NewMails) +
         "  AutoFwd: " + Dec(counters.AutoFwdCount) +
         "  Excluded: " + Dec(counters.ExcludedCount);
}

[[noreturn]] void FailRescan(const std::string& list_path) {
  if (Talk(3)) {
    SayLine("*** Error reading " + Shown(list_path) + " or");
    SayError("          writing " + Shown(list_path));
  }
  Fail(1);
}

}  // namespace

namespace {

// The index of the first of count headers in ascending order that is new
// mail after target (IsNewMail), by bisection; number_at(index) gives the
// number of a header.
template <typename NumberAt>
int64_t FirstNewer(int64_t count, int32_t target, NumberAt number_at) {
  int64_t low = 0;
  int64_t high = count - 1;
  if (high < 0) return 0;
  int64_t mid = (low + high) / 2;
  int32_t n = number_at(mid);
  while (low != high && n != target) {
    if (n < target) {
      low = mid + 1;
    } else {
      high = mid;
    }
    mid = (low + high) / 2;
    n = number_at(mid);
  }
  if (!IsNewMail(n, target)) ++mid;
  return mid;
}

}  // namespace

void SeekFirstNewer(platform::RecordFile& list, int32_t target) {
  int64_t count = 0;
  if (int e = platform::RecordCount(list, &count)) {
    platform::FatalIoError("size", Shown(list.path), e);
  }
  uint8_t bytes[kHeaderSize];
  const int64_t first = FirstNewer(count, target, [&](int64_t index) {
    if (int e = platform::SeekRecord(list, index)) {
      platform::FatalIoError("seek", Shown(list.path), e);
    }
    if (int e = platform::ReadRecord(list, bytes)) {
      platform::FatalIoError("read", Shown(list.path), e);
    }
    return NumberOfRecord(bytes);
  });
  if (int e = platform::SeekRecord(list, first)) {
    platform::FatalIoError("seek", Shown(list.path), e);
  }
}

void CheckRescanRoom(const std::string& list_path,
                     const std::string& rxmsg_path) {
  // The part of the list from the first header the rescan reads back,
  // found as the rescan finds it. The check only looks: a list it cannot
  // read is left to the rescan to report.
  int64_t list_bytes = 0;
  int64_t size = 0;
  if (platform::FileByteSize(list_path, &size) == 0) {
    bool unread = false;
    std::vector<char> buffers[2];
    const int64_t first = FirstNewer(
        size / static_cast<int64_t>(kHeaderSize),
        RescanAll ? 0 : Run::Current().state.LastFiled, [&](int64_t index) {
          std::string bytes;
          const int e = platform::ReadFileFromInTurns(
              list_path, index * static_cast<int64_t>(kHeaderSize), buffers,
              [&](std::string_view piece) { bytes += piece; },
              static_cast<int64_t>(kHeaderSize));
          if (e != 0 || bytes.size() != kHeaderSize) {
            unread = true;
            return int32_t{0};
          }
          return NumberOfRecord(reinterpret_cast<const uint8_t*>(bytes.data()));
        });
    if (unread) return;
    list_bytes =
        std::max<int64_t>(0, size - first * static_cast<int64_t>(kHeaderSize));
  }
  int64_t rxmsg_bytes = 0;
  if (platform::FileByteSize(rxmsg_path, &rxmsg_bytes) != 0) rxmsg_bytes = 0;
  if (list_bytes == 0 && rxmsg_bytes == 0) return;
  // The journal's own bytes around the copies, and the file system's
  // rounding up to its blocks.
  constexpr int64_t kJournalRest = 8192;
  const int64_t need = list_bytes + rxmsg_bytes + kJournalRest;
  const std::string folder = platform::SplitPath(JournalFileName()).dir;
  const int64_t free_bytes = platform::FreeBytes(folder);
  // Where the room cannot be found out, the journal's write says so.
  if (free_bytes < 0 || free_bytes >= need) return;
  if (Talk(3)) {
    const platform::PathParts list = platform::SplitPath(list_path);
    SayOnStderr("*** Error: Not enough diskspace for the rescan.");
    SayOnStderr("           It needs " + Dec(need) + " bytes free in " + folder +
            " (" + Dec(free_bytes) + " are free):");
    SayOnStderr("           the journal there keeps the part of " + list.name +
            list.ext + " it reads again");
    SayOnStderr("           (" + Dec(list_bytes) + " bytes) and RXMSG.TPK (" +
            Dec(rxmsg_bytes) + " bytes) before the rescan");
    SayOnStderr("           rewrites them in place. /D does not skip this check.");
  }
  Fail(1);
}

void RescanList(HeaderList& bbs_list, const std::string& list_path) {
  if (Talk(2)) SayLine("Rescan of " + Shown(list_path) + "... ");
  CaptureState& state = Run::Current().state;
  if (RescanAll) state.LastFiled = 0;
  platform::RecordFile& reader = bbs_list.file;
  SeekFirstNewer(reader, state.LastFiled);
  // What the rescan rewrites in place is kept first, so that a run ended
  // half-way can be undone.
  JournalRescan(list_path, reader.position, Files().rxmsg_path);

  // Headers that leave the BBS list go to their new list at once, before
  // the compacted list can be written over their old places: a run ended
  // at any moment then loses none.
  SettlePendingWrites();
  Files().priv_list.write_through = true;
  Files().excl_list.write_through = true;
  HeaderList& writer = Files().rescan;
  writer = HeaderList{};
  if (platform::OpenRecordFile(writer.file, list_path, kHeaderSize) != 0 ||
      platform::SeekRecord(writer.file, reader.position) != 0) {
    FailRescan(list_path);
  }

  const ProgressCondition progress_due;
  // Two blocks in turn: while one is filed, the next is read and its
  // decisions are taken. A read that fails is reported where the rescan
  // would have come to it: after the headers read before it are filed.
  std::vector<uint8_t> blocks[2];
  std::vector<HeaderRecord> headers[2];
  std::vector<FilingDecision> decisions[2];
  size_t have[2] = {0, 0};
  RescanAhead& ahead = Ahead();
  const int threads = WorkerThreads();
  ahead.ahead.Start(threads - 1, true, &RescanAhead::Decide, &ahead, threads);
  auto read_block = [&](int b) {
    if (blocks[b].empty()) {
      blocks[b].resize(kReadAhead * kHeaderSize);
      headers[b].resize(kReadAhead);
      decisions[b].resize(kReadAhead);
    }
    have[b] = 0;
    int e = platform::ReadRecords(reader, blocks[b].data(), kReadAhead,
                                  &have[b]);
    for (size_t first = 0; e == 0 && first < have[b]; first += kChunk) {
      // The ring holds both blocks: a slot is always free here.
      size_t slot = 0;
      ahead.ahead.AwaitFree(&slot);
      Chunk& c = ahead.chunks[slot];
      c.bytes = blocks[b].data() + first * kHeaderSize;
      c.headers = headers[b].data() + first;
      c.decisions = decisions[b].data() + first;
      c.count = std::min(kChunk, have[b] - first);
      ahead.ahead.Post();
    }
    return e;
  };
  int failed_read = read_block(0);
  for (int b = 0; failed_read == 0 && have[b] > 0; b = 1 - b) {
    failed_read = read_block(1 - b);
    for (size_t next = 0; next < have[b]; ++next) {
      if (next % kChunk == 0) {
        size_t slot = 0;
        ahead.ahead.Next(&slot);
      }
      if (progress_due.Due(Run::Current().counters.NewMails)) {
        ShowProgress(RescanCounts());
      }
      FileDecided(writer, headers[b][next], decisions[b][next]);
    }
    // Through the block: its chunks' slots are free for the block after
    // the one read ahead.
    ahead.ahead.Release();
  }
  ahead.ahead.Stop();
  if (failed_read != 0) {
    // The headers filed again so far go to the file; the list is not
    // cut off, since that would drop the headers not yet read.
    SettlePendingWrites();
    FailRescan(list_path);
  }

  // Whatever a list still holds reaches the disk before the cut-off drops
  // the old places of the headers that moved.
  SettlePendingWrites();
  int e = platform::SeekRecord(reader, writer.file.position);
  if (e == 0) e = platform::TruncateHere(reader);
  int c = platform::CloseRecordFile(writer.file);
  writer = HeaderList{};
  Files().priv_list.write_through = false;
  Files().excl_list.write_through = false;
  if (e != 0 || c != 0) FailRescan(list_path);

  if (Talk(2)) {
    SayLineAtColumn1(RescanCounts());
    ReportAutoFwd();
    SayLine();
  }
}

}  // namespace converter
