// Bad input for the converter, run as the built program: capture files and
// configuration files holding binary data, NUL bytes, very long lines,
// every line-end style, Ctrl-Z, huge and negative numbers, bytes outside
// ASCII, nothing at all, or a directory where a file is expected; and bad
// command lines. Each case states the message and exit code a user sees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fault_support.h"
#include "tests/temp_dir.h"

namespace {

using fault::RunResult;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Sets no ListFormat and no filters; tests append such settings after the last line end.
const std::string kGoodConfig =
    "MyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
    "ListFile = \"CAPTURE.TXT\"\r\nListDir = \"LISTS\"\r\n";

// Returns the line without a line end, so that each case can choose CR, LF, CRLF or none.
std::string Line(int n, const std::string& subject = "Subject") {
  return fault::ListLine(n, "ALL", "QQ1AB", subject);
}

class ConverterBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program looks for MAILCONV.CFG beside itself, as the test for the missing file shows, so
    // a copy in the temporary folder finds only what a test has put there.
    exe_ = fault::CopyProgram(MAILCONV_PATH, tmp_.path());
    std::filesystem::create_directory(tmp_ / "LISTS");
  }
  // Runs with the configuration text named by /C and the capture text.
  RunResult Run(const std::string& config, const std::string& capture,
                std::vector<std::string> args = {}) {
    WriteFile(tmp_ / "BAD.CFG", config);
    WriteFile(tmp_ / "CAPTURE.TXT", capture);
    // Goes in front of the switches under test. The bare file name is enough because the program
    // runs with the temporary folder as its working folder.
    args.insert(args.begin(), "/CBAD.CFG");
    fault::RunOptions opts;
    opts.cwd = tmp_.path();
    // Keeps a run that gets stuck on odd input from holding up the tests.
    opts.timeout_seconds = 20;
    return fault::RunProgram(exe_, args, opts);
  }
  // The list is named after the BBS call and holds one header of 80 bytes for each mail filed.
  std::string List() { return ReadFile(tmp_ / "LISTS/QQ0BBS.LST"); }

  TempDir tmp_;
  std::string exe_;
};

// ---- Capture files: never an error; what is a list line is filed.

struct CaptureCase {
  // Becomes the last part of the test's name, so it has to be letters and digits and differ from
  // the other cases.
  const char* name;
  // A std::string, since some captures hold NUL bytes, which would end a C string.
  std::string capture;
  // Null where the counts are not worked out beforehand; the check of the totals is then left out.
  const char* totals;  // the totals line
  // Message numbers in the order of their headers in the list.
  std::vector<int> filed;
};

// Shown in failure messages.
void PrintTo(const CaptureCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Binary() {
  std::string s;
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the same bytes come out on each run. The top byte
    // is used because the low bits of such a generator repeat after a few steps.
    x = x * 1103515245 + 12345;
    char c = static_cast<char>(x >> 24);
    s += c == '\x1a' ? '\0' : c;  // Ctrl-Z would end the file (own case)
  }
  return s;
}

