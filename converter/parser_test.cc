/*
 * Checks the list-line parser through its three entry points. Hand-written lines with known
 * headers come first, then random lines compared with a second, plainer reading of the same
 * layout, and finally the quiet parse compared with the loud one. Layout and verbosity are globals
 * that the tests assign directly, and the current date is fixed by the fixture, so each result
 * depends on what was set just before the call. Warnings are read back by pointing standard output
 * at a file while the parse runs.
 */
#include "converter/parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/helpers.h"
#include "converter/output.h"
#include "converter/settings.h"
#include "platform/process.h"
#include "tests/temp_dir.h"

namespace converter {
namespace {

// Builds a list line in the default layout.
std::string Line(std::string number, std::string type, std::string size,
                 std::string to, std::string route, std::string from,
                 std::string mmdd, std::string subject) {
  // Trailing blanks are cut again at the end, so a line with empty last fields is shorter than the
  // layout.
  std::string line(79, ' ');
  // Columns count from 1. The text overwrites as many characters as it has; one that runs past
  // column 79 lengthens the line.
  auto put = [&](size_t col, const std::string& text) {
    line.replace(col - 1, text.size(), text);
  };
  put(1, number);
  put(8, type);
  // Right-aligned to end in column 16: "678" starts in column 14. An empty size writes nothing.
  put(17 - size.size(), size);
  put(18, to);
  put(25, route);
  put(32, from);
  put(39, mmdd);
  put(49, subject);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Fixes today as 26 April 2026, since a list line without a year takes its year from the current
// date. Tests that need another day set it themselves.
class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests change ListFormat, Verbose and Silent without putting them back, so each one has to
    // start from the defaults.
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
  // The fields stand side by side: Number 7, Type 1, Size 7, To 7, the at sign 1, AtBbs 7, From 7,
  // Date 7 and Subject 35, together 79 characters. The addressee begins at the second character of
  // To. "Hello there" has 11 characters, so 24 blanks fill the subject.
  EXPECT_EQ(HeaderText(h),
            "512    P    678 QQ0ZZ @QQ0BBS QQ1AA  260426 "
            "Hello there" +
                std::string(24, ' '));
}

// An empty date means that the header must stay untouched. A result of -1 together with a date
// therefore marks a line whose number was good but whose size or date was not.
struct Case {
  const char* name;
  std::string format;  // empty: the default
  std::string line;
  int32_t result;
  std::string date;  // the Date field when the header is filled
};

TEST_F(ParserTest, Table) {
  const std::string dflt;
  // The dates follow from today, 260426. Month 12 is later than 4, so "1224" becomes 251224, while
  // month 04 keeps the year. A one-digit day leaves only trailing blanks, "26046  ", which still
  // reads as a number; a one-digit month leaves a blank inside, "264 26 ", which does not, so the
  // result is -1 with the date filled in.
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
    // Set for each case, because the case before may have left its own layout behind.
    ListFormat = c.format.empty() ? std::string(kDefaultListFormat) : c.format;
    HeaderRecord h;
    // A marker that a parser clearing the header before it has accepted the number would wipe out.
    SetField(h.Subject, 35, "untouched");
    EXPECT_EQ(ParseListLine(c.line, h), c.result);
    if (c.date.empty()) {
      EXPECT_EQ(std::string(h.Subject, 9), "untouched");
    } else {
      EXPECT_EQ(std::string(h.Date, 7), c.date);
    }
  }
}

// Columns of a repeated letter are joined in line order: the N positions give "12" and "34", hence
// 1234, and the "xx" under blanks is skipped. Forty subject characters are cut to 35, and without
// a route column the at sign stays blank.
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

// A short size is right-aligned in its seven characters, but a longer one loses its end, not its
// beginning.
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
  // The x stands one position behind the six-character route column, so the route itself is blank.
  EXPECT_EQ(h.AtSign, ' ');
  ListFormat = "N I BBBBBB";
  ASSERT_EQ(ParseListLine("7 1     x", h), 7);
  EXPECT_EQ(h.AtSign, '@');
  // Blanks decide only about the at sign; they are not trimmed from the route. The x is its fifth
  // character and stays there.
  EXPECT_EQ(std::string(h.AtBbs, 7), "    x  ");
}

