// Replacing a file reached through symbolic links, on another file
// system, and reading only regular files (FIFOs, devices, dangling links).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/io_error.h"
#include "platform/replace_file.h"
#include "tests/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

class ReplaceFileLinksTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearFaults(); }
  TempDir dir_;
};

TEST_F(ReplaceFileLinksTest, ALinkStaysAndItsTargetIsReplacedBesideIt) {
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

// Across file systems a backup is a copy and a move is a copy renamed into
// place, with the same results.
TEST_F(ReplaceFileLinksTest, AcrossFileSystemsFilesAreCopied) {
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

TEST_F(ReplaceFileLinksTest, OnlyRegularFilesAreRead) {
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