const CaptureCase kCaptures[] = {
    {"Binary", Binary() + "\r" + Line(7) + "\r\n", nullptr, {7}},
    {"NulInNumberColumn",
     std::string("51\0    P   ", 11) + Line(52).substr(11) + "\r\n" + Line(53) +
         "\r\n",
     "Lines read: 2  New mails: 1  AutoFwd: 0  Excluded: 0  Private: 0",
     {53}},
    {"NulInSubject",
     Line(60, std::string("a\0b", 3)) + "\r\n",
     "Lines read: 1  New mails: 1  AutoFwd: 0  Excluded: 0  Private: 0",
     {60}},
    {"VeryLongLine",
     Line(70) + std::string(10000, 'x') + "\r\n" + Line(71) + "\r\n",
     "Lines read: 2  New mails: 2  AutoFwd: 0  Excluded: 0  Private: 0",
     {70, 71}},
    {"LongLineWithoutListLine",
     std::string(100000, 'y') + "\r\n" + Line(72),
     "Lines read: 2  New mails: 1  AutoFwd: 0  Excluded: 0  Private: 0",
     {72}},
    {"EveryLineEnd",
     Line(81) + "\r" + Line(82) + "\n" + Line(83) + "\r\n" + Line(84) + "\n\r" +
         Line(85),
     "Lines read: 6  New mails: 5  AutoFwd: 0  Excluded: 0  Private: 0",
     {81, 82, 83, 84, 85}},
    {"CtrlZEndsTheFile",
     Line(91) + "\r\n" + Line(92) + "\x1a" + Line(93) + "\r\n",
     "Lines read: 2  New mails: 2  AutoFwd: 0  Excluded: 0  Private: 0",
     {91, 92}},
    {"SignedAndHexNumbers",
     fault::ListLine(-5, "ALL", "QQ1AB", "negative") + "\r\n" +
         "+12    P     100 ALL    QQ0BBS QQ1AB  0426      plus\r\n" +
         "$1F    P     100 ALL    QQ0BBS QQ1AB  0426      hex\r\n" +
         "$1G    P     100 ALL    QQ0BBS QQ1AB  0426      bad hex\r\n" +
         Line(100) + "\r\n",
     "Lines read: 5  New mails: 3  AutoFwd: 0  Excluded: 0  Private: 0",
     {12, 31, 100}},
    {"SizeAndDateNoNumbers",
     "101    P     abc ALL    QQ0BBS QQ1AB  0426      bad size\r\n"
     "102    P     100 ALL    QQ0BBS QQ1AB  04x6      bad date\r\n" +
         Line(103) + "\r\n",
     "Lines read: 3  New mails: 1  AutoFwd: 0  Excluded: 0  Private: 0",
     {103}},
    {"NonAscii",
     Line(110, "\x84\x94\x86 \xff\x80 text") + "\r\n",
     "Lines read: 1  New mails: 1  AutoFwd: 0  Excluded: 0  Private: 0",
     {110}},
    {"Empty",
     "",
     "Lines read: 0  New mails: 0  AutoFwd: 0  Excluded: 0  Private: 0",
     {}},
    {"OnlyLineEnds",
     "\r\n\r\n\n\r\r",
     "Lines read: 5  New mails: 0  AutoFwd: 0  Excluded: 0  Private: 0",
     {}},
};

class ConverterBadCapture : public ConverterBadInput,
                            public ::testing::WithParamInterface<CaptureCase> {
};

TEST_P(ConverterBadCapture, FilesWhatIsAListLine) {
  const CaptureCase& c = GetParam();
  RunResult r = Run(kGoodConfig, c.capture);
  EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
  if (c.totals) {
    // The line end belongs to the search, so the last count has to be exactly 0.
    EXPECT_NE(r.out.find(std::string(c.totals) + "\n"), std::string::npos)
        << fault::Describe(r);
  }
  std::vector<int> filed = fault::HeaderNumbers(tmp_ / "LISTS/QQ0BBS.LST");
  EXPECT_EQ(filed, c.filed);
  // A remainder would mean a header that was cut short or stray bytes between headers, which the
  // numbers alone might not show.
  EXPECT_EQ(List().size() % 80, 0u);
}

INSTANTIATE_TEST_SUITE_P(Captures, ConverterBadCapture,
                         ::testing::ValuesIn(kCaptures), [](const auto& info) {
                           // Names each test after its case instead of its index.
                           return std::string(info.param.name);
                         });

// Numbers at the edges of the 32-bit range, in a layout with a wide
// number column.
TEST_F(ConverterBadInput, HugeAndNegativeMessageNumbers) {
  // The longest numbers here have 11 characters and fit the 12 N columns whole, so their value
  // decides and not the width of the column.
  const std::string config =
      kGoodConfig + "ListFormat = \"NNNNNNNNNNNN IIIII SSSSSSSSSS\"\r\n";
  std::string capture;
  for (const char* n : {"5", "-3", "2147483648", "99999999999", "-2147483649",
                        "2147483647", "6"}) {
    char line[64];
    // At most 12 + 1 + 5 + 1 + 7 + 2 = 28 characters and the closing NUL, well within the 64.
    std::snprintf(line, sizeof line, "%-12s %5d subject\r\n", n, 100);
    capture += line;
  }
  RunResult r = Run(config, capture);
  EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
  // Five lines are not filed: -3, the three numbers outside the 32-bit range, and the final 6,
  // which is lower than the 2147483647 before it. The blank after the 2 keeps a count such as 20
  // from matching.
  EXPECT_NE(r.out.find("Lines read: 7  New mails: 2 "), std::string::npos)
      << fault::Describe(r);
  // The Number field keeps the first 7 characters of the column.
  EXPECT_EQ(fault::HeaderNumbers(tmp_ / "LISTS/QQ0BBS.LST"),
            (std::vector<int>{5, 2147483}));
  // The counter file keeps the number in full: 2147483647 is 0x7FFFFFFF, stored lowest byte first,
  // although the header shows only 2147483.
  std::string counter = ReadFile(tmp_ / "LISTS/QQ0BBS.NUM");
  EXPECT_EQ(counter.substr(0, 4), std::string("\xff\xff\xff\x7f"));
}

