#include "converter/list_files.h"

#include "converter/dos_paths.h"
#include "converter/output.h"

namespace converter {
namespace {

// Headers gathered before they go to the file in one write.
constexpr size_t kBatch = 512;

// The one list that holds buffered headers, or none.
HeaderList* holding = nullptr;

}  // namespace

TpkFiles Files;

int ListWrite(HeaderList& list, const HeaderRecord& header) {
  if (list.error) return list.error;
  // Writes to two lists reach the disk in the order they were made, so a
  // full disk stops the run at the same header.
  if (holding != nullptr && holding != &list) SettlePendingWrites();
  if (list.pending.size() < kBatch * kHeaderSize) {
    list.pending.resize(kBatch * kHeaderSize);
  }
  EncodeHeader(header, list.pending.data() + list.pending_count * kHeaderSize);
  ++list.pending_count;
  holding = &list;
  if (list.pending_count == kBatch || list.write_through) {
    return ListFlush(list);
  }
  return 0;
}

int ListFlush(HeaderList& list) {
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

void SettlePendingWrites() {
  HeaderList* list = holding;
  if (list == nullptr) return;
  if (ListFlush(*list) != 0) {
    if (Talk(3)) SayError("*** Error writing to " + Shown(list->file.path));
    Fail(1);
  }
}

void ResetFiles() {
  holding = nullptr;
  Files = TpkFiles{};
}

void FlushAllLists() {
  for (HeaderList* list :
       {&Files.priv_list, &Files.excl_list, &Files.rescan, &Files.bbs_list}) {
    if (platform::IsOpen(list->file)) ListFlush(*list);
  }
}

}  // namespace converter
