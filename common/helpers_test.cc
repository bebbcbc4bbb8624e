/*
 * Tests of the shared text, file and number helpers. Fixed examples and small tables pin the edge
 * cases, such as empty texts, neighbouring delimiters and the ends of the 32-bit range. The number
 * parser is also compared with PlainNumber, a slower second reading of the same rule, on random
 * texts from a fixed seed, so a failing run can be repeated.
 */
#include "common/helpers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>

namespace common {
namespace {

TEST(UpperCaseTest, MapsAsciiAndSwedishLettersOnly) {
  // The bytes are k, 148, blank, 134 and 132; they become K, 153, blank, 143 and 142.
  EXPECT_EQ(UpperCase("\x6b\x94\x20\x86\x84"), "\x4b\x99\x20\x8f\x8e");
  EXPECT_EQ(UpperCase("\x82\x81"), "\x82\x81");  // é and ü stay
  EXPECT_EQ(UpperCase("qq0zz-1 @abc"), "QQ0ZZ-1 @ABC");
  EXPECT_EQ(UpperCaseAscii("k\x94"), "K\x94");
}

TEST(TrimTest, RemovesBlanksAndTabsAtBothEndsOnly) {
  EXPECT_EQ(Trim(" \t \t"), "");
  EXPECT_EQ(Trim("\t a b \t"), "a b");
  EXPECT_EQ(Trim("x"), "x");
}

TEST(PadTest, PadsToWidthButNeverCuts) {
  struct Case {
    std::string text;
    char fill;
    size_t width;
    std::string right;
    std::string left;
  } cases[] = {
      {"ABC", '.', 2, "ABC", "ABC"}, {"ABC", '.', 5, "ABC..", "..ABC"},
      {"7", '0', 2, "70", "07"},     {"7", ' ', 7, "7      ", "      7"},
      {"", ' ', 0, "", ""},
  };
  for (const Case& c : cases) {
    // The padders edit their argument in place, so each direction needs its own copy.
    std::string r = c.text, l = c.text;
    PadRight(r, c.fill, c.width);
    PadLeft(l, c.fill, c.width);
    EXPECT_EQ(r, c.right) << c.text << " to " << c.width;
    EXPECT_EQ(l, c.left) << c.text << " to " << c.width;
  }
}

TEST(SplitTokenTest, ConsecutiveDelimitersGiveEmptyTokens) {
  std::string text = "SET  X";
  std::string token;
  SplitToken(token, text, " \t");
  EXPECT_EQ(token, "SET");
  EXPECT_EQ(text, " X");
  // The text now starts with the second blank, so the token ends at position 0 and is empty; only
  // that one blank is removed.
  SplitToken(token, text, " \t");
  EXPECT_EQ(token, "");
  EXPECT_EQ(text, "X");
  SplitToken(token, text, " \t");
  EXPECT_EQ(token, "X");
  EXPECT_EQ(text, "");
  text = "a\tb";
  SplitToken(token, text, " \t");
  EXPECT_EQ(token, "a");
  EXPECT_EQ(text, "b");
}

TEST(FileExistsTest, TrueForFilesAndDirectories) {
  // TMPDIR may be unset, in which case getenv returns null and must not reach the std::string.
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp ? tmp : "/tmp";
  EXPECT_TRUE(FileExists(dir));
  EXPECT_FALSE(FileExists(dir + "/no such name here 42"));
  EXPECT_FALSE(FileExists(""));
}

TEST(ParseNumberTest, NumberRule) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"512", true, 512},
      {"  512\t", true, 512},
      {"+7", true, 7},
      {"-12", true, -12},
      {"$1F", true, 31},
      {"$ff", true, 255},
      {"-$10", true, -16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"$80000000", false, 0},
      {"00000000001", true, 1},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"1 2", false, 0},
      {"12a", false, 0},
      {"1.5", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(ParseNumber(c.text, &v), c.ok) << '"' << c.text << '"';
    // A rejected text gives no value to compare; the 0 in those rows is only a filler.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
  }
  int32_t v = 0;
  // ParseNumber would trim the blank and give 1; ParseInt32 passes it on, and both of its paths
  // reject it.
  EXPECT_FALSE(ParseInt32(" 1", &v));  // the text as it stands
}

// The number rule read plainly: sign, "$" or not, digits, and the value
// worked out in full before the range is tested.
bool PlainNumber(const std::string& t, int32_t* value) {
  size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) ++i;
  const bool hex = i < t.size() && t[i] == '$';
  if (hex) ++i;
  if (i == t.size()) return false;
  const std::string digits = hex ? "0123456789ABCDEF" : "0123456789";
  // The random texts have at most 12 characters, so even 11 hexadecimal digits stay below 2 to the
  // 44th and are held exactly.
  long double magnitude = 0;
  for (; i < t.size(); ++i) {
    // Folding to upper case lets one digit string serve both cases of a to f. toupper needs the
    // unsigned cast, as a negative char is outside its domain.
    const size_t d = digits.find(static_cast<char>(
        hex ? std::toupper(static_cast<unsigned char>(t[i])) : t[i]));
    if (d == std::string::npos) return false;
    magnitude = magnitude * digits.size() + d;
  }
  const long double n = negative ? -magnitude : magnitude;
  if (n < INT32_MIN || n > INT32_MAX) return false;
  *value = static_cast<int32_t>(n);
  return true;
}

TEST(ParseNumberTest, AgreesWithAPlainReadingOnRandomTexts) {
  // Plain digits take a short path: on random texts of digits, signs,
  // "$", hexadecimal letters and other bytes, of every length around the
  // nine digits that path takes, answers and values must be those of the
  // plain reading.
  std::mt19937 rng(32);
  const std::string often = "0123456789+-$aF x";
  for (int k = 0; k < 200000; ++k) {
    std::string t;
    for (size_t n = rng() % 13; n > 0; --n) {
      // Of 20 draws, 14 give a digit, 5 a character from often and 1 any byte, so long digit runs
      // are common while signs, "$" and stray bytes still turn up.
      const unsigned r = rng() % 20;
      t += r < 14   ? static_cast<char>('0' + rng() % 10)
           : r < 19 ? often[rng() % often.size()]
                    : static_cast<char>(rng() % 256);
    }
    // Both start at the same value because a rejected text must leave its output alone; the
    // comparison of got and want below then holds for failures too, and would catch a parser that
    // writes before it fails.
    int32_t got = 7, want = 7;
    ASSERT_EQ(ParseInt32(t, &got), PlainNumber(t, &want)) << '"' << t << '"';
    ASSERT_EQ(got, want) << '"' << t << '"';
  }
}

}  // namespace
}  // namespace common
