// The full form of a path on Linux.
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
      {"/a/b/../c/./D/", "/a/c/D/"},
      {"/a//b", "/a/b"},
      {"/..", "/"},
      {"/", "/"},
      {"\\tpk\\Lists\\", "/tpk/Lists/"},
      {"/x/..", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(FullPath(c.in), c.out) << c.in;
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // Both sides go through FullPath, so the form getcwd gives does not matter; the check is that a
  // relative path is joined to the current folder.
  EXPECT_EQ(FullPath("sub/Dir"), FullPath(std::string(cwd) + "/sub/Dir"));
}

}  // namespace
}  // namespace platform