// The bytes of a line with NUL and code page 437 letters reach the header
// as they stood; subject patterns see the letters upper-cased.
TEST_F(ConverterBadInput, NonAsciiSubjectIsKeptAndMatched) {
  // "räksmörgås" in code page 437 against the pattern in upper case.
  const std::string subject = "r\x84ksm\x94rg\x86s";
  // The pattern has the capitals 8E, 99 and 8F (hex) where the subject has the small letters 84,
  // 94 and 86, so it matches only if upper-casing covers code page 437 as well.
  RunResult r = Run(kGoodConfig + "RXSubject = (\"*R\x8eKSM\x99RG\x8fS*\")\r\n",
                    Line(5, subject) + "\r\n");
  EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
  std::string list = List();
  // One mail gives one header; the assertion also guards the fixed offsets read next.
  ASSERT_EQ(list.size(), 80u);
  // The subject starts at offset 45 and must still have its small letters: upper-casing serves the
  // comparison and does not change what is filed.
  EXPECT_EQ(list.substr(45, subject.size()), subject);
  EXPECT_EQ(list[0], 4) << "not marked for autoforward";
}

TEST_F(ConverterBadInput, CaptureFileIsADirectoryOrMissing) {
  // Does not go through Run, which would also write a CAPTURE.TXT that can be read.
  WriteFile(tmp_ / "BAD.CFG", kGoodConfig);
  std::filesystem::create_directory(tmp_ / "DIR.TXT");
  fault::RunOptions opts;
  opts.cwd = tmp_.path();
  for (const char* name : {"DIR.TXT", "MISSING.TXT"}) {
    SCOPED_TRACE(name);
    // /L takes precedence over the ListFile setting, so the message must carry the name given here
    // and not CAPTURE.TXT.
    RunResult r =
        fault::RunProgram(exe_, {"/CBAD.CFG", std::string("/L") + name}, opts);
    EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
    EXPECT_NE(r.out.find(std::string("*** Error reading ") + name + "\a\n"),
              std::string::npos)
        << fault::Describe(r);
  }
}

// A bad letter in the column layout ends the run at the first line long
// enough to reach it; shorter lines never show it.
TEST_F(ConverterBadInput, BadListFormatLetter) {
  // The small n is the 25th character of the layout. The capital N at its start is a valid letter,
  // so the case of a letter matters.
  const std::string config =
      kGoodConfig + "ListFormat = \"NNNNNN P   IIIII TTTTTT n\"\r\n";
  // The first line has 5 characters and passes; the second reaches column 25 and ends the run.
  RunResult r = Run(config, "short\r\n" + Line(1) + "\r\n");
  EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
  EXPECT_NE(r.out.find("*** Error: Bad listformat-string (n).\a\n"),
            std::string::npos)
      << fault::Describe(r);
  // With lines of 5 and 10 characters the same layout goes through to the end.
  RunResult short_lines = Run(config, "short\r\nlines only\r\n");
  EXPECT_EQ(short_lines.exit_code, 0) << fault::Describe(short_lines);
}

// ---- Configuration files: the reader's message after "*** Error: ", with
// the bell; exit code 1.

struct ConfigCase {
  const char* name;
  std::string config;
  std::string message;  // after "*** Error: ", before the bell
};

// Shown in failure messages.
void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << c.name;
}