// In January nearly every month is later than today's, so the year steps back across the century:
// 2000 becomes 1999, written 99. Without a month column nothing steps back and the year is 00.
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
  // Text still buffered from earlier would otherwise end up in the file.
  std::fflush(stdout);
  const std::string path = ::testing::TempDir() + "parser_out.txt";
  // freopen closes the descriptor behind stdout, so a duplicate is needed to get the old output
  // back.
  int saved = dup(fileno(stdout));
  EXPECT_NE(std::freopen(path.c_str(), "w", stdout), nullptr);
  HeaderRecord h;
  ParseListLine(line, h);
  // Must come before dup2, or the buffered warnings would go to the restored output instead of the
  // file.
  std::fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  return testing_support::PrintedText(testing_support::ReadFile(path));
}

TEST_F(ParserTest, WarningsOnlyWhenVerbose) {
  std::string bad_number = "abc";
  std::string bad_size = Line("9", "B", "1x", "ALL", "", "X", "0426", "s");
  std::string bad_both = "9         1x 426";
  EXPECT_EQ(OutputOf(bad_number), "");
  Verbose = true;
  // The text has 39 characters, and 40 blanks fill it to 79.
  EXPECT_EQ(OutputOf(bad_number),
            std::string("*** Warning: Illegal messagenumber: abc") +
                std::string(40, ' ') + "\n");
  EXPECT_EQ(OutputOf(bad_size),
            "*** Warning: Illegal messagesize:      1x (Msg: 9)" +
                std::string(29, ' ') + "\n");
  ListFormat = "NNNNNN IIIII MDD";
  // Size is checked before date, and both warnings appear. The bad size has already turned the
  // result into -1, which is why the second warning names message -1 and not 9.
  EXPECT_EQ(OutputOf(bad_both),
            "*** Warning: Illegal messagesize:      1x (Msg: 9)" +
                std::string(29, ' ') + "\n" +
                "*** Warning: Illegal dateformat: 264 26  (Msg: -1)" +
                std::string(29, ' ') + "\n");
  // Verbose is still on here, so it is Silent alone that suppresses the warning.
  Silent = 3;
  EXPECT_EQ(OutputOf(bad_number), "");
}

// The parse read plainly, step by step, one line position after the
// other: the parser above cuts columns out of the line where they stand
// and reads plain digits on a short path, which must never change a
// header byte, a result or a warning. Warnings are added to *out.
int32_t PlainParse(const std::string& format, const std::string& line,
                   const platform::Date& today, HeaderRecord& h,
                   std::string* out) {
  // A letter's place in this string is the index of its column in col: 0 number, 2 size, 7 month,
  // 9 subject.
  const std::string letters = "NPITBFYMDS";
  std::string col[10];
  for (size_t i = 0; i < std::min(format.size(), line.size()); ++i) {
    size_t c = letters.find(format[i]);
    // A column keeps at most 80 characters; later ones are dropped before the number is read.
    // Unknown letters are simply skipped, so this reading must not be used to judge a bad format.
    if (c != std::string::npos && col[c].size() < 80) col[c] += line[i];
  }
  auto number = [](const std::string& text, int32_t* v) {
    return common::ParseNumber(text, v);
  };
  auto warn = [&](const std::string& text) { *out += Padded79(text) + "\n"; };
  int32_t n = 0;
  if (!number(col[0], &n)) {
    warn("*** Warning: Illegal messagenumber: " + col[0]);
    // Returns before the header is cleared, which keeps it untouched for a line without a usable
    // number.
    return -1;
  }
  int32_t result = n;
  ClearHeaderRecord(h);
  auto put = [](char* field, size_t width, const std::string& text) {
    for (size_t i = 0; i < width && i < text.size(); ++i) field[i] = text[i];
  };
  put(h.Number, 7, col[0]);
  if (!col[1].empty()) h.Type = col[1][0];
  std::string size = col[2];
  common::PadLeft(size, ' ', 7);
  put(h.Size, 7, size);
  int32_t v;
  // Tests the field after padding and cutting, not the raw column. A missing size gives seven
  // blanks, which is no number.
  if (!number(std::string(h.Size, 7), &v)) {
    warn("*** Warning: Illegal messagesize: " + std::string(h.Size, 7) +
         " (Msg: " + std::to_string(n) + ")");
    // No return here: the remaining fields are still filled and the date can give a warning of its
    // own.
    result = -1;
  }
  put(h.To + 1, 6, col[3]);
  if (!common::Trim(col[4]).empty()) h.AtSign = '@';
  put(h.AtBbs, 6, col[4]);
  put(h.From, 6, col[5]);
  char two[8];
  int year = today.year;
  // A month that is not a number leaves the year alone. The year worked out here is used only when
  // the layout gave no year characters.
  if (number(col[7], &v) && v > today.month) --year;
  std::snprintf(two, sizeof two, "%02d", ((year % 100) + 100) % 100);
  // Only a column without any characters is completed from today. One that holds blanks counts as
  // present and is copied as it is.
  put(h.Date, 2, col[6].empty() ? std::string(two) : col[6]);
  std::snprintf(two, sizeof two, "%02d", today.month);
  put(h.Date + 2, 2, col[7].empty() ? std::string(two) : col[7]);
  std::snprintf(two, sizeof two, "%02d", today.day);
  put(h.Date + 4, 2, col[8].empty() ? std::string(two) : col[8]);
  if (!number(std::string(h.Date, 7), &v)) {
    // Names result, not n, so after a bad size the warning says -1.
    warn("*** Warning: Illegal dateformat: " + std::string(h.Date, 7) +
         " (Msg: " + std::to_string(result) + ")");
    result = -1;
  }
  put(h.Subject, 35, col[9]);
  return result;
}

