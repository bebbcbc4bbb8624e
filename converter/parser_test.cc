#include "converter/parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "converter/settings.h"
#include "platform/process.h"
#include "tests/temp_dir.h"

namespace converter {
namespace {

// Builds a list line in the default layout.
std::string Line(std::string number, std::string type, std::string size,
                 std::string to, std::string route, std::string from,
                 std::string mmdd, std::string subject) {
  std::string line(79, ' ');
  auto put = [&](size_t col, const std::string& text) {
    line.replace(col - 1, text.size(), text);
  };
  put(1, number);
  put(8, type);
  put(17 - size.size(), size);
  put(18, to);
  put(25, route);
  put(32, from);
  put(39, mmdd);
  put(49, subject);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaults();
    platform::SetTodayForTesting(platform::Date{2026, 4, 26});
  }
  void TearDown() override { platform::SetTodayForTesting(std::nullopt); }
};

TEST_F(ParserTest, MessageLineFillsEveryField) {
  HeaderRecord h;
  std::string line = Line("512", "P", "678", "QQ0ZZ", "QQ0BBS", "QQ1AA", "0426",
                          "Hello there");
  ASSERT_EQ(ParseListLine(line, h), 512);
  EXPECT_EQ(h.Status, 0);
  EXPECT_EQ(HeaderText(h),
            "512    P    678 QQ0ZZ @QQ0BBS QQ1AA  260426 "
            "Hello there" +
                std::string(24, ' '));
}

struct Case {
  const char* name;
  std::string format;  // empty: the default
  std::string line;
  int32_t result;
  std::string date;  // the Date field when the header is filled
};

TEST_F(ParserTest, Table) {
  const std::string dflt;
  const Case cases[] = {
      {"heading", dflt, "Msg#   TSLD Size To    @ BBS   From   Date", -1, ""},
      {"empty line", dflt, "", -1, ""},
      {"marker line", dflt, "[File captured: 26-04-26 10:00:00]", -1, ""},
      {"number zero", dflt, Line("0", "B", "1", "ALL", "", "X", "0426", "s"), 0,
       "260426 "},
      {"signed number", dflt,
       Line("+17", "B", "1", "ALL", "", "X", "0426", "s"), 17, "260426 "},
      {"hex number", dflt, Line("$1F", "B", "1", "ALL", "", "X", "0426", "s"),
       31, "260426 "},
      {"number beyond 32 bits", "NNNNNNNNNNNN IIIII", "999999999999     1", -1,
       ""},
      {"number with a blank inside", dflt,
       Line("12 4", "B", "1", "ALL", "", "X", "0426", "s"), -1, ""},
      {"lone sign", dflt, Line("-", "B", "1", "ALL", "", "X", "0426", "s"), -1,
       ""},
      {"bad size", dflt, Line("5", "B", "1x", "ALL", "", "X", "0426", "s"), -1,
       "260426 "},
      {"empty size", dflt, Line("5", "B", "", "ALL", "", "X", "0426", "s"), -1,
       "260426 "},
      {"later month is last year", dflt,
       Line("5", "B", "1", "ALL", "", "X", "1224", "s"), 5, "251224 "},
      {"same month is this year", dflt,
       Line("5", "B", "1", "ALL", "", "X", "0401", "s"), 5, "260401 "},
      {"one-digit day", "NNNNNN IIIII MMD", "5          1 046", 5, "26046  "},
      {"one-digit month", "NNNNNN IIIII MDD", "5          1 426", -1,
       "264 26 "},
      {"no month or day", "NNNNNN IIIII", "5          1", 5, "260426 "},
      {"year column", "NNNNNN IIIII YYMMDD", "5          1 991231", 5,
       "991231 "},
      {"no size column", "NNNNNN", "5", -1, "260426 "},
      {"no number column", "       IIIII", "5          1", -1, ""},
      {"short line", dflt, "42", -1, "260426 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListFormat = c.format.empty() ? std::string(kDefaultListFormat) : c.format;
    HeaderRecord h;
    SetField(h.Subject, 35, "untouched");
    EXPECT_EQ(ParseListLine(c.line, h), c.result);
    if (c.date.empty()) {
      EXPECT_EQ(std::string(h.Subject, 9), "untouched");
    } else {
      EXPECT_EQ(std::string(h.Date, 7), c.date);
    }
  }
}

TEST_F(ParserTest, LettersMayRepeatAndColumnsAreCut) {
  ListFormat = "NN  NN I TTT TTT SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS";
  HeaderRecord h;
  std::string line = "12xx34 1 ABC DEF " + std::string(40, 'S');
  ASSERT_EQ(ParseListLine(line, h), 1234);
  EXPECT_EQ(std::string(h.Number, 7), "1234   ");
  EXPECT_EQ(std::string(h.To, 7), " ABCDEF");
  EXPECT_EQ(std::string(h.Subject, 35), std::string(35, 'S'));
  EXPECT_EQ(h.AtSign, ' ');
}

TEST_F(ParserTest, LongSizeKeepsItsFirstSevenCharacters) {
  ListFormat = "N IIIIIIIII";
  HeaderRecord h;
  EXPECT_EQ(ParseListLine("1 123456789", h), 1);
  EXPECT_EQ(std::string(h.Size, 7), "1234567");
}

TEST_F(ParserTest, RouteOfBlanksLeavesNoAtSign) {
  HeaderRecord h;
  ASSERT_EQ(
      ParseListLine(Line("7", "B", "1", "ALL", "      x", "X", "0426", "s"), h),
      7);
  EXPECT_EQ(h.AtSign, ' ');
  ListFormat = "N I BBBBBB";
  ASSERT_EQ(ParseListLine("7 1     x", h), 7);
  EXPECT_EQ(h.AtSign, '@');
  EXPECT_EQ(std::string(h.AtBbs, 7), "    x  ");
}

TEST_F(ParserTest, JanuaryDateOfDecemberIsLastYear) {
  platform::SetTodayForTesting(platform::Date{2000, 1, 5});
  ListFormat = "NNNNNN IIIII MMDD";
  HeaderRecord h;
  ASSERT_EQ(ParseListLine("5          1 1224", h), 5);
  EXPECT_EQ(std::string(h.Date, 7), "991224 ");
  ListFormat = "NNNNNN IIIII";
  ASSERT_EQ(ParseListLine("5          1", h), 5);
  EXPECT_EQ(std::string(h.Date, 7), "000105 ");
}

// Runs one parse with standard output going to a file and returns what
// was written.
std::string OutputOf(const std::string& line) {
  std::fflush(stdout);
  const std::string path = ::testing::TempDir() + "parser_out.txt";
  int saved = dup(fileno(stdout));
  EXPECT_NE(std::freopen(path.c_str(), "w", stdout), nullptr);
  HeaderRecord h;
  ParseListLine(line, h);
  std::fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  return testing_support::ReadFile(path);
}

TEST_F(ParserTest, WarningsOnlyWhenVerbose) {
  std::string bad_number = "abc";
  std::string bad_size = Line("9", "B", "1x", "ALL", "", "X", "0426", "s");
  std::string bad_both = "9         1x 426";
  EXPECT_EQ(OutputOf(bad_number), "");
  Verbose = true;
  EXPECT_EQ(OutputOf(bad_number),
            std::string("*** Warning: Illegal messagenumber: abc") +
                std::string(40, ' ') + "\n");
  EXPECT_EQ(OutputOf(bad_size),
            "*** Warning: Illegal messagesize:      1x (Msg: 9)" +
                std::string(29, ' ') + "\n");
  ListFormat = "NNNNNN IIIII MDD";
  EXPECT_EQ(OutputOf(bad_both),
            "*** Warning: Illegal messagesize:      1x (Msg: 9)" +
                std::string(29, ' ') + "\n" +
                "*** Warning: Illegal dateformat: 264 26  (Msg: -1)" +
                std::string(29, ' ') + "\n");
  Silent = 3;
  EXPECT_EQ(OutputOf(bad_number), "");
}

TEST_F(ParserTest, BadFormatLetterEndsTheRun) {
  ListFormat = "NNNNNN n";
  HeaderRecord h;
  // Not reached by a line shorter than the bad letter's position.
  EXPECT_EQ(ParseListLine("123", h), -1);
  EXPECT_EXIT(ParseListLine("123456 1", h), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace converter
