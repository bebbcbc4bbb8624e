#include "converter/filing.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/helpers.h"
#include "converter/dos_paths.h"
#include "converter/journal.h"
#include "converter/filing_sink.h"
#include "converter/output.h"
#include "converter/patterns.h"
#include "converter/run.h"
#include "converter/settings.h"
#include "platform/text_file.h"

namespace converter {
namespace {

// The files of the run in progress.
TpkFiles& Files() {
  return Run::Current().files;
}

// Where the mark of a message of this BBS stands in RXMSG.TPK: the first
// record, in file order, whose MsgNumber is the number and whose trimmed
// ListName is BBSCall, which is what a search from the first record finds.
// Built on the first search from the file as it stands and kept in step
// with the marks appended after it, so that a rescan of many marked
// headers reads RXMSG.TPK once instead of once per header.
struct MarkIndex {
  bool built = false;
  // Marks found when the index was built: (number, record), sorted, first
  // record per number only.
  std::vector<std::pair<int32_t, int32_t>> sorted;
  // Marks appended since, for numbers not in sorted.
  std::unordered_map<int32_t, int32_t> appended;
};

MarkIndex& Marks() {
  return RunPiece<MarkIndex>();
}

bool ListNameIsBbs(const char list_name[9]) {
  return TrimmedFieldIs(list_name, 9, BBSCall.str());
}

void BuildMarkIndex() {
  MarkIndex& index = Marks();
  index.built = true;
  index.sorted.clear();
  index.appended.clear();
  platform::RecordFile& f = Files().rxmsg;
  if (platform::SeekRecord(f, 0) != 0) return;
  constexpr size_t kBlock = 1024;
  std::vector<uint8_t> block(kBlock * kForwardMarkSize);
  int64_t record = 0;
  for (;;) {
    size_t got = 0;
    // A read that fails ends the search there, as it would end a search
    // from the first record.
    if (platform::ReadRecords(f, block.data(), kBlock, &got) != 0) break;
    if (got == 0) break;
    for (size_t k = 0; k < got; ++k, ++record) {
      ForwardMark m;
      DecodeForwardMark(block.data() + k * kForwardMarkSize, m);
      if (ListNameIsBbs(m.ListName))
        index.sorted.emplace_back(m.MsgNumber, static_cast<int32_t>(record));
    }
  }
  std::stable_sort(
      index.sorted.begin(), index.sorted.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  // Keep only the first record per number.
  auto last = std::unique(
      index.sorted.begin(), index.sorted.end(),
      [](const auto& a, const auto& b) { return a.first == b.first; });
  index.sorted.erase(last, index.sorted.end());
}

// The record of the first mark of message num of this BBS, or -1.
int64_t FindMark(int32_t num) {
  MarkIndex& index = Marks();
  if (!index.built) BuildMarkIndex();
  auto it = std::lower_bound(
      index.sorted.begin(), index.sorted.end(), num,
      [](const auto& entry, int32_t n) { return entry.first < n; });
  if (it != index.sorted.end() && it->first == num) return it->second;
  auto a = index.appended.find(num);
  return a == index.appended.end() ? -1 : a->second;
}

// The number of marks in RXMSG.TPK once it has been looked up: the run is
// the file's only writer, so the end is counted on from there instead of
// being asked of the system before every mark.
struct MarkEnd {
  bool known = false;
  int64_t records = 0;
};

MarkEnd& MarksEnd() {
  return RunPiece<MarkEnd>();
}

void NoteAppendedMark(const ForwardMark& m, int64_t record) {
  MarkIndex& index = Marks();
  if (!index.built || !ListNameIsBbs(m.ListName)) return;
  auto it = std::lower_bound(
      index.sorted.begin(), index.sorted.end(), m.MsgNumber,
      [](const auto& entry, int32_t n) { return entry.first < n; });
  if (it != index.sorted.end() && it->first == m.MsgNumber) return;
  index.appended.emplace(m.MsgNumber, static_cast<int32_t>(record));
}

// Gives the mark of a marked header read back the record number the header
// is about to get in the list. *found is false when there is no such mark;
// the result is the I/O result of rewriting it.
int MoveMark(int32_t num, int64_t record_no, bool* found) {
  SinkBeforeReadingMarks();
  int64_t record = FindMark(num);
  *found = record >= 0;
  if (!*found) return 0;
  return SinkRewriteMark(record, static_cast<int32_t>(record_no));
}

void WriteStub(int32_t n, int32_t num) {
  SinkStub(TargetFile("MSG_PRIV") + "/" + Dec(n), num);
}

// What every filing step leaves in the run's state and counters: the
// number filed last, and the counts of `headers` headers so decided.
void NoteFiled(const FilingDecision& d, uint32_t headers) {
  Run::Current().state.LastFiled = d.number;
  CountFiling(d, headers);
}

}  // namespace

void MarkForForward(std::string_view bbs_call, std::string_view list_name,
                    int32_t msg_number, int32_t record_no) {
  ForwardMark m;
  m.Status = 0;
  SetName9(m.Bbs, bbs_call);
  SetName9(m.ListName, list_name);
  m.MsgNumber = msg_number;
  m.RecordNo = record_no;
  uint8_t bytes[kForwardMarkSize];
  EncodeForwardMark(m, bytes);
  MarkEnd& end = MarksEnd();
  const int64_t record = SinkMark(end.known ? end.records : -1, bytes);
  end.known = true;
  end.records = record + 1;
  NoteAppendedMark(m, record);
}

FilingDecision DecideFiling(const HeaderRecord& h) {
  FilingDecision d;
  d.number = HeaderNumber(h);
  if (TrimmedFieldIs(h.To, 7, MyCall.str())) {
    d.place = FilingPlace::kPrivateList;
    d.marked = true;
    return d;
  }
  if (h.Status != kStatusPlain) {
    d.kept = true;
    return d;
  }
  d.exclude_asked = true;
  d.excluded = DecideExcluded(h);
  if (d.excluded.hit) {
    if (!SaveExcludes) {
      d.place = FilingPlace::kNowhere;
      return d;
    }
    d.place = FilingPlace::kExcludeList;
    if (!AutoFwdExcludes) return d;
  }
  d.autofwd_asked = true;
  d.autofwd = DecideAutoFwd(h);
  d.marked = d.autofwd.hit;
  return d;
}

void CountFiling(const FilingDecision& d, uint32_t headers) {
  RunCounters& counters = Run::Current().counters;
  counters.NewMails += headers;
  if (d.place == FilingPlace::kPrivateList) counters.PrivateCount += headers;
  if (d.exclude_asked && d.excluded.hit) counters.ExcludedCount += headers;
  if (d.autofwd_asked) CountAutoFwdHits(d.autofwd, headers);
}

bool FiledPlainly(const FilingDecision& d) {
  return d.place == FilingPlace::kBbsList && !d.marked && !d.kept &&
         !(d.exclude_asked && d.excluded.hit) &&
         !(d.autofwd_asked && d.autofwd.hit);
}

void FilePlainRun(HeaderList& list, const uint8_t* headers, size_t count,
                  int32_t last_number) {
  // Headers filed plainly count alike: as new mail and for nothing else
  // (FiledPlainly), as a decision that asked no test counts.
  FilingDecision plain;
  plain.number = last_number;
  NoteFiled(plain, static_cast<uint32_t>(count));
  SinkHeaders(list, headers, count);
}

void FileNewMail(HeaderList& list, const HeaderRecord& in) {
  FileDecided(list, in, DecideFiling(in));
}

void FileDecided(HeaderList& list, const HeaderRecord& in,
                 const FilingDecision& d) {
  HeaderRecord h = in;
  const int32_t num = d.number;
  NoteFiled(d, 1);

  int e = 0;
  switch (d.place) {
    case FilingPlace::kPrivateList: {
      int32_t n = static_cast<int32_t>(
          static_cast<uint32_t>(Files().priv_counter.LastNumber) + 1u);
      Files().priv_counter.LastNumber = n;
      WriteStub(n, num);
      std::string number = Dec(n);
      common::PadRight(number, ' ', 7);
      SetField(h.Number, 7, number);
      h.Status = kStatusMarked;
      SinkHeader(Files().priv_list, h);
      MarkForForward(BBSCall.str(), "MSG_PRIV", num,
                     static_cast<int32_t>(ListPosition(Files().priv_list)));
      return;
    }
    case FilingPlace::kNowhere:
      return;
    case FilingPlace::kExcludeList:
      if (d.marked) {
        MarkForForward(
            BBSCall.str(), "EXCLUDE", num,
            static_cast<int32_t>(ListPosition(Files().excl_list) + 1));
        h.Status = kStatusMarked;
      }
      SinkHeader(Files().excl_list, h);
      return;
    case FilingPlace::kBbsList:
      break;
  }
  if (d.kept && h.Status == kStatusMarked) {
    bool found = false;
    // A mark that cannot be written back is an error of this filing step,
    // reported as the failed list write, and the header is not written.
    e = MoveMark(num, ListPosition(list) + 1, &found);
    if (e == 0 && !found && Talk(3)) {
      SayLineAtColumn1(
          "*** Warning: mail marked for fwd not found in RXMSG.TPK.");
    }
  } else if (d.marked) {
    MarkForForward(BBSCall.str(), BBSCall.str(), num,
                   static_cast<int32_t>(ListPosition(list) + 1));
    h.Status = kStatusMarked;
  }
  if (e != 0) SinkHeaderFailed(list);
  SinkHeader(list, h);
}

}  // namespace converter
