/*
 * Exercises replacing a file in three steps, begin, finish and commit, with discard as the way
 * out, and keeping a backup under a second name. The tests work on real files in a temporary
 * directory and read them back between the steps, since what each name holds at each moment is the
 * point. Failures come from faults injected by file name.
 */
#include "platform/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/io_error.h"
#include "tests/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

class ReplaceFileTest : public ::testing::Test {
 protected:
  // Faults live outside the fixture, so one left armed by a test that ended early could upset a
  // later test.
  void TearDown() override { ClearFaults(); }
  TempDir dir_;
};

TEST_F(ReplaceFileTest, TheNameHoldsTheOldFileUntilTheNewOneIsComplete) {
  const std::string file = dir_ / "CONFIG.TPK";
  WriteFile(file, "old\r\n");
  ::chmod(file.c_str(), 0640);
  WriteFile(file + ".NEW", "left by a killed run");

  Replacement r;
  ASSERT_EQ(BeginReplacement(r, file), 0);
  EXPECT_EQ(r.temp, file + ".NEW");
  EXPECT_EQ(ReadFile(r.temp), "");  // the leftover is replaced
  WriteTextLine(r.out, "new");
  // New text goes to the temporary name, so the old content must be readable here and after the
  // finish; only the commit changes what the name holds.
  EXPECT_EQ(ReadFile(file), "old\r\n");
  ASSERT_EQ(FinishReplacement(r), 0);
  EXPECT_EQ(ReadFile(file), "old\r\n");
  EXPECT_EQ(ReadFile(r.temp), "new\r\n");
  ASSERT_EQ(CommitReplacement(r), 0);
  EXPECT_EQ(ReadFile(file), "new\r\n");
  EXPECT_FALSE(fs::exists(file + ".NEW"));
  if (testing_support::FileModesKept()) {
    EXPECT_EQ(
        fs::status(file).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }

  // Discarded or failed: the old file stays and the temporary one goes.
  ASSERT_EQ(BeginReplacement(r, file), 0);
  WriteText(r.out, "half");
  DiscardReplacement(r);
  EXPECT_EQ(ReadFile(file), "new\r\n");
  EXPECT_FALSE(fs::exists(file + ".NEW"));

  // The result of WriteText is not looked at, so the finish has to report the failed write.
  InjectFault(FileOp::kWrite, "CONFIG.TPK.NEW", 0, ENOSPC);
  ASSERT_EQ(BeginReplacement(r, file), 0);
  WriteText(r.out, "more");
  EXPECT_EQ(FinishReplacement(r), ENOSPC);
  DiscardReplacement(r);
  InjectFault(FileOp::kRename, "CONFIG.TPK.NEW", 0, EACCES);
  ASSERT_EQ(BeginReplacement(r, file), 0);
  ASSERT_EQ(FinishReplacement(r), 0);
  EXPECT_EQ(CommitReplacement(r), EACCES);
  DiscardReplacement(r);
  EXPECT_EQ(ReadFile(file), "new\r\n");
  EXPECT_FALSE(fs::exists(file + ".NEW"));

  // A file that did not exist yet is created the same way.
  ASSERT_EQ(BeginReplacement(r, dir_ / "TPK.DIR"), 0);
  WriteText(r.out, "x");
  ASSERT_EQ(FinishReplacement(r), 0);
  EXPECT_FALSE(fs::exists(dir_ / "TPK.DIR"));
  ASSERT_EQ(CommitReplacement(r), 0);
  EXPECT_EQ(ReadFile(dir_ / "TPK.DIR"), "x");
}

TEST_F(ReplaceFileTest, ABackupKeepsTheOldContentWhenTheFileIsReplaced) {
  const std::string file = dir_ / "MAILCONV.CFG";
  const std::string backup = dir_ / "MAILCONV.BAK";
  WriteFile(file, "old");
  ASSERT_EQ(LinkOrCopyFile(file, backup), 0);
  EXPECT_EQ(ReadFile(file), "old");
  EXPECT_EQ(LinkOrCopyFile(file, backup), EEXIST);
  Replacement r;
  ASSERT_EQ(BeginReplacement(r, file), 0);
  WriteText(r.out, "new");
  ASSERT_EQ(FinishReplacement(r), 0);
  ASSERT_EQ(CommitReplacement(r), 0);
  EXPECT_EQ(ReadFile(file), "new");
  // If the backup is a link to the same file, writing the new text in place would change it too;
  // the replacement must put another file under the name.
  EXPECT_EQ(ReadFile(backup), "old");

  // Moving a second name of a file over the file leaves one name.
  ASSERT_EQ(LinkOrCopyFile(file, dir_ / "MAILCONV.$$$"), 0);
  // POSIX rename succeeds and does nothing when both names are links to one file, so a plain
  // rename would leave the second name behind.
  ASSERT_EQ(MoveFileOver(dir_ / "MAILCONV.$$$", file), 0);
  EXPECT_FALSE(fs::exists(dir_ / "MAILCONV.$$$"));
  EXPECT_EQ(ReadFile(file), "new");

  EXPECT_EQ(LinkOrCopyFile(dir_ / "MISSING", dir_ / "X.BAK"), ENOENT);
  InjectFault(FileOp::kRename, "MAILCONV.CFG", 0, EACCES);
  EXPECT_EQ(LinkOrCopyFile(file, dir_ / "OTHER.BAK"), EACCES);
  EXPECT_FALSE(fs::exists(dir_ / "OTHER.BAK"));
}

}  // namespace
}  // namespace platform
