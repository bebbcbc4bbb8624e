// TPKDUMP as a user runs it: fixture directories written with the record
// module, the program's whole output text and its exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/child_env.h"
#include "tests/temp_dir.h"
#include "tests/test_system.h"
#include "viewer/tpk_fixtures_testing.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;
using viewer_testing::Counter;
using viewer_testing::Headers;
using viewer_testing::Mark;
using viewer_testing::Stub;

// What one run of the program left behind. The texts the tests expect are compared with out after
// its line ends and paths have been normalised, not with the raw bytes of the capture.
struct RunResult {
  std::string out;
  // Stays -1 when the child could not be started. No test expects -1, so a failed start shows up
  // as a wrong exit code with empty output.
  int exit_code = -1;
};

// Runs TPKDUMP with the arguments, standard output captured and given in
// the Linux program's form: "\n" line ends, and paths below folder (the
// test's own) as the test writes them (tests/test_system.h).
RunResult RunTpkDump(const std::vector<std::string>& args,
                     const std::string& folder = "") {
  // The capture file gets a directory of its own. Written into the test's directory, it would be
  // one more file in the place TPKDUMP is asked to list.
  TempDir io;
  testing_support::ChildSpec spec;
  // Through the emulator in a cross build (tests/child_env.h).
  spec.argv = testing_support::ProgramCommand(TPKDUMP_PATH, args);
  spec.env = testing_support::ChildEnvironment();
  spec.out_path = io / "stdout";
  testing_support::Child child = testing_support::StartChild(spec);
  RunResult run;
  if (child.id < 0) return run;
  // The wait comes before the file is read, because the captured text is complete only once the
  // child has ended.
  run.exit_code = testing_support::WaitChild(child);
  std::vector<std::string> folders;
  // Runs that print no path, such as the help and version ones, pass no folder, and an empty name
  // is kept out of the list.
  if (!folder.empty()) folders.push_back(folder);
  run.out = testing_support::PathsAsWritten(
      testing_support::PrintedText(testing_support::ReadFile(spec.out_path)),
      folders);
  return run;
}

// The files of one conversion: three BBS headers (the second marked), one
// private message with its stub and one excluded header that is marked.
void WriteConvertedDirectory(const TempDir& dir) {
  // Record numbers in the expected text are positions in this file, counted from 1: 14501 is
  // record 1, 14502 record 2 and 14505 record 3. A header with no status given is expected as St
  // 0, and one with no type as B.
  WriteFile(dir / "QQ0BBS.LST",
            Headers({{.number = "14501",
                      .to = "ALL",
                      .route = "WW",
                      .from = "QQ1AB",
                      .date = "261203",
                      .subject = "2m band plan update",
                      .size = "1873"},
                     {.status = 4,
                      .number = "14502",
                      .to = "SAT",
                      .route = "WW",
                      .from = "QQ2CD",
                      .date = "261204",
                      .subject = "QQ-OSCAR 9 transponder times",
                      .size = "5230"},
                     {.number = "14505",
                      .to = "DX",
                      .route = "WW",
                      .from = "QQ7DX",
                      .date = "261209",
                      .subject = "DX-NEWS week 50",
                      .size = "3318"}}));
  WriteFile(dir / "QQ0BBS.NUM", Counter(14506, 0, 0));
  // The private header carries its own number 2, not the 14503 of the message on the BBS. The stub
  // file MSG_PRIV/2 written below links the two.
  WriteFile(dir / "MSG_PRIV.LST", Headers({{.status = 4,
                                            .number = "2",
                                            .to = "QQ0ST",
                                            .route = "QQ0BBS",
                                            .from = "QQ1AB",
                                            .date = "261207",
                                            .subject = "Re: sked on sunday",
                                            .type = 'P',
                                            .size = "642"}}));
  WriteFile(dir / "MSG_PRIV.NUM", Counter(2, 1, 1));
  WriteFile(dir / "EXCLUDE.LST", Headers({{.status = 4,
                                           .number = "14506",
                                           .to = "SAT",
                                           .route = "WW",
                                           .from = "QQ9ZZ",
                                           .date = "261211",
                                           .subject = "Satellite pass times",
                                           .size = "1024"}}));
  WriteFile(dir / "EXCLUDE.NUM", Counter(14506, 0, 0));
  // The directory has to exist before the stub is written into it. A failed ASSERT returns from
  // this helper only, so the calling test would go on with an incomplete fixture.
  ASSERT_EQ(platform::MakeDir(dir / "MSG_PRIV"), 0);
  WriteFile(dir / "MSG_PRIV/2", Stub(14503));
  // The last two arguments are the message number and the record number in the named list. All
  // three marks agree with the lists above: 14502 is record 2 of QQ0BBS.LST, 14506 is record 1 of
  // EXCLUDE.LST, and 14503 is record 1 of MSG_PRIV.LST by way of its stub.
  WriteFile(dir / "RXMSG.TPK", Mark("QQ0BBS", "QQ0BBS", 14502, 2) +
                                   Mark("QQ0BBS", "MSG_PRIV", 14503, 1) +
                                   Mark("QQ0BBS", "EXCLUDE", 14506, 1));
}

