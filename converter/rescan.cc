#include "converter/rescan.h"

#include <vector>

#include "common/helpers.h"
#include "converter/dos_paths.h"
#include "converter/filing.h"
#include "converter/journal.h"
#include "converter/output.h"
#include "converter/report.h"
#include "converter/run_state.h"
#include "converter/settings.h"
#include "platform/line_console.h"
#include "platform/process.h"

namespace converter {
namespace {

// Headers read ahead at a time. Reading ahead is safe: the write position
// never passes the read position, so no header is overwritten before it
// has been read.
constexpr size_t kReadAhead = 512;

int32_t NumberOfRecord(const uint8_t* bytes) {
  HeaderRecord h;
  DecodeHeader(bytes, h);
  int32_t n = 0;
  if (!common::ParseNumber(FieldText(h.Number, 7), &n)) n = 0;
  return n;
}

std::string RescanCounts() {
  return "New mails: " + Dec(Counters.NewMails) +
         "  AutoFwd: " + Dec(Counters.AutoFwdCount) +
         "  Excluded: " + Dec(Counters.ExcludedCount);
}

[[noreturn]] void FailRescan(const std::string& list_path) {
  if (Talk(3)) {
    SayLine("*** Error reading " + Shown(list_path) + " or");
    SayError("          writing " + Shown(list_path));
  }
  Fail(1);
}

}  // namespace

void SeekFirstNewer(platform::RecordFile& list, int32_t target) {
  int64_t count = 0;
  if (int e = platform::RecordCount(list, &count)) {
    platform::FatalIoError("size", Shown(list.path), e);
  }
  int64_t low = 0;
  int64_t high = count - 1;
  if (high < 0) return;
  uint8_t bytes[kHeaderSize];
  auto number_at = [&](int64_t index) {
    if (int e = platform::SeekRecord(list, index)) {
      platform::FatalIoError("seek", Shown(list.path), e);
    }
    if (int e = platform::ReadRecord(list, bytes)) {
      platform::FatalIoError("read", Shown(list.path), e);
    }
    return NumberOfRecord(bytes);
  };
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
  if (n <= target) ++mid;
  if (int e = platform::SeekRecord(list, mid)) {
    platform::FatalIoError("seek", Shown(list.path), e);
  }
}

void RescanList(HeaderList& bbs_list, const std::string& list_path) {
  if (Talk(2)) SayLine("Rescan of " + Shown(list_path) + "... ");
  if (RescanAll) State.LastFiled = 0;
  platform::RecordFile& reader = bbs_list.file;
  SeekFirstNewer(reader, State.LastFiled);
  // What the rescan rewrites in place is kept first, so that a run ended
  // half-way can be undone.
  JournalRescan(list_path, reader.position, Files.rxmsg_path);

  // Headers that leave the BBS list go to their new list at once, before
  // the compacted list can be written over their old places: a run ended
  // at any moment then loses none.
  SettlePendingWrites();
  Files.priv_list.write_through = true;
  Files.excl_list.write_through = true;
  HeaderList& writer = Files.rescan;
  writer = HeaderList{};
  if (platform::OpenRecordFile(writer.file, list_path, kHeaderSize) != 0 ||
      platform::SeekRecord(writer.file, reader.position) != 0) {
    FailRescan(list_path);
  }

  const bool show_progress = Silent == 0 && platform::ConsoleAvailable();
  std::vector<uint8_t> block(kReadAhead * kHeaderSize);
  size_t have = 0;
  size_t next = 0;
  for (;;) {
    if (next == have) {
      int e = platform::ReadRecords(reader, block.data(), kReadAhead, &have);
      next = 0;
      if (e != 0) {
        // The headers filed again so far go to the file; the list is not
        // cut off, since that would drop the headers not yet read.
        SettlePendingWrites();
        FailRescan(list_path);
      }
      if (have == 0) break;
    }
    if (show_progress && Counters.NewMails % 10 == 0) {
      ShowProgress(RescanCounts());
    }
    HeaderRecord h;
    DecodeHeader(block.data() + next * kHeaderSize, h);
    ++next;
    FileNewMail(writer, h);
  }

  // Whatever a list still holds reaches the disk before the cut-off drops
  // the old places of the headers that moved.
  SettlePendingWrites();
  int e = platform::SeekRecord(reader, writer.file.position);
  if (e == 0) e = platform::TruncateHere(reader);
  int c = platform::CloseRecordFile(writer.file);
  writer = HeaderList{};
  Files.priv_list.write_through = false;
  Files.excl_list.write_through = false;
  if (e != 0 || c != 0) FailRescan(list_path);

  if (Talk(2)) {
    SayLineAtColumn1(RescanCounts());
    ReportAutoFwd();
    SayLine();
  }
}

}  // namespace converter