const ConfigCase kConfigs[] = {
    {"Binary", std::string("\x01\x02\xfe\xff= \"x\"\r\n"),
     "Illegal keyword at line 1 in BAD.CFG: \x01\x02\xfe\xff"},
    {"NulInKeyword", std::string("My\0Call = \"QQ0ST\"\r\n", 19),
     std::string("Illegal keyword at line 1 in BAD.CFG: MY\0CALL", 45)},
    {"TextLongerThanTheLine", "MyCall = \"" + std::string(300, 'A') + "\"\r\n",
     "Text exceeds line at line 1 in BAD.CFG"},
    {"MixedLineEndsCountLines",
     "MyCall = \"A\"\rBBSCall = \"B\"\nListDir = \"L\"\r\nSilent = x\r\n",
     "Only digits expected at line 4 in BAD.CFG"},
    {"CtrlZInsideAnAssignment", "MyCall = \x1a\"A\"\r\n",
     "Unexpected end of file"},
    {"NumberTooLarge", "Silent = 256\r\n",
     "Value out of range at line 1 in BAD.CFG"},
    {"NegativeNumber", "Silent = -1\r\n",
     "Value out of range at line 1 in BAD.CFG"},
    {"HugeNumber", "Silent = 99999999999999999999\r\n",
     "Value out of range at line 1 in BAD.CFG"},
    {"HugeHexNumber", "Silent = 0x100\r\n",
     "Value out of range at line 1 in BAD.CFG"},
    {"BadHexDigit", "Silent = 0x1G\r\n", "Bad hex digit at line 1 in BAD.CFG"},
    {"DecimalPoint", "Silent = 1,5\r\n",
     "Only digits expected at line 1 in BAD.CFG"},
    {"NonAsciiKeyword", "MyC\x86ll = \"A\"\r\n",
     "Illegal keyword at line 1 in BAD.CFG: MYC\x86LL"},
    {"BadYesNo", "SaveExcludes = ON\r\n",
     "Yes, No, True or False expected at line 1 in BAD.CFG"},
    {"TooManyElements",
     [] {
       std::string s = "Receive = (";
       for (int i = 0; i < 51; ++i)
         s += (i ? ",\r\n  \">A" : "\">A") + std::to_string(i) + "\"";
       return s + ")\r\n";
     }(),
     "Too many elements in array at line 51 in BAD.CFG. (Max 50 allowed)"},
    {"TextTooLong", "Receive = (\"" + std::string(21, 'R') + "\")\r\n",
     "Too many characters in text at line 1 in BAD.CFG. (Max 20 allowed)"},
    {"NoEquals", "MyCall\r\n\"A\"\r\n", "'=' expected at line 2 in BAD.CFG"},
    {"KeywordRunsIntoValue", "MyCall \"A\"\r\n",
     "Illegal keyword at line 1 in BAD.CFG: MYCALL\"A\""},
    {"NoQuote", "MyCall = A\r\n", "'\"' expected at line 1 in BAD.CFG"},
    {"NoOpeningParenthesis", "Receive = \">A\"\r\n",
     "'(' expected at line 1 in BAD.CFG"},
    {"NoComma", "Receive = (\">A\" \">B\")\r\n",
     "',' or ')' expected at line 1 in BAD.CFG"},
    {"EndsAfterEquals", "MyCall =\r\n# nothing follows\r\n",
     "Unexpected end of file"},
};

class ConverterBadConfig : public ConverterBadInput,
                           public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConverterBadConfig, ReaderMessageAndExitCode1) {
  const ConfigCase& c = GetParam();
  // The capture holds a good line, so a run that carried on after the error would leave a list
  // file; the last check relies on that.
  RunResult r = Run(c.config, Line(1) + "\r\n");
  EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
  // The bell has to follow the message directly, so extra text at its end would fail the test.
  EXPECT_NE(r.out.find("*** Error: " + c.message + "\a\n"), std::string::npos)
      << fault::Describe(r);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "LISTS/QQ0BBS.LST"))
      << "the run went on";
}

INSTANTIATE_TEST_SUITE_P(Configs, ConverterBadConfig,
                         ::testing::ValuesIn(kConfigs), [](const auto& info) {
                           return std::string(info.param.name);
                         });

