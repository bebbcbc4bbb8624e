/*
 * Checks record files against real files in a temporary directory, mostly by comparing the bytes
 * left on disk after the handle is closed. The record sizes are small and the contents readable,
 * so that offsets can be followed by hand. Odd-sized files exercise the partial tail, a process
 * limit forces a write to stop part way, and injected faults produce errors at a chosen call.
 */
#include "platform/record_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/io_error.h"
#include "tests/temp_dir.h"

namespace platform {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(RecordFileTest, OpenForUpdateCreatesAndAppends) {
  TempDir dir;
  RecordFile f;
  ASSERT_EQ(OpenForUpdate(f, dir / "A.LST", 4), 0);
  int64_t n = -1;
  ASSERT_EQ(RecordCount(f, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(AtEnd(f));
  const uint8_t r1[4] = {'a', 'b', 'c', 'd'}, r2[4] = {'e', 'f', 'g', 'h'};
  EXPECT_EQ(WriteRecord(f, r1), 0);
  EXPECT_EQ(WriteRecord(f, r2), 0);
  EXPECT_EQ(f.position, 2);
  ASSERT_EQ(SeekRecord(f, 1), 0);
  uint8_t got[4];
  ASSERT_EQ(ReadRecord(f, got), 0);
  EXPECT_EQ(std::string(got, got + 4), "efgh");
  // The read before this one moved the position to 2, which is the record count, so nothing is
  // left to read.
  EXPECT_EQ(ReadRecord(f, got), kErrReadPastEnd);
  ASSERT_EQ(SeekRecord(f, 1), 0);
  ASSERT_EQ(TruncateHere(f), 0);
  EXPECT_EQ(CloseRecordFile(f), 0);
  EXPECT_EQ(CloseRecordFile(f), kErrNotOpen);
  EXPECT_EQ(ReadFile(dir / "A.LST"), "abcd");
}

TEST(RecordFileTest, ReadOnlyOpeningOfAFifoIsRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "F").c_str(), 0644), 0);
  RecordFile f;
  EXPECT_EQ(OpenRecordFileForReading(f, dir / "F", 128), kErrNotRegular);
  EXPECT_FALSE(IsOpen(f));
}

