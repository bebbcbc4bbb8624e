/*
 * Runs DumpTpkFiles() on small directories built on disk and compares the view, line by line or
 * whole, and its problem count with what the files should give. Each test makes its own TempDir,
 * writes record files into it with the fixture functions, dumps it once or twice and then reads
 * DumpResult. The count is checked along with the expected line, so an additional "***" line fails
 * a test even when the wanted one is there. An injected open fault and the text gathered by the
 * line writer live outside the tests' local variables, so the tests using them reset them.
 */
#include "viewer/tpk_dump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/io_error.h"
#include "tests/temp_dir.h"
#include "viewer/tpk_fixtures_testing.h"

namespace viewer {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;
using viewer_testing::Counter;
using viewer_testing::Headers;
using viewer_testing::Mark;
using viewer_testing::Stub;

// Lines of the view, for checks that look at one line.
std::vector<std::string> Lines(const std::string& text) {
  // Splits at "\n" and leaves the "\n" out. Blank lines come back as empty strings; text after the
  // last "\n" would be dropped, which loses nothing here because Line() ends every line with one.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Compares whole lines, so indent and trailing blanks count: a row that merely contains the wanted
// text does not match.
bool HasLine(const DumpResult& r, const std::string& line) {
  for (const std::string& l : Lines(r.text)) {
    if (l == line) return true;
  }
  return false;
}

// A BBS list of two headers and a private list of two, of which only the
// first has its stub; every case adds one mark.
void WriteListsForMarks(const TempDir& dir) {
  WriteFile(dir / "QQ0BBS.LST", Headers({{.number = "14501",
                                          .to = "ALL",
                                          .route = "WW",
                                          .from = "QQ1AB",
                                          .date = "261203",
                                          .subject = "One"},
                                         {.status = 4,
                                          .number = "14502",
                                          .to = "SAT",
                                          .route = "WW",
                                          .from = "QQ2CD",
                                          .date = "261204",
                                          .subject = "Two"}}));
  WriteFile(dir / "QQ0BBS.NUM", Counter(14502, 0, 0));
  // The numbers 2 and 3 here are stub names. Record 1 leads to MSG_PRIV/2 and from there to
  // message 14503; record 2 leads to MSG_PRIV/3, which is not written. That gap is no problem by
  // itself, since stubs are looked up only for marks.
  WriteFile(dir / "MSG_PRIV.LST", Headers({{.status = 4,
                                            .number = "2",
                                            .to = "QQ0ST",
                                            .from = "QQ1AB",
                                            .date = "261207",
                                            .subject = "P1",
                                            .type = 'P'},
                                           {.status = 4,
                                            .number = "3",
                                            .to = "QQ0ST",
                                            .from = "QQ7DX",
                                            .date = "261208",
                                            .subject = "P2",
                                            .type = 'P'}}));
  WriteFile(dir / "MSG_PRIV.NUM", Counter(3, 1, 1));
  // ASSERT_EQ needs a function returning void and, on failure, leaves only this helper, not the
  // test that called it.
  ASSERT_EQ(platform::MakeDir(dir / "MSG_PRIV"), 0);
  WriteFile(dir / "MSG_PRIV/2", Stub(14503));
}

TEST(TpkDumpTest, EachMarkIsCheckedAgainstTheHeaderItPointsAt) {
  // Must stay as wide as FlagIndent() in the dump, 13 blanks, because HasLine() compares the
  // indent too.
  const std::string kIndent = "             ";
  struct Case {
    std::string list;
    // For a private list this is the number held in the stub, not the one in the header: the sound
    // case has 14503 against header number 2.
    int32_t msg_number;
    // 1-based. With two headers, 0, -7 and 3 all fall outside 1..2 and must give the same flag,
    // before any seek to record_no - 1 is tried.
    int32_t record_no;
    std::string flag;  // empty: the mark is sound
  } cases[] = {
      {"QQ0BBS", 14502, 2, ""},
      {"MSG_PRIV", 14503, 1, ""},
      {"QQ0BBS", 14502, 0, "*** points at no header: QQ0BBS.LST has 2 headers"},
      {"QQ0BBS", 14502, 3, "*** points at no header: QQ0BBS.LST has 2 headers"},
      {"QQ0BBS", 14502, -7,
       "*** points at no header: QQ0BBS.LST has 2 headers"},
      {"QQ0BBS", 14509, 1, "*** the header holds message 14501, not 14509"},
      {"EXCLUDE", 14510, 1, "*** points at no header: there is no EXCLUDE.LST"},
      {"MSG_PRIV", 14000, 1,
       "*** stub MSG_PRIV/2 holds message 14503, not 14000"},
      {"MSG_PRIV", 14600, 2, "*** no stub MSG_PRIV/3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list + " " + std::to_string(c.msg_number) + " rec " +
                 std::to_string(c.record_no));
    // A new directory for every case keeps RXMSG.TPK at one mark, so the problem count belongs to
    // that case alone.
    TempDir dir;
    WriteListsForMarks(dir);
    WriteFile(dir / "RXMSG.TPK",
              Mark("QQ0BBS", c.list, c.msg_number, c.record_no));
    DumpResult r = DumpTpkFiles(dir.path());
    EXPECT_TRUE(HasLine(r, "RXMSG.TPK: 1 mark")) << r.text;
    if (c.flag.empty()) {
      EXPECT_EQ(r.problems, 0) << r.text;
    } else {
      // Exactly one: a mark without a target must not also be checked for its message number.
      EXPECT_EQ(r.problems, 1) << r.text;
      EXPECT_TRUE(HasLine(r, kIndent + c.flag)) << r.text;
    }
  }
}

TEST(TpkDumpTest, DamagedFilesAreDescribed) {
  // One whole header of 80 bytes. With 37 bytes added the file has 117, which gives 1 record and a
  // tail of 37; the 79 blanks of the next case give 0 records and a tail of 79.
  const std::string one_header = Headers({{.number = "14501",
                                           .to = "ALL",
                                           .from = "QQ1AB",
                                           .date = "261203",
                                           .subject = "One"}});
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;  // the line that describes the damage
  } cases[] = {
      {"QQ0BBS.LST", one_header + std::string(37, 'x'),
       "  *** partial record at the end: 37 bytes (a header has 80)"},
      {"QQ0BBS.LST", std::string(79, ' '),
       "  *** partial record at the end: 79 bytes (a header has 80)"},
      {"QQ0BBS.NUM", "", "QQ0BBS.NUM: *** empty, no counter record"},
      {"QQ0BBS.NUM", std::string(7, '\0'),
       "QQ0BBS.NUM: *** partial record: 7 bytes (a counter record has 12)"},
      {"QQ0BBS.NUM", Counter(5, 0, 0) + "abc",
       "  *** 3 bytes after the counter record"},
      {"RXMSG.TPK", std::string(5, '\0'),
       "  *** partial record at the end: 5 bytes (a mark has 27)"},
      {"MSG_PRIV/7", "hello\r\n",
       "  7        *** holds no message number (first line \"hello\")"},
      {"MSG_PRIV/8", "",
       "  8        *** holds no message number (first line empty)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.bytes.size()) +
                 " bytes");
    TempDir dir;
    // Made for every case so that the stub cases can write into it. An empty folder, like a
    // missing .LST, .NUM or RXMSG.TPK, adds no problem, which leaves the damaged file as the only
    // source of one.
    ASSERT_EQ(platform::MakeDir(dir / "MSG_PRIV"), 0);
    WriteFile(dir / c.name, c.bytes);
    DumpResult r = DumpTpkFiles(dir.path());
    EXPECT_EQ(r.problems, 1) << r.text;
    EXPECT_TRUE(HasLine(r, c.line)) << r.text;
  }
}

TEST(TpkDumpTest, AFileThatCannotBeOpenedIsNamedWithTheError) {
  TempDir dir;
  // An empty list is sound and would show as "0 headers", so the one problem counted below comes
  // from the fault.
  WriteFile(dir / "QQ0BBS.LST", "");
  WriteFile(dir / "QQ0BBS.NUM", Counter(0, 0, 0));
  platform::InjectFault(platform::FileOp::kOpen, "QQ0BBS.LST", 0, EACCES, 9);
  DumpResult r = DumpTpkFiles(dir.path());
  // Cleared before the checks, so that the fault does not outlast the one dump it is meant for.
  platform::ClearFaults();
  EXPECT_EQ(r.problems, 1) << r.text;
  EXPECT_TRUE(HasLine(
      r, "QQ0BBS.LST: *** cannot be read: " + platform::IoErrorText(EACCES)))
      << r.text;
  // A list that cannot be opened ends only its own section; the counter of the same base name is
  // still read.
  EXPECT_TRUE(HasLine(r, "QQ0BBS.NUM: LastNumber 0  Value2 0  Value3 0"));
}

TEST(TpkDumpTest, MissingFilesAndOrderOfStubs) {
  TempDir dir;
  // Lower-case names as a copy from another system may have them.
  WriteFile(dir / "qq0bbs.lst", "");
  ASSERT_EQ(platform::MakeDir(dir / "MSG_PRIV"), 0);
  // As text these names sort 10, 2, 9; the view must order them by value as 2, 9, 10.
  WriteFile(dir / "MSG_PRIV/10", Stub(14520));
  WriteFile(dir / "MSG_PRIV/2", Stub(14503));
  WriteFile(dir / "MSG_PRIV/9", Stub(14510));
  // The other tests pass the path without the "/"; both forms must work.
  DumpResult r = DumpTpkFiles(dir.path() + "/");
  EXPECT_EQ(r.problems, 0) << r.text;
  // The folder as the system shows it.
  const std::string shown = testing_support::SystemPath(dir.path() + "/");
  // Compares the whole view, blank lines between sections included. A file that exists keeps its
  // own spelling, qq0bbs.lst, while the missing counter is named from the upper-case base name the
  // pair is filed under.
  EXPECT_EQ(r.text, "TPK list files in " + shown +
                        "\n"
                        "\n"
                        "qq0bbs.lst: 0 headers\n"
                        "\n"
                        "QQ0BBS.NUM: not found\n"
                        "\n"
                        "RXMSG.TPK: not found (no marks)\n"
                        "\n"
                        "MSG_PRIV/: 3 stubs\n"
                        "  2        holds 14503\n"
                        "  9        holds 14510\n"
                        "  10       holds 14520\n");
}

// Global because DumpWriter is a plain function pointer and cannot carry a captured variable.
std::string written;
void Collect(std::string_view line) {
  written.append(line);
}

TEST(TpkDumpTest, ALongListIsReadInBlocksAndCanBeWrittenAsItIsMade) {
  TempDir dir;
  std::string list;
  std::vector<std::string> numbers;
  // 600 headers make blocks of 256, 256 and 88 records, so the list needs two full blocks and a
  // short one.
  for (int i = 1; i <= 600; ++i) numbers.push_back(std::to_string(i));
  for (const std::string& n : numbers) {
    list += viewer_testing::Bytes(viewer_testing::Header(
        {.number = n, .to = "ALL", .from = "QQ1AB", .date = "261203"}));
  }
  WriteFile(dir / "QQ0BBS.LST", list);
  WriteFile(dir / "RXMSG.TPK", Mark("QQ0BBS", "QQ0BBS", 599, 599));
  DumpResult r = DumpTpkFiles(dir.path());
  EXPECT_TRUE(HasLine(r, "QQ0BBS.LST: 600 headers"));
  // The first and last records and the two on either side of a block border. Record 257 is the
  // first of block 2: 512 read - 256 in the block + 0 + 1 = 257.
  for (int n : {1, 256, 257, 600}) {
    std::string s = std::to_string(n);
    // Record number right-aligned in 7 columns, status in 3, then the header line with its number
    // left-aligned in 7. The row ends at the date because the blanks of the empty subject are cut.
    std::string row = std::string(7 - s.size(), ' ') + s + "   0  " + s +
                      std::string(7 - s.size(), ' ') +
                      "B    100 ALL           QQ1AB  261203";
    EXPECT_TRUE(HasLine(r, row)) << row;
  }
  EXPECT_EQ(r.problems, 0) << r.text;  // mark 599 is found in block 3
  written.clear();
  DumpResult streamed = DumpTpkFiles(dir.path(), Collect);
  EXPECT_EQ(streamed.text, "");
  // The writer must get the same bytes in the same order as the text kept without one.
  EXPECT_EQ(written, r.text);
  EXPECT_EQ(streamed.problems, r.problems);
}

TEST(TpkDumpTest, AnEmptyDirectoryIsAProblem) {
  TempDir dir;
  DumpResult r = DumpTpkFiles(dir.path());
  // With nothing found the dump stops after this line, so no "not found" lines follow.
  EXPECT_EQ(r.problems, 1);
  EXPECT_TRUE(HasLine(r, "*** No TPK list files in this directory."));
}

TEST(TpkDumpTest, TextsShowTheirCodePage437Glyphs) {
  TempDir dir;
  // 0x84 is a-umlaut; 0x07 shows as a bullet on the PC screen and must not
  // reach the terminal as a bell.
  WriteFile(dir / "QQ0BBS.LST", Headers({{.number = "1",
                                          .to = "ALL",
                                          .from = "QQ1AB",
                                          .date = "261203",
                                          .subject = "K\x84rlek\x07"}}));
  DumpResult r = DumpTpkFiles(dir.path());
  // The "\n" right after the bullet also checks that the blanks filling the subject are cut.
  EXPECT_NE(r.text.find("K\xC3\xA4rlek\xE2\x80\xA2\n"), std::string::npos)
      << r.text;
  EXPECT_EQ(r.text.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace viewer