// Odd but readable configuration files: the run goes on.
TEST_F(ConverterBadInput, ReadableOddConfigurationFiles) {
  // The text after Ctrl-Z holds a quote that is never closed and would be an error if it were
  // read. The length 20 carries the NUL between the quotes.
  const struct {
    const char* name;
    std::string config;
  } cases[] = {
      {"CR only",
       "MyCall = \"QQ0ST\"\rBBSCall = \"QQ0BBS\"\rListFile = "
       "\"CAPTURE.TXT\"\rListDir = \"LISTS\"\r"},
      {"LF only",
       "MyCall = \"QQ0ST\"\nBBSCall = \"QQ0BBS\"\nListFile = "
       "\"CAPTURE.TXT\"\nListDir = \"LISTS\"\n"},
      {"text after Ctrl-Z", kGoodConfig + "\x1a" + "garbage = \"\r\n"},
      {"NUL inside quotes",
       kGoodConfig + std::string("ExclSubj = (\"A\0B\")\r\n", 20)},
      {"no line end at the end", kGoodConfig + "Silent = 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Message 1 has to be new in each case, and the counter file that the case before left in
    // LISTS would make it an old number.
    std::filesystem::remove_all(tmp_ / "LISTS");
    std::filesystem::create_directory(tmp_ / "LISTS");
    std::filesystem::remove(tmp_ / "MAILCONV.BIN");
    RunResult r = Run(c.config, Line(1) + "\r\n");
    EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
    EXPECT_EQ(fault::HeaderNumbers(tmp_ / "LISTS/QQ0BBS.LST"),
              std::vector<int>{1});
  }
}

TEST_F(ConverterBadInput, ConfigurationFileMissingEmptyOrADirectory) {
  fault::RunOptions opts;
  opts.cwd = tmp_.path();
  // No file beside the program.
  RunResult missing = fault::RunProgram(exe_, {}, opts);
  EXPECT_EQ(missing.exit_code, 1);
  // Without /C the program looks beside itself, so the message gives the full path in the
  // temporary folder.
  EXPECT_NE(missing.out.find("*** Error: Configurationfile not found (" +
                             tmp_.path() + "/MAILCONV.CFG).\a\n"),
            std::string::npos)
      << fault::Describe(missing);
  // A directory of that name cannot be read.
  std::filesystem::create_directory(tmp_ / "MAILCONV.CFG");
  // The name exists now, so the failure moves from finding the file to reading it, and the message
  // changes with it.
  RunResult dir = fault::RunProgram(exe_, {}, opts);
  EXPECT_EQ(dir.exit_code, 1);
  EXPECT_NE(dir.out.find("*** Error: Read / write error\a\n"),
            std::string::npos)
      << fault::Describe(dir);
  // An empty file beside the program: no DefaultConfig, so the help.
  std::filesystem::remove(tmp_ / "MAILCONV.CFG");
  // The same empty file is used for two runs: found by default it leads to the help, while named
  // with /C it counts as the configuration and its missing settings are reported.
  WriteFile(tmp_ / "MAILCONV.CFG", "");
  RunResult empty = fault::RunProgram(exe_, {}, opts);
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_NE(empty.out.find("/? or /H     - This helptext."), std::string::npos)
      << fault::Describe(empty);
  // The empty file named with /C: the required settings are missing.
  RunResult named = fault::RunProgram(exe_, {"/CMAILCONV.CFG"}, opts);
  EXPECT_EQ(named.exit_code, 1);
  // One search text for three messages: the check goes on after the first missing setting and
  // reports them in this order.
  EXPECT_NE(named.out.find("*** Error: Name of the capture-file ?\n\n"
                           "*** Error: Target directory ?\n\n"
                           "*** Error: BBS-call ?\n"),
            std::string::npos)
      << fault::Describe(named);
}

// A configuration file that opens but cannot be read: the process's own
// memory file, whose first read fails with EIO.
TEST_F(ConverterBadInput, ConfigurationFileReadFails) {
  // The file exists only where the system offers a Linux-style /proc, so the test is skipped
  // elsewhere.
  if (!std::filesystem::exists("/proc/self/mem"))
    GTEST_SKIP() << "no /proc/self/mem here";
  // The link is followed when the converter opens it, so self means the converter's process and
  // not the test's.
  std::filesystem::create_symlink("/proc/self/mem", tmp_ / "MEM.CFG");
  fault::RunOptions opts;
  opts.cwd = tmp_.path();
  RunResult r = fault::RunProgram(exe_, {"/CMEM.CFG"}, opts);
  EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
  EXPECT_NE(r.out.find("*** Error: Read / write error\a\n"), std::string::npos)
      << fault::Describe(r);
}

// ---- Command lines.

TEST_F(ConverterBadInput, BadCommandLines) {
  const struct {
    std::vector<std::string> args;
    const char* message;
    // Whether the help text is printed as well; /C without a name is the one case here where it is
    // not.
    bool help;
  } cases[] = {
      {{"/S300"}, "*** Error: Expected a number after /S (0-255)\a\n", true},
      {{"/S-1"}, "*** Error: Expected a number after /S (0-255)\a\n", true},
      {{"/S99999999999"},
       "*** Error: Expected a number after /S (0-255)\a\n",
       true},
      {{"/Z"}, "*** Error: Illegal switch (Z)\a\n", true},
      {{"/L"}, "*** Error: Parameter expected (L)\a\n", true},
      {{"/C"}, "*** Error: Parameter expected (C)\a\n", false},
      {{"/\x86"}, "*** Error: Illegal switch (\x86)\a\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fault::Describe(RunResult{}) + c.args[0]);
    WriteFile(tmp_ / "BAD.CFG", kGoodConfig);
    // The capture is good, so exit code 1 has to come from the command line and not from the
    // input.
    WriteFile(tmp_ / "CAPTURE.TXT", Line(1) + "\r\n");
    std::vector<std::string> args = c.args;
    // The bare /C runs alone, because /CBAD.CFG in front of it would already name a configuration.
    if (std::string(c.args[0]) != "/C") args.insert(args.begin(), "/CBAD.CFG");
    fault::RunOptions opts;
    opts.cwd = tmp_.path();
    RunResult r = fault::RunProgram(exe_, args, opts);
    EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << fault::Describe(r);
    // Works both ways: the help has to appear where it is expected and stay away where it is not.
    EXPECT_EQ(r.out.find("This helptext.") != std::string::npos, c.help)
        << fault::Describe(r);
  }
}

// Every argument reaches the switches in full, however long the command
// line, and an argument holding blanks stays one parameter.
TEST_F(ConverterBadInput, LongAndBlankHoldingArgumentsKeepEverySwitch) {
  // Names neither capture, target folder nor BBS call, so the run can succeed only if /L, /T and
  // /B arrive whole.
  const std::string config = "MyCall = \"QQ0ST\"\r\n";
  // The loop adds 26 characters a round and stops after eight, at 8 + 8 * 26 = 216.
  std::string deep = "captures";
  while (deep.size() < 200) deep += "/a_rather_long_folder_name";
  std::filesystem::create_directories(tmp_ / deep);
  const std::string long_capture = tmp_ / (deep + "/CAPTURE.TXT");
  // Makes sure the path is really long, whatever the temporary folder is called; a short one would
  // prove nothing about long arguments.
  ASSERT_GT(long_capture.size(), 210u);
  std::filesystem::create_directories(tmp_ / "with blank");
  const std::string blank_capture = tmp_ / "with blank/CAP TURE.TXT";
  const struct {
    const char* name;
    std::string capture;
  } cases[] = {{"long path", long_capture}, {"blanks", blank_capture}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter file from the first case would make messages 7 and 8 old numbers in the second.
    std::filesystem::remove_all(tmp_ / "LISTS");
    std::filesystem::create_directory(tmp_ / "LISTS");
    std::filesystem::remove(tmp_ / "MAILCONV.BIN");
    WriteFile(c.capture, Line(7) + "\r\n" + Line(8) + "\r\n");
    // CAPTURE.TXT is written empty, so the two mails can come only from the file that /L names.
    RunResult r = Run(config, "",
                      {"/L" + c.capture, "/T" + (tmp_ / "LISTS/"), "/BQQ0BBS"});
    EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
    // The path has to be echoed whole with the line end right behind it, which shows that neither
    // its length nor its blanks cut it short.
    EXPECT_NE(r.out.find("Sourcefile       : " + c.capture + "\n"),
              std::string::npos)
        << fault::Describe(r);
    EXPECT_NE(r.out.find("New mails: 2"), std::string::npos)
        << fault::Describe(r);
    // Two mails, each with a header of 80 bytes.
    EXPECT_EQ(List().size(), 160u);
  }

  // A parameter longer than its maximum is refused, not cut.
  std::filesystem::remove_all(tmp_ / "LISTS");
  std::filesystem::create_directory(tmp_ / "LISTS");
  // The configuration already holds a usable BBS call. The run must still stop and not fall back
  // on it, which the missing list file shows.
  RunResult r =
      Run(kGoodConfig, Line(1) + "\r\n", {"/B" + std::string(300, 'Q')});
  EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
  EXPECT_NE(r.out.find("*** Error: Parameter-string too long. Max 255 (B)\a\n"),
            std::string::npos)
      << fault::Describe(r);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "LISTS/QQ0BBS.LST"));
}

}  // namespace