// The block runs in a child process, so the lowered limit and the ignored signal do not reach
// other tests. Ignoring SIGXFSZ makes a write beyond the limit return an error instead of killing
// the child. The first write wants 160 bytes, gets 100 in and is cut back to 80. The second starts
// at byte 80, gets 20 in and is cut back to 80 again. Each exit code above 0 marks the step that
// went wrong.
TEST(RecordFileTest, WriteCutOffPartWayLeavesWholeRecords) {
  TempDir dir;
  const std::string path = dir / "D.LST";
  // A file-size limit of 100 bytes stands for a full disk.
  EXPECT_EXIT(
      {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 100;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        RecordFile f;
        if (OpenForUpdate(f, path, 80) != 0) std::_Exit(2);
        uint8_t two[160];
        std::memset(two, 0, sizeof two);
        if (WriteRecords(f, two, 2) == 0) std::_Exit(3);
        if (SeekRecord(f, 1) != 0 || WriteRecord(f, two) == 0) std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(path).size(), 80u);
}

TEST(RecordFileTest, BlockReadsAndWritesTakeWholeRecords) {
  TempDir dir;
  // Ten bytes make two records of 4 and a tail of 2.
  WriteFile(dir / "C.LST", "abcdefghXY");
  RecordFile f;
  ASSERT_EQ(OpenRecordFileForReading(f, dir / "C.LST", 4), 0);
  uint8_t got[16];
  // A starting value that no read here can give shows that ReadRecords sets the count itself.
  size_t n = 99;
  ASSERT_EQ(ReadRecords(f, got, 4, &n), 0);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(f.position, 2);
  EXPECT_EQ(std::string(got, got + 8), "abcdefgh");
  // From position 2 only the tail "XY" is left: 2 / 4 gives 0 records, and the call still
  // succeeds.
  ASSERT_EQ(ReadRecords(f, got, 4, &n), 0);
  EXPECT_EQ(n, 0u);
  const uint8_t w[4] = {'1', '2', '3', '4'};
  EXPECT_NE(WriteRecords(f, w, 1), 0);  // read-only
  CloseRecordFile(f);

  ASSERT_EQ(OpenRecordFile(f, dir / "C.LST", 4), 0);
  ASSERT_EQ(SeekRecord(f, 1), 0);
  const uint8_t two[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
  // Writing 8 bytes from byte 4 covers "efgh" and the tail and ends at byte 12, so the file grows
  // from 10 bytes to 12.
  EXPECT_EQ(WriteRecords(f, two, 2), 0);
  EXPECT_EQ(f.position, 3);
  CloseRecordFile(f);
  EXPECT_EQ(ReadFile(dir / "C.LST"), "abcd12345678");
}

TEST(RecordFileTest, PartialTailCountsAsNoRecordAndIsOverwritten) {
  TempDir dir;
  WriteFile(dir / "B.LST", "abcdXY");
  RecordFile f;
  ASSERT_EQ(OpenRecordFile(f, dir / "B.LST", 4), 0);
  int64_t n = 0;
  ASSERT_EQ(RecordCount(f, &n), 0);
  EXPECT_EQ(n, 1);
  // The end is record 1, byte 4, where the tail "XY" begins, so the next write replaces it rather
  // than following it at byte 6.
  ASSERT_EQ(SeekEnd(f), 0);
  const uint8_t r[4] = {'1', '2', '3', '4'};
  EXPECT_EQ(WriteRecord(f, r), 0);
  CloseRecordFile(f);
  EXPECT_EQ(ReadFile(dir / "B.LST"), "abcd1234");
}

TEST(RecordFileTest, OpenErrors) {
  TempDir dir;
  RecordFile f;
  EXPECT_EQ(OpenRecordFile(f, dir / "missing", 4), ENOENT);
  EXPECT_EQ(OpenForUpdate(f, dir.path(), 4), EISDIR);
  EXPECT_FALSE(IsOpen(f));
}

TEST(RecordFileTest, ReadOnlyOpenReadsAReadOnlyFileAndNeverWrites) {
  TempDir dir;
  WriteFile(dir / "C.LST", "abcd");
  ASSERT_EQ(::chmod((dir / "C.LST").c_str(), 0444), 0);
  RecordFile f;
  ASSERT_EQ(OpenRecordFileForReading(f, dir / "C.LST", 4), 0);
  uint8_t got[4];
  ASSERT_EQ(ReadRecord(f, got), 0);
  EXPECT_EQ(std::string(got, got + 4), "abcd");
  ASSERT_EQ(SeekRecord(f, 0), 0);
  // The refusal comes from the descriptor's read-only mode, so it holds even for a user whom the
  // permission bits do not stop.
  EXPECT_NE(WriteRecord(f, got), 0);
  EXPECT_EQ(CloseRecordFile(f), 0);
  EXPECT_EQ(ReadFile(dir / "C.LST"), "abcd");
  EXPECT_EQ(OpenRecordFileForReading(f, dir / "missing", 4), ENOENT);
  EXPECT_EQ(OpenRecordFileForReading(f, dir.path(), 4), EISDIR);
}

TEST(RecordFileTest, InjectedFaultsHitTheChosenCall) {
  TempDir dir;
  RecordFile f;
  ASSERT_EQ(CreateRecordFile(f, dir / "C.NUM", 2), 0);
  // The count of 1 lets one matching write through and fails the next. The fault is then used up,
  // which is why the third write succeeds.
  InjectFault(FileOp::kWrite, "C.NUM", 1, ENOSPC);
  const uint8_t r[2] = {1, 2};
  EXPECT_EQ(WriteRecord(f, r), 0);
  EXPECT_EQ(WriteRecord(f, r), ENOSPC);
  EXPECT_EQ(WriteRecord(f, r), 0);
  InjectFault(FileOp::kClose, "", 0, EIO);
  EXPECT_EQ(CloseRecordFile(f), EIO);
  // Faults are not tied to f, so they are cleared here to keep them out of later tests.
  ClearFaults();
}

}  // namespace
}  // namespace platform
