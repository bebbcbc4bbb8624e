/*
 * Checks the path translation in both directions, for DOS and host target directories, and the
 * pass-through of host-style settings. The first two tests change the shared target directory, so
 * each ends with ResetDosPaths to keep it from reaching later tests.
 */
#include "converter/dos_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "converter/run.h"
#include "tests/temp_dir.h"

namespace converter {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// The folder is Lists on the host but LISTS in the shown name, which proves that the prefix is
// replaced as a whole. The last two cases lie outside the target, one beside it and one a bare
// relative name, and must come back untouched.
TEST(DosPathsTest, ShownGivesNamesOfADosTargetDirectoryTheirDosForm) {
  SetTargetDir("/h/c/tpk/Lists/", "C:\\TPK\\LISTS\\", true);
  struct Case {
    const char* host;
    const char* shown;
  } cases[] = {
      {"/h/c/tpk/Lists/qq0bbs.lst", "C:\\TPK\\LISTS\\QQ0BBS.LST"},
      {"/h/c/tpk/Lists/msg_priv/12", "C:\\TPK\\LISTS\\MSG_PRIV\\12"},
      {"/h/c/tpk/Lists/", "C:\\TPK\\LISTS\\"},
      {"/h/c/tpk/other.lst", "/h/c/tpk/other.lst"},
      {"CAPTURE.BBS", "CAPTURE.BBS"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(c.host), c.shown) << c.host;

  // A host target directory: every name as it stands.
  SetTargetDir("/h/lists/", "/h/lists/", false);
  EXPECT_EQ(Shown("/h/lists/qq0bbs.lst"), "/h/lists/qq0bbs.lst");
  ResetDosPaths();
}

TEST(DosPathsTest, TargetFileFindsAnEntryThatDiffersInCaseOnlyForDos) {
  TempDir t;
  WriteFile(t / "qq0bbs.lst", "");
  std::filesystem::create_directory(t / "msg_priv");
  const std::string dir = t.path() + "/";
  SetTargetDir(dir, "C:\\TPK\\LISTS\\", true);
  EXPECT_EQ(TargetFile("QQ0BBS.LST"), dir + "qq0bbs.lst");
  EXPECT_EQ(TargetFile("MSG_PRIV"), dir + "msg_priv");
  // No such entry exists, so the name is joined to the directory as given.
  EXPECT_EQ(TargetFile("RXMSG.TPK"), dir + "RXMSG.TPK");
  // A host target directory keeps the names as the converter builds them.
  SetTargetDir(dir, dir, false);
  EXPECT_EQ(TargetFile("QQ0BBS.LST"), dir + "QQ0BBS.LST");
  ResetDosPaths();
}

TEST(DosPathsTest, AHostPathIsUsedAndShownAsWritten) {
  // None of these has a letter followed by a colon at its start: a backslash alone, a lone C or a
  // digit before the colon does not make a DOS path.
  for (const char* value : {"/home/me/MAIL.BBS", "lists\\", "", "C", "1:x"}) {
    ResolvedPath p = ResolveSettingPath(value, "ListFile");
    EXPECT_TRUE(p.ok()) << value;
    EXPECT_FALSE(p.dos) << value;
    EXPECT_EQ(p.host, value);
    EXPECT_EQ(p.display, value);
  }
}

}  // namespace
}  // namespace converter