// Takes any function, so a whole batch of parses can share one redirected output and the order of
// their warnings is kept.
std::string OutputOfRun(const std::function<void()>& run) {
  std::fflush(stdout);
  // A name of its own: the tests of this file run side by side.
  const std::string path = ::testing::TempDir() + "parser_random_out." +
                           std::to_string(getpid()) + ".txt";
  int saved = dup(fileno(stdout));
  EXPECT_NE(std::freopen(path.c_str(), "w", stdout), nullptr);
  run();
  std::fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  std::string out =
      testing_support::PrintedText(testing_support::ReadFile(path));
  std::remove(path.c_str());
  return out;
}

TEST_F(ParserTest, AgreesWithAPlainReadingOnRandomLines) {
  // The fixed seed produces the same formats and lines in every run, so a failure can be repeated.
  std::mt19937 rng(26);
  auto pick = [&](const std::string& from) {
    return from[rng() % from.size()];
  };
  const std::string layouts[] = {
      kDefaultListFormat,
      "NNNNNNN P   IIIII TTTTTT BBBBBB FFFFFF MMDD      " +
          std::string(31, 'S'),
      "NNNNN YYMMDD PIIIII TTTTTT BBBBBB FFFFFF SSSSSSSSSSSSSSSSSSSSSSSSSSSS",
      "NN NN P IIII TTTBBBFFF SSSS SSSS DDMM NN II TTT BBB FFF",
      "NPITBFYMDS",
      std::string(12, 'N') + std::string(12, 'I') + std::string(90, 'S') +
          std::string(90, 'T'),
      // A number column beyond the 80 characters a column keeps.
      std::string(84, 'N') + " IIIII",
  };
  const std::string noise = " \t0123456789+-$abcfxAF@?";
  for (int batch = 0; batch < 40; ++batch) {
    std::string format;
    // Two batches of three use a known layout; the third gets a random one of 0 to 89 characters,
    // the empty format included.
    if (batch % 3 != 2) {
      format = layouts[rng() % std::size(layouts)];
    } else {
      for (size_t i = rng() % 90; i > 0; --i) format += pick(" NPITBFYMDS");
    }
    ListFormat = format;
    // Days stop at 28, so every combination is a real date, and the years 1999 to 2028 cross the
    // century.
    const platform::Date today{1999 + static_cast<int>(rng() % 30),
                               1 + static_cast<int>(rng() % 12),
                               1 + static_cast<int>(rng() % 28)};
    platform::SetTodayForTesting(today);
    Verbose = batch % 2 == 0;
    std::vector<std::string> lines;
    for (int k = 0; k < 500; ++k) {
      // Mostly lines that fit the layout, with some characters changed.
      std::string line;
      // About a quarter of the lines get a length from 0 to 255 and so end before or run beyond
      // the format.
      const size_t size = rng() % 4 == 0 ? rng() % 256 : format.size();
      for (size_t i = 0; i < size; ++i) {
        const char f = i < format.size() ? format[i] : ' ';
        const bool digit = f == 'N' || f == 'I' || f == 'Y' || f == 'M' ||
                           f == 'D' || (f == ' ' && rng() % 2 == 0);
        // Number positions are mostly zeros because a long column of random digits would overflow
        // 32 bits and be rejected before any other field is read. Past position 80 this no longer
        // matters, as a column keeps no more than 80 characters.
        line += rng() % 12 == 0                        ? pick(noise)
                : f == 'N' && i < 80 && rng() % 8 != 0 ? '0'
                : digit                                ? pick("0123456789")
                        : pick("ABQZ09 @/\x84\x94");
      }
      lines.push_back(line);
    }
    std::string want;
    std::vector<std::string> want_headers;
    std::vector<int32_t> want_results;
    for (const std::string& line : lines) {
      HeaderRecord h;
      std::string warnings;
      want_results.push_back(PlainParse(format, line, today, h, &warnings));
      // HeaderText does not include Status, so it is added as one more character.
      want_headers.push_back(HeaderText(h) + char(h.Status));
      if (Verbose) want += warnings;
    }
    std::vector<std::string> got_headers;
    std::vector<int32_t> got_results;
    const std::string got = OutputOfRun([&] {
      for (const std::string& line : lines) {
        HeaderRecord h;
        got_results.push_back(ParseListLine(line, h));
        got_headers.push_back(HeaderText(h) + char(h.Status));
      }
    });
    // Compared only after standard output is restored; a failure reported during the run would be
    // written into the file among the warnings.
    for (size_t k = 0; k < lines.size(); ++k) {
      ASSERT_EQ(got_results[k], want_results[k])
          << "format \"" << format << "\" line \"" << lines[k] << "\"";
      ASSERT_EQ(got_headers[k], want_headers[k])
          << "format \"" << format << "\" line \"" << lines[k] << "\"";
    }
    EXPECT_EQ(got, want) << "format \"" << format << "\"";
  }
}

