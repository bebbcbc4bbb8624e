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
  EXPECT_EQ(ReadFile(file), "old\r\n");
  ASSERT_EQ(FinishReplacement(r), 0);
  EXPECT_EQ(ReadFile(file), "old\r\n");
  EXPECT_EQ(ReadFile(r.temp), "new\r\n");
  ASSERT_EQ(CommitReplacement(r), 0);
  EXPECT_EQ(ReadFile(file), "new\r\n");
  EXPECT_FALSE(fs::exists(file + ".NEW"));
  EXPECT_EQ(
      fs::status(file).permissions() & fs::perms::all,
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Discarded or failed: the old file stays and the temporary one goes.
  ASSERT_EQ(BeginReplacement(r, file), 0);
  WriteText(r.out, "half");
  DiscardReplacement(r);
  EXPECT_EQ(ReadFile(file), "new\r\n");
  EXPECT_FALSE(fs::exists(file + ".NEW"));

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

TEST_F(ReplaceFileTest, ALinkStaysAndItsTargetIsReplacedBesideIt) {
  fs::create_directories(dir_ / "tpk/real");
  const std::string real = dir_ / "tpk/real/config.tpk";
  WriteFile(real, "old");
  // Two links: a relative one to a relative one.
  fs::create_symlink("real/config.tpk", dir_ / "tpk/link1");
  fs::create_symlink("tpk/link1", dir_ / "CONFIG.TPK");
  EXPECT_EQ(LinkTarget(dir_ / "CONFIG.TPK"), dir_ / "tpk/real/config.tpk");
  EXPECT_EQ(LinkTarget(real), real);

  Replacement r;
  ASSERT_EQ(BeginReplacement(r, dir_ / "CONFIG.TPK"), 0);
  EXPECT_EQ(r.temp, real + ".NEW");
  WriteText(r.out, "new");
  ASSERT_EQ(FinishReplacement(r), 0);
  ASSERT_EQ(CommitReplacement(r), 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "CONFIG.TPK"));
  EXPECT_EQ(ReadFile(dir_ / "CONFIG.TPK"), "new");
  EXPECT_EQ(ReadFile(real), "new");

  // A backup of the link is a file of its own with the content.
  ASSERT_EQ(LinkOrCopyFile(dir_ / "CONFIG.TPK", dir_ / "CONFIG.BAK"), 0);
  EXPECT_FALSE(fs::is_symlink(dir_ / "CONFIG.BAK"));
  EXPECT_EQ(ReadFile(dir_ / "CONFIG.BAK"), "new");

  // Moving a file over the link replaces the target, not the link.
  WriteFile(dir_ / "OTHER", "other");
  ASSERT_EQ(MoveFileOver(dir_ / "OTHER", dir_ / "CONFIG.TPK"), 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "CONFIG.TPK"));
  EXPECT_EQ(ReadFile(real), "other");
  EXPECT_FALSE(fs::exists(dir_ / "OTHER"));
  EXPECT_EQ(ReadFile(dir_ / "CONFIG.BAK"), "new");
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
  EXPECT_EQ(ReadFile(backup), "old");

  // Moving a second name of a file over the file leaves one name.
  ASSERT_EQ(LinkOrCopyFile(file, dir_ / "MAILCONV.$$$"), 0);
  ASSERT_EQ(MoveFileOver(dir_ / "MAILCONV.$$$", file), 0);
  EXPECT_FALSE(fs::exists(dir_ / "MAILCONV.$$$"));
  EXPECT_EQ(ReadFile(file), "new");

  EXPECT_EQ(LinkOrCopyFile(dir_ / "MISSING", dir_ / "X.BAK"), ENOENT);
  InjectFault(FileOp::kRename, "MAILCONV.CFG", 0, EACCES);
  EXPECT_EQ(LinkOrCopyFile(file, dir_ / "OTHER.BAK"), EACCES);
  EXPECT_FALSE(fs::exists(dir_ / "OTHER.BAK"));
}

// Across file systems a backup is a copy and a move is a copy renamed into
// place, with the same results.
TEST_F(ReplaceFileTest, AcrossFileSystemsFilesAreCopied) {
  struct stat here, shm;
  if (::stat(dir_.path().c_str(), &here) != 0 ||
      ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  std::string other = "/dev/shm/replace-file-test-XXXXXX";
  ASSERT_NE(::mkdtemp(other.data()), nullptr);
  const std::string there = other + "/CONFIG.TPK";
  WriteFile(there, "on another disk");
  fs::create_symlink(there, dir_ / "CONFIG.TPK");
  ASSERT_EQ(LinkOrCopyFile(dir_ / "CONFIG.TPK", dir_ / "CONFIG.BAK"), 0);
  EXPECT_EQ(ReadFile(dir_ / "CONFIG.BAK"), "on another disk");
  WriteFile(there, "changed");
  EXPECT_EQ(ReadFile(dir_ / "CONFIG.BAK"), "on another disk");
  EXPECT_FALSE(fs::exists(dir_ / "CONFIG.BAK.NEW"));

  ASSERT_EQ(MoveFileOver(dir_ / "CONFIG.BAK", dir_ / "CONFIG.TPK"), 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "CONFIG.TPK"));
  EXPECT_EQ(ReadFile(there), "on another disk");
  EXPECT_FALSE(fs::exists(dir_ / "CONFIG.BAK"));
  EXPECT_FALSE(fs::exists(there + ".NEW"));
  fs::remove_all(other);
}

TEST_F(ReplaceFileTest, OnlyRegularFilesAreRead) {
  std::string bytes = "stale";
  WriteFile(dir_ / "F", std::string("a\0b", 3));
  EXPECT_EQ(ReadWholeFile(dir_ / "F", &bytes), 0);
  EXPECT_EQ(bytes, std::string("a\0b", 3));
  fs::create_symlink("F", dir_ / "L");
  EXPECT_TRUE(IsRegularFile(dir_ / "L"));
  EXPECT_EQ(ReadWholeFile(dir_ / "L", &bytes), 0);

  fs::create_directory(dir_ / "D");
  const std::string fifo = dir_ / "P";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("NOWHERE", dir_ / "DANGLING");
  for (const char* name : {"D", "P", "DANGLING"}) {
    EXPECT_FALSE(IsRegularFile(dir_ / name)) << name;
    EXPECT_NE(ReadWholeFile(dir_ / name, &bytes), 0) << name;
    EXPECT_EQ(bytes, "") << name;
  }
  EXPECT_EQ(ReadWholeFile("/dev/zero", &bytes), EINVAL);

  InjectFault(FileOp::kRead, "F", 0, EIO);
  EXPECT_EQ(ReadWholeFile(dir_ / "F", &bytes), EIO);
}

}  // namespace
}  // namespace platform
