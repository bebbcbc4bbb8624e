// The full form of a path on Windows: the drive letter upper case, "\"
// between folders, UNC paths kept to their share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/fs.h"

namespace platform {
namespace {

TEST(FullPathTest, FoldsDotsAndSeparatorsAndKeepsCase) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"c:/a/b/../c/./D/", "C:\\a\\c\\D\\"},
      {"C:\\a\\\\b", "C:\\a\\b"},
      {"C:\\..", "C:\\"},
      {"d:\\", "D:\\"},
      {"C:/tpk/Lists/", "C:\\tpk\\Lists\\"},
      {"C:\\x\\..", "C:\\"},
      {"\\\\server\\share\\x\\..\\..\\y", "\\\\server\\share\\y"},
      {"//server/share/Lists/", "\\\\server\\share\\Lists\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(FullPath(c.in), c.out) << c.in;
  // A relative path is taken from the current folder, on its drive.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(FullPath("sub/Dir"), FullPath(std::string(cwd) + "\\sub\\Dir"));
  EXPECT_EQ(FullPath("\\tpk").substr(1), ":\\tpk");
}

}  // namespace
}  // namespace platform
