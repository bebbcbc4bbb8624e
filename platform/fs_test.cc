/*
 * Checks path splitting on a table of texts, and the file operations against real files in a
 * temporary directory. The steps of a file test build on one another, so their order matters. The
 * process tests at the end cover the program's own path, the replaceable date and the exit after a
 * fatal I/O error.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"
#include "platform/sys_file.h"
#include "tests/temp_dir.h"

namespace platform {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(SplitPathTest, DirNameExt) {
  struct Case {
    const char* in;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"MAILCONV.CFG", "", "MAILCONV", ".CFG"},
      {"/a.b/c/GETLIST.PRE", "/a.b/c/", "GETLIST", ".PRE"},
      {"/x/TPK", "/x/", "TPK", ""},
      {"C:\\TPK\\MAILCONV.EXE", "C:\\TPK\\", "MAILCONV", ".EXE"},
  };
  for (const Case& c : cases) {
    PathParts p = SplitPath(c.in);
    EXPECT_EQ(p.dir, c.dir) << c.in;
    EXPECT_EQ(p.name, c.name) << c.in;
    EXPECT_EQ(p.ext, c.ext) << c.in;
  }
}

// The refused rename must leave both files as they were: B still holds "2", and A is still there
// to be renamed to C further down.
TEST(FsTest, RenameEraseMakeDir) {
  TempDir dir;
  WriteFile(dir / "A", "1");
  WriteFile(dir / "B", "2");
  EXPECT_EQ(RenameFile(dir / "A", dir / "B"), EEXIST);
  EXPECT_EQ(ReadFile(dir / "B"), "2");
  EXPECT_EQ(RenameFile(dir / "missing", dir / "C"), ENOENT);
  EXPECT_EQ(RenameFile(dir / "A", dir / "C"), 0);
  EXPECT_FALSE(Exists(dir / "A"));
  EXPECT_EQ(ReadFile(dir / "C"), "1");
  EXPECT_EQ(EraseFile(dir / "C"), 0);
  // The same call again now finds no name, which shows that the first erase really removed it.
  EXPECT_EQ(EraseFile(dir / "C"), ENOENT);
  EXPECT_EQ(MakeDir(dir / "D"), 0);
  EXPECT_TRUE(Exists(dir / "D"));
  EXPECT_TRUE(IsDirectory(dir / "D"));
  EXPECT_EQ(MakeDir(dir / "D"), EEXIST);
  EXPECT_GT(FreeBytes(dir.path()), 0);
  EXPECT_EQ(FreeBytes(dir / "nowhere"), -1);
}

TEST(FsTest, ListDirectorySortsNamesAndReportsErrors) {
  TempDir dir;
  WriteFile(dir / "b.LST", "");
  WriteFile(dir / "A.NUM", "");
  ASSERT_EQ(MakeDir(dir / "MSG_PRIV"), 0);
  // Starts with a name that is not in the directory, to show that the list is replaced and not
  // added to.
  std::vector<std::string> names{"stale"};
  ASSERT_EQ(ListDirectory(dir.path(), &names), 0);
  // Byte order puts capitals before small letters, so "b.LST" comes last; the subdirectory is
  // listed among the files.
  EXPECT_EQ(names, (std::vector<std::string>{"A.NUM", "MSG_PRIV", "b.LST"}));
  EXPECT_EQ(ListDirectory(dir / "nowhere", &names), ENOENT);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(ListDirectory(dir / "A.NUM", &names), ENOTDIR);
}

TEST(ProcessTest, OwnPathAndDate) {
  std::string own = OwnPath();
  ASSERT_FALSE(own.empty());
  EXPECT_TRUE(std::filesystem::path(own).is_absolute()) << own;
  EXPECT_TRUE(Exists(own));
  SetTodayForTesting(Date{2027, 1, 5});
  EXPECT_EQ(Today().year, 2027);
  EXPECT_EQ(Today().day, 5);
  // Takes the set date away again, so that it does not carry over into later tests in the same
  // process.
  SetTodayForTesting(std::nullopt);
  EXPECT_GE(Today().year, 2024);
}

// The number shown and exited with is the system's own form of it: the
// errno value on Linux, DOS's 5 for a denied access on Windows.
TEST(ProcessDeathTest, FatalIoErrorExitsWithTheErrorNumber) {
  // The statement runs in a child process, since it ends the program; the last argument is a
  // pattern matched against its standard error.
  EXPECT_EXIT(FatalIoError("mkdir", "/x/MSG_PRIV", EACCES),
              ::testing::ExitedWithCode(sys::ShownErrorNumber(EACCES)),
              "mkdir /x/MSG_PRIV: Permission denied");
}

}  // namespace
}  // namespace platform
