/*
 * Checks template expansion through real files: a test writes T.TPL, sets some settings, runs
 * ExpandTemplate and compares OUT.CFG, its backup and the console text. The first tests cover the
 * copied text and the line breaks of lists, the later ones the backup and the failures. Failures
 * are provoked by a missing template or by injected faults, and the program's end is caught
 * through ExitCodeOf.
 */
#include "installer/template.h"

#include "installer/test_support.h"
#include "platform/io_error.h"

namespace installer {
namespace {

using TemplateTest = InstallerTest;

// One template text and the exact output expected; name only labels a failure.
struct CopyCase {
  const char* name;
  std::string tpl;
  std::string out;
};

// From the second case on OUT.CFG already exists, so the cases also run through the backup of an
// existing output.
TEST_F(TemplateTest, CopyRules) {
  settings.MyCall = "QQ0AB";
  settings.Silent = 2;
  settings.Verbose = true;
  settings.Rescan = false;
  // In the tilde case the escaped "#" starts no note, so the last placeholder is still replaced.
  // In the Ctrl-Z case the "\x1a" must not be followed by a hex digit, which C++ would read as
  // part of the escape.
  const CopyCase cases[] = {
      {"placeholder any case", "%mycall% %MyCall% %MYCALL%",
       "QQ0AB QQ0AB QQ0AB"},
      {"unknown keyword", "a %NOSUCH% b", "a %NOSUCH% b"},
      {"two percent signs", "x%%y", "x%%y"},
      {"comment copied", "# %MYCALL% ~x\r\n%MYCALL%", "# %MYCALL% ~x\r\nQQ0AB"},
      {"comment ends at CR, LF or CR LF",
       "#a\nb %MYCALL%#c\r%MYCALL%#d\r\n%MYCALL%",
       "#a\nb QQ0AB#c\rQQ0AB#d\r\nQQ0AB"},
      {"tilde escapes", "~%MYCALL~% ~~ ~# %MYCALL%", "%MYCALL% ~ # QQ0AB"},
      {"tilde at end", "ab~", "ab"},
      {"lone percent eats next", "100% sure", "100%sure"},
      {"escaped percent", "100~% sure", "100% sure"},
      {"percent at end", "50%", "50%"},
      {"letters at end", "x %ABC", "x %ABC"},
      {"bool and byte", "%VERBOSE%/%RESCAN%/%SILENT%", "Yes/No/2"},
      {"ctrl-z ends", "A%MYCALL%\x1a%MYCALL%", "AQQ0AB"},
      {"line feeds kept", "a\r\nb\nc", "a\r\nb\nc"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Write("T.TPL", c.tpl);
    ExpandTemplate("T.TPL", "OUT.CFG");
    EXPECT_EQ(Read("OUT.CFG"), c.out);
    // The in-memory form must agree with the file for each rule, the end at Ctrl-Z included.
    EXPECT_EQ(ExpandTemplateText(c.tpl), c.out) << "in memory";
  }
}

TEST_F(TemplateTest, ListsAndLineBreaking) {
  Write("T.TPL", "Receive = (%RECEIVE%)");
  ExpandTemplate("T.TPL", "OUT.CFG");
  EXPECT_EQ(Read("OUT.CFG"), "Receive = ()");

  // Setting count and elements directly is enough, because the keyword table points at the live
  // settings. Elements are counted from 1.
  settings.Receive.count = 2;
  settings.Receive.element(1) = ">QQ0AB";
  settings.Receive.element(2) = "<QQ0CD";
  ExpandTemplate("T.TPL", "OUT.CFG");
  EXPECT_EQ(Read("OUT.CFG"), "Receive = (\">QQ0AB\", \"<QQ0CD\")");

  // Ten-character elements: the first opens in column 12 and each takes 14
  // columns with ", ", so the fifth closes in column 79 and the sixth goes
  // to the next line.
  settings.Receive.count = 7;
  for (int i = 1; i <= 7; ++i) {
    settings.Receive.element(i) = ">ABCDEFGH" + std::to_string(i);
  }
  ExpandTemplate("T.TPL", "OUT.CFG");
  std::string out = Read("OUT.CFG");
  EXPECT_EQ(out,
            "Receive = (\">ABCDEFGH1\", \">ABCDEFGH2\", \">ABCDEFGH3\", "
            "\">ABCDEFGH4\", \">ABCDEFGH5\", \r\n  \">ABCDEFGH6\", "
            "\">ABCDEFGH7\")");
  size_t first_line_end = out.find("\r\n");
  // find and rfind count from 0, so position 78 is column 79, the last one a closing quote may
  // take.
  EXPECT_EQ(out.rfind('"', first_line_end), 78u);
}

// Tests both sides of the limit with one character of difference. Elements of 18 characters take
// 22 columns each with quotes and separator: they open in 12, 34 and 56, which puts "X" at 78, and
// 78 + 1 exceeds the 78 that WriteList allows.
TEST_F(TemplateTest, ListBreaksBeforeQuoteBeyondColumn79) {
  Write("T.TPL", "Exclude = (%EXCLUDE%)");
  settings.Exclude.count = 4;
  settings.Exclude.element(1) = "ABCDEFGHIJKLMNOPQR";
  settings.Exclude.element(2) = "ABCDEFGHIJKLMNOPQR";
  settings.Exclude.element(4) = "X";
  // Element 3 of 18 characters: "X" would open in column 78 and close in
  // column 80, so it goes to the next line.
  settings.Exclude.element(3) = "ABCDEFGHIJKLMNOPQR";
  ExpandTemplate("T.TPL", "OUT.CFG");
  EXPECT_NE(Read("OUT.CFG").find("\", \r\n  \"X\")"), std::string::npos)
      << Read("OUT.CFG");
  // One character less: "X" closes in column 79 and stays on the line.
  settings.Exclude.element(3) = "ABCDEFGHIJKLMNOPQ";
  ExpandTemplate("T.TPL", "OUT.CFG");
  std::string out = Read("OUT.CFG");
  EXPECT_EQ(out.find("\r\n"), std::string::npos) << out;
  // "X" opens in column 77 and closes in 79; the template's own ")" is the 80th character, as only
  // closing quotes are held to the limit.
  EXPECT_EQ(out.size(), 80u);
  EXPECT_EQ(out.substr(76), "\"X\")");
}

TEST_F(TemplateTest, BackupAndMessages) {
  Write("T.TPL", "new");
  ExpandTemplate("T.TPL", "OUT.CFG");
  // The backup is announced even though there is no earlier output; the check below shows that
  // none is made.
  EXPECT_EQ(Console(),
            "Creating backup-file: OUT.BAK...\r\n"
            "Creating OUT.CFG from T.TPL...\r\n");
  EXPECT_FALSE(Has("OUT.BAK"));

  Write("OUT.CFG", "previous");
  // An older backup must give way to the content that OUT.CFG had just before this run.
  Write("OUT.BAK", "older");
  ExpandTemplate("T.TPL", "OUT.CFG");
  EXPECT_EQ(Read("OUT.BAK"), "previous");
  EXPECT_EQ(Read("OUT.CFG"), "new");
}

TEST_F(TemplateTest, MissingTemplate) {
  Write("OUT.CFG", "previous");
  EXPECT_EQ(ExitCodeOf([] { ExpandTemplate("MAILCONV.TPL", "OUT.CFG"); }), 1);
  // Compared whole, to show that the run ends before the backup is even announced.
  EXPECT_EQ(Console(), "*** Error: Template-file missing: MAILCONV.TPL\a\r\n");
  EXPECT_EQ(Read("OUT.CFG"), "previous");
}

TEST_F(TemplateTest, EraseAndRenameFailuresKeepTheFiles) {
  Write("T.TPL", "new");
  Write("OUT.CFG", "previous");
  Write("OUT.BAK", "older");
  platform::InjectFault(platform::FileOp::kErase, "OUT.BAK", 0, 13);
  EXPECT_EQ(ExitCodeOf([] { ExpandTemplate("T.TPL", "OUT.CFG"); }), 1);
  // Searched for, not compared whole, because the line announcing the backup comes first.
  EXPECT_NE(Console().find("*** Error: Could not erase OUT.BAK.\a\r\n"),
            std::string::npos);
  EXPECT_EQ(Read("OUT.CFG"), "previous");

  ConsoleText().clear();
  // Without this the erase fault could stop the run again before it reaches the step under test.
  platform::ClearFaults();
  // The fault makes LinkOrCopyFile fail, which is reported as a failed rename. The old backup is
  // erased by then, so what counts is that OUT.CFG still has its content.
  platform::InjectFault(platform::FileOp::kRename, "OUT.CFG", 0, 13);
  EXPECT_EQ(ExitCodeOf([] { ExpandTemplate("T.TPL", "OUT.CFG"); }), 1);
  EXPECT_NE(
      Console().find("*** Error: Could not rename OUT.CFG to OUT.BAK.\a\r\n"),
      std::string::npos);
  EXPECT_EQ(Read("OUT.CFG"), "previous");
}

TEST_F(TemplateTest, FailedWriteKeepsThePreviousFile) {
  Write("T.TPL", "new");
  Write("OUT.CFG", "previous");
  platform::InjectFault(platform::FileOp::kWrite, "OUT.CFG", 0, 28);
  EXPECT_EQ(ExitCodeOf([] { ExpandTemplate("T.TPL", "OUT.CFG"); }), 1);
  EXPECT_NE(Console().find("*** Error: Could not read T.TPL\r\n"
                           "           or write OUT.CFG\r\n"),
            std::string::npos);
  // The backup is made before anything is written, so after a failed write both names hold the
  // previous content.
  EXPECT_EQ(Read("OUT.BAK"), "previous");
  EXPECT_EQ(Read("OUT.CFG"), "previous");
  // No temporary file may stay behind once the replacement is discarded.
  EXPECT_FALSE(Has("OUT.CFG.NEW"));

  // A read failure of the template ends the same way.
  ConsoleText().clear();
  platform::ClearFaults();
  // New content, so that the checks below cannot pass on files left from the first half.
  Write("OUT.CFG", "second");
  platform::InjectFault(platform::FileOp::kRead, "T.TPL", 0, 5);
  EXPECT_EQ(ExitCodeOf([] { ExpandTemplate("T.TPL", "OUT.CFG"); }), 1);
  // The template exists, so the backup is renewed before the read fails.
  EXPECT_EQ(Read("OUT.BAK"), "second");
  EXPECT_EQ(Read("OUT.CFG"), "second");
}

}  // namespace
}  // namespace installer