// The workers' parse: where it does not ask for the line to be parsed
// again it gives ParseListLine's result and header, and it asks exactly
// where ParseListLine writes something or ends the run (a bad format
// letter within the line).
TEST_F(ParserTest, QuietParseAgreesWithTheLoudOneOrAsksForIt) {
  std::mt19937 rng(11);
  auto pick = [&](const std::string& from) {
    return from[rng() % from.size()];
  };
  int redone = 0;
  for (int batch = 0; batch < 30; ++batch) {
    std::string format = batch % 2 ? kDefaultListFormat : "";
    // Even batches start empty and get 10 to 89 random letters; odd ones keep the default layout.
    for (size_t i = format.empty() ? 10 + rng() % 80 : 0; i > 0; --i) {
      format += pick("  NNNPITBFYMDSS");
    }
    const bool bad_letter = batch % 5 == 4;
    if (bad_letter) format[rng() % format.size()] = 'X';
    ListFormat = format;
    Verbose = batch % 3 != 0;
    PrepareListFormat();
    for (int k = 0; k < 300; ++k) {
      std::string line;
      for (size_t i = rng() % (format.size() + 20); i > 0; --i) {
        line += rng() % 3 ? pick("0123456789") : pick(" ABQ@/x-\t");
      }
      HeaderRecord quiet;
      // Starts as true, so a quiet parse that forgets to clear it fails on the first line that
      // needs no second parse.
      bool redo = true;
      const int32_t got = ParseListLineQuietly(line, quiet, &redo);
      const size_t bad = format.find('X');
      // The loud parse would end the test program on such a line, so only the request is checked.
      // A line that stops before the X goes on to the full comparison.
      if (bad != std::string::npos && bad < line.size()) {
        EXPECT_TRUE(redo) << format << " | " << line;
        ++redone;
        continue;
      }
      HeaderRecord loud;
      int32_t want = 0;
      const std::string said =
          OutputOfRun([&] { want = ParseListLine(line, loud); });
      // With Verbose off a bad number or size writes nothing, so the quiet parse must then return
      // -1 itself without asking.
      EXPECT_EQ(redo, !said.empty()) << format << " | " << line;
      if (redo) {
        ++redone;
        continue;
      }
      EXPECT_EQ(got, want) << format << " | " << line;
      EXPECT_EQ(HeaderText(quiet) + char(quiet.Status),
                HeaderText(loud) + char(loud.Status))
          << format << " | " << line;
    }
  }
  // Makes sure the random lines reached the redo path often enough for the comparison to mean
  // something.
  EXPECT_GT(redone, 100);
}

TEST_F(ParserTest, BadFormatLetterEndsTheRun) {
  // The lower-case n is no format letter. It stands at the eighth position, which "123" does not
  // reach; that line gives -1 only because it has no size.
  ListFormat = "NNNNNN n";
  HeaderRecord h;
  // Not reached by a line shorter than the bad letter's position.
  EXPECT_EQ(ParseListLine("123", h), -1);
  // The eighth character now falls under the bad letter. The parse runs in a child process, so its
  // exit does not end the other tests.
  EXPECT_EXIT(ParseListLine("123456 1", h), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace converter
