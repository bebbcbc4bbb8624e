// The change hook hears of every change each file operation makes: the
// disk rebuilt from the reports alone (tests/power_cut_disk.h) is the disk
// as it is, after every kind of write, cut, name change and flush of the
// file layer; and what is flushed is all a power cut is sure to keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/io_error.h"
#include "platform/record_file.h"
#include "platform/replace_file.h"
#include "platform/text_file.h"
#include "tests/power_cut_disk.h"
#include "tests/temp_dir.h"

namespace platform {
namespace {

using power_cut::Disk;
using power_cut::Event;
using power_cut::Tree;
using testing_support::TempDir;
using testing_support::WriteFile;

std::vector<Event>* g_events = nullptr;

void Keep(const FileChangeReport& r) {
  g_events->push_back(Event{
      static_cast<power_cut::Change>(r.change), FullPath(r.path),
      r.to.empty() ? "" : FullPath(r.to), r.offset, std::string(r.bytes)});
}

class FileChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(tmp_ / "OLD.TXT", "old content\r\n");
    start_ = power_cut::ReadTree(tmp_.path(), {});
    g_events = &events_;
    SetFileChangeHookForTesting(Keep);
  }
  void TearDown() override {
    SetFileChangeHookForTesting(nullptr);
    g_events = nullptr;
  }

  // The disk as the reports tell it.
  Disk Replayed() {
    Disk disk(tmp_.path(), start_);
    std::string why;
    for (const Event& e : events_) EXPECT_TRUE(disk.Apply(e, &why)) << why;
    return disk;
  }

  TempDir tmp_;
  Tree start_;
  std::vector<Event> events_;
};

TEST_F(FileChangeTest, EveryOperationThatChangesAFileIsReported) {
  const std::string dir = tmp_ / "DIR";
  ASSERT_EQ(MakeDir(dir), 0);
  // Records: made, written, cut, written past the end.
  RecordFile rec;
  ASSERT_EQ(CreateRecordFile(rec, dir + "/A.LST", 4), 0);
  const uint8_t bytes[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  ASSERT_EQ(WriteRecords(rec, bytes, 2), 0);
  ASSERT_EQ(SeekRecord(rec, 1), 0);
  ASSERT_EQ(TruncateHere(rec), 0);
  ASSERT_EQ(SeekRecord(rec, 3), 0);
  ASSERT_EQ(WriteRecord(rec, bytes + 4), 0);
  ASSERT_EQ(CloseRecordFile(rec), 0);
  // An existing file emptied and written again as text.
  TextOut out;
  ASSERT_EQ(CreateTextOut(out, tmp_ / "OLD.TXT"), 0);
  ASSERT_EQ(WriteTextLine(out, "new"), 0);
  ASSERT_EQ(CloseTextOut(out), 0);
  // Whole files and pieces of them, an append-only file.
  ASSERT_EQ(CreateFileWith(dir + "/B", std::string(1500, 'b')), 0);
  ASSERT_EQ(WriteFileAt(dir + "/B", 1000, "xyz"), 0);
  ASSERT_EQ(CutFileTo(dir + "/B", 1200), 0);
  AppendFile log;
  ASSERT_EQ(CreateAppendFile(log, dir + "/LOG"), 0);
  ASSERT_EQ(AppendBytes(log, "one"), 0);
  ASSERT_EQ(AppendBytes(log, "two"), 0);
  ASSERT_EQ(SyncAppendFile(log), 0);
  ASSERT_EQ(CloseAppendFile(log), 0);
  // Names: renamed, removed, a folder removed.
  ASSERT_EQ(RenameFile(dir + "/LOG", dir + "/LOG2"), 0);
  ASSERT_EQ(EraseFile(dir + "/LOG2"), 0);
  ASSERT_EQ(MakeDir(tmp_ / "EMPTY"), 0);
  ASSERT_EQ(RemoveDir(tmp_ / "EMPTY"), 0);
  // A file replaced whole, a backup linked, a file moved over another.
  Replacement r;
  ASSERT_EQ(BeginReplacement(r, dir + "/A.LST"), 0);
  WriteText(r.out, "replaced");
  ASSERT_EQ(FinishReplacement(r), 0);
  ASSERT_EQ(CommitReplacement(r), 0);
  ASSERT_EQ(LinkOrCopyFile(dir + "/A.LST", dir + "/A.BAK"), 0);
  ASSERT_EQ(CreateFileWith(tmp_ / "C.NEW", "moved"), 0);
  ASSERT_EQ(MoveFileOver(tmp_ / "C.NEW", dir + "/B"), 0);
  ASSERT_EQ(SyncFile(dir + "/A.BAK"), 0);
  ASSERT_EQ(SyncDirectory(dir), 0);

  Disk disk = Replayed();
  EXPECT_EQ(disk.Live(), power_cut::ReadTree(tmp_.path(), {}));
}

TEST_F(FileChangeTest, APowerCutKeepsWhatWasFlushedAndMayLoseTheRest) {
  ASSERT_EQ(CreateFileWith(tmp_ / "KEPT", "kept"), 0);
  ASSERT_EQ(SyncFile(tmp_ / "KEPT"), 0);
  ASSERT_EQ(SyncDirectory(tmp_.path()), 0);
  ASSERT_EQ(CreateFileWith(tmp_ / "LOST", "lost"), 0);
  ASSERT_EQ(WriteFileAt(tmp_ / "KEPT", 0, "KEPT"), 0);

  Disk disk = Replayed();
  ASSERT_EQ(disk.PendingCount(), 3u);  // a name, its bytes, the overwrite
  Tree all_lost = disk.AfterCut(disk.FatesOf(0));
  EXPECT_EQ(all_lost.count("LOST"), 0u);
  EXPECT_EQ(all_lost.at("KEPT"), "kept");
  EXPECT_EQ(disk.AfterCut(disk.FatesOf(~uint64_t{0})), disk.Live());
  // The name kept without its bytes: an empty file.
  EXPECT_EQ(disk.AfterCut(disk.FatesOf(1)).at("LOST"), "");
}

}  // namespace
}  // namespace platform