// The part of the output before QQ0BBS.LST, shared by the two tests that compare the whole text.
// They change only QQ0BBS.* and RXMSG.TPK, so this part stays the same. A change to the EXCLUDE or
// MSG_PRIV fixtures has to be repeated here.
const char kListsView[] =
    "\n"
    "EXCLUDE.LST: 1 header\n"
    "    Rec  St  Header\n"
    "      1   4  14506  B   1024 SAT   @WW     QQ9ZZ  261211 Satellite pass "
    "times\n"
    "\n"
    "EXCLUDE.NUM: LastNumber 14506  Value2 0  Value3 0\n"
    "\n"
    "MSG_PRIV.LST: 1 header\n"
    "    Rec  St  Header\n"
    "      1   4  2      P    642 QQ0ST @QQ0BBS QQ1AB  261207 Re: sked on "
    "sunday\n"
    "\n"
    "MSG_PRIV.NUM: LastNumber 2  Value2 1  Value3 1\n"
    "\n";

const char kMarksHeading[] =
    "    Rec  St  BBS       List        Msg#  Rec#  Header\n";
// 14502 appears twice on purpose: first as the number stored in the mark, then as the number in
// the header found at record 2.
const char kMark1[] =
    "      1   0  QQ0BBS    QQ0BBS     14502     2  14502  B   5230 SAT   "
    "@WW     QQ2CD  261204 QQ-OSCAR 9 transponder times\n";
// Here the two numbers differ, 14503 in the mark and 2 in the header, and no warning line is
// expected, since the stub MSG_PRIV/2 holds 14503.
const char kMark2[] =
    "      2   0  QQ0BBS    MSG_PRIV   14503     1  2      P    642 QQ0ST "
    "@QQ0BBS QQ1AB  261207 Re: sked on sunday\n";
const char kMark3[] =
    "      3   0  QQ0BBS    EXCLUDE    14506     1  14506  B   1024 SAT   "
    "@WW     QQ9ZZ  261211 Satellite pass times\n";
// Begins with the blank line that closes the marks, so it can be appended directly after the last
// mark or its warning.
const char kStubs[] =
    "\n"
    "MSG_PRIV/: 1 stub\n"
    "  2        holds 14503\n";

TEST(ViewerTpkDumpTest, ShowsAConvertedDirectory) {
  TempDir dir;
  WriteConvertedDirectory(dir);
  RunResult run = RunTpkDump({dir.path()}, dir.path());
  // Exit code 0 goes with a directory where each mark finds its header; the damaged fixtures below
  // expect 2.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            "TPK list files in " + dir.path() + "/\n" + kListsView +
                "QQ0BBS.LST: 3 headers\n"
                "    Rec  St  Header\n"
                "      1   0  14501  B   1873 ALL   @WW     QQ1AB  261203 2m "
                "band plan update\n"
                "      2   4  14502  B   5230 SAT   @WW     QQ2CD  261204 "
                "QQ-OSCAR 9 transponder times\n"
                "      3   0  14505  B   3318 DX    @WW     QQ7DX  261209 "
                "DX-NEWS week 50\n"
                "\n"
                "QQ0BBS.NUM: LastNumber 14506  Value2 0  Value3 0\n"
                "\n"
                "RXMSG.TPK: 3 marks\n" +
                kMarksHeading + kMark1 + kMark2 + kMark3 + kStubs);
}

