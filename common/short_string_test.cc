/*
 * Checks how ShortString cuts its text to a maximum length, and that a maximum asked for as 1000
 * becomes 255.
 */
#include "common/short_string.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(ShortStringTest, AssignmentCutsToTheMaximum) {
  ShortString s(5);
  EXPECT_TRUE(s.Assign("abc"));
  EXPECT_EQ(s.str(), "abc");
  EXPECT_FALSE(s.Assign("abcdefgh"));
  EXPECT_EQ(s.str(), "abcde");
  s.Append("xyz");
  EXPECT_EQ(s.str(), "abcde");
  ShortString long_one(255, std::string(300, 'x'));
  EXPECT_EQ(long_one.size(), 255u);
  ShortString big(1000);
  EXPECT_EQ(big.max_len(), 255u);
}

TEST(ShortStringTest, CopyKeepsTheTargetsOwnMaximum) {
  ShortString wide(20, "QQ0ZZ-12345678901234");
  ShortString narrow(3);
  // The target's limit of 3 holds, not the source's 20, so three characters arrive.
  narrow = wide;
  EXPECT_EQ(narrow.str(), "QQ0");
  EXPECT_EQ(narrow.max_len(), 3u);
}

}  // namespace
}  // namespace common