TEST(ViewerTpkDumpTest, FlagsADanglingMark) {
  TempDir dir;
  WriteConvertedDirectory(dir);
  // A mark left behind after its header went away, and one that points at
  // another message's header.
  WriteFile(dir / "RXMSG.TPK", testing_support::ReadFile(dir / "RXMSG.TPK") +
                                   Mark("QQ0BBS", "QQ0BBS", 14507, 4) +
                                   Mark("QQ0BBS", "QQ0BBS", 14505, 1));
  RunResult run = RunTpkDump({dir.path()}, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  // Mark 4 asks for record 4 of a list with 3 headers, so its line ends after the record number.
  // Mark 5 asks for record 1, which exists but holds 14501, while 14505 is in record 3; the header
  // found is shown and the mismatch reported below it. The first operand is a std::string because
  // two character arrays cannot be joined with +.
  std::string marks =
      std::string("RXMSG.TPK: 5 marks\n") + kMarksHeading + kMark1 + kMark2 +
      kMark3 +
      "      4   0  QQ0BBS    QQ0BBS     14507     4\n"
      "             *** points at no header: QQ0BBS.LST has 3 headers\n"
      "      5   0  QQ0BBS    QQ0BBS     14505     1  14501  B   1873 ALL   "
      "@WW     QQ1AB  261203 2m band plan update\n"
      "             *** the header holds message 14501, not 14505\n";
  // A search is enough, as the first test covers the text before the marks. Joining kStubs to the
  // marks also checks that nothing is printed between them.
  EXPECT_NE(run.out.find(marks + kStubs), std::string::npos) << run.out;
}

TEST(ViewerTpkDumpTest, ReportsATruncatedListAndCounter) {
  TempDir dir;
  WriteConvertedDirectory(dir);
  // Cut in the middle of the third header, and inside LastNumber.
  std::string list = testing_support::ReadFile(dir / "QQ0BBS.LST");
  // Leaves 201 bytes: two whole headers of 80 and 41 bytes of the third.
  WriteFile(dir / "QQ0BBS.LST", list.substr(0, 2 * 80 + 41));
  WriteFile(dir / "QQ0BBS.NUM", Counter(14506, 0, 0).substr(0, 3));
  // Replaces the three fixture marks with one at record 3, the header just cut. The partial record
  // does not count as a header, so the mark is expected to dangle with "has 2 headers".
  WriteFile(dir / "RXMSG.TPK", Mark("QQ0BBS", "QQ0BBS", 14505, 3));
  RunResult run = RunTpkDump({dir.path()}, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  // The whole text is compared to show that damage in one file does not end the listing: the
  // counter, the marks and the stubs still follow the cut list.
  EXPECT_EQ(run.out,
            "TPK list files in " + dir.path() + "/\n" + kListsView +
                "QQ0BBS.LST: 2 headers\n"
                "    Rec  St  Header\n"
                "      1   0  14501  B   1873 ALL   @WW     QQ1AB  261203 2m "
                "band plan update\n"
                "      2   4  14502  B   5230 SAT   @WW     QQ2CD  261204 "
                "QQ-OSCAR 9 transponder times\n"
                "  *** partial record at the end: 41 bytes (a header has 80)\n"
                "\n"
                "QQ0BBS.NUM: *** partial record: 3 bytes (a counter record "
                "has 12)\n"
                "\n"
                "RXMSG.TPK: 1 mark\n" +
                kMarksHeading +
                "      1   0  QQ0BBS    QQ0BBS     14505     3\n"
                "             *** points at no header: QQ0BBS.LST has 2 "
                "headers\n" +
                kStubs);
}

TEST(ViewerTpkDumpTest, UsageAndCommandLineErrors) {
  RunResult help = RunTpkDump({"/?"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: TPKDUMP [<directory>]\n"), std::string::npos)
      << help.out;
  // The other spellings are compared with the output of /?, so the help text can change without
  // touching these checks.
  EXPECT_EQ(RunTpkDump({"/h"}).out, help.out);
  for (const char* other : {"--help", "-h"}) {
    RunResult r = RunTpkDump({other});
    EXPECT_EQ(r.exit_code, 0) << other;
    EXPECT_EQ(r.out, help.out) << other;
  }
  RunResult version = RunTpkDump({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // An exact match, so this line has to change together with the program's version.
  EXPECT_EQ(version.out, "TPKDUMP V1.11\n");

  TempDir dir;
  RunResult missing = RunTpkDump({dir / "nowhere"}, dir.path());
  // Exit code 1 is expected when the arguments cannot be used, 2 when a directory was read but
  // something in it is wrong or there is nothing to list.
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out,
            "*** Error: Directory not found (" + dir / "nowhere" + ").\n");

  // A directory given the DOS way, with backslashes.
  ASSERT_EQ(platform::MakeDir(dir / "LISTS"), 0);
  // The trailing backslash must not lead to a doubled separator: the heading is expected to end in
  // a single "/LISTS/".
  RunResult dos = RunTpkDump({dir.path() + "\\LISTS\\"}, dir.path());
  EXPECT_EQ(dos.out, "TPK list files in " + dir.path() +
                         "/LISTS/\n\n*** No TPK list files in this "
                         "directory.\n");
  EXPECT_EQ(dos.exit_code, 2);

  // The same directory given twice still counts as two arguments.
  RunResult two = RunTpkDump({dir.path(), dir.path()}, dir.path());
  EXPECT_EQ(two.exit_code, 1);
  // rfind with position 0 can match only at the start, so this checks that the error comes first;
  // the usage text follows it.
  EXPECT_EQ(two.out.rfind("*** Error: Only one directory can be shown.\n", 0),
            0u)
      << two.out;
  EXPECT_NE(two.out.find("Usage: TPKDUMP"), std::string::npos);
}

}  // namespace
