/*
 * Runs PatchConfigTpk and PatchTpkDir on small files and compares the patched file, the backup,
 * the console text and, for CONFIG.TPK, settings.ConPath with exact values. The fixture supplies
 * settings, file helpers and the captured console, while injected faults make single file
 * operations fail. In tests that share one fixture across several steps, faults and console text
 * are cleared in between, since both outlast a call. CONFIG.TPK is changed only when
 * settings.UpdateConfigTpk is set, and its new EXCLUDE line depends on the BBS line found on the
 * way; TPK.DIR needs no such setting and gets two fixed entries at its end.
 */
#include "installer/tpk_patch.h"

#include "installer/test_support.h"

namespace installer {
namespace {

using TpkPatchTest = InstallerTest;

// The entry constants carry no line end, so it is added here. The patch ends the lines it writes
// with CR LF, whatever the old file used.
const std::string kCapstampLine = std::string(kCapstampEntry) + "\r\n";
const std::string kGetlistLine = std::string(kGetlistEntry) + "\r\n";

// One input file with the result expected from it. The rows differ in where the EXCLUDE line
// stands, how words are separated and which line ends occur.
struct ConfigCase {
  const char* name;
  // Matched against the second word of a BR line without regard to case, but written out as given:
  // qq0ab finds "BR QQ0AB C ...", yet appears in lower case in an appended EXCLUDE line.
  const char* call;
  std::string before;
  std::string after;
  // The text after the C word of the BBS line, kept exactly, trailing tab included. Empty when no
  // such line was found; the EXCLUDE line then takes BBSCall, or NOCALL if that is empty too.
  const char* con_path;
};

// The place of the EXCLUDE line decides what happens to it. After the BBS line the connect path is
// already known and the line is rewritten where it stands; before it the line is dropped, and one
// with the path found later is added at the end.
TEST_F(TpkPatchTest, ConfigTpkUpdateCases) {
  const ConfigCase cases[] = {
      {"exclude line after the BBS line is replaced in place", "qq0ab",
       "X 1\r\nBR QQ0AB C QQ0AB-1 QQ0CD\r\nbr exclude c OLD\r\nY 2\r\n",
       "X 1\r\nBR QQ0AB C QQ0AB-1 QQ0CD\r\nBR EXCLUDE C QQ0AB-1 QQ0CD\r\n"
       "Y 2\r\n",
       "QQ0AB-1 QQ0CD"},
      {"exclude line before the BBS line moves to the end", "qq0ab",
       "BR EXCLUDE C OLD\r\nBR QQ0AB C QQ0AB-1 QQ0CD\r\n",
       "BR QQ0AB C QQ0AB-1 QQ0CD\r\nBR EXCLUDE C QQ0AB-1 QQ0CD\r\n",
       "QQ0AB-1 QQ0CD"},
      {"neither line: BBSCall appended", "qq0ab", "A\r\nB\r\n",
       "A\r\nB\r\nBR EXCLUDE C qq0ab\r\n", ""},
      {"neither line, no BBSCall: NOCALL", "", "A\r\n",
       "A\r\nBR EXCLUDE C NOCALL\r\n", ""},
      {"two blanks after BR is not the BBS line", "qq0ab", "BR  QQ0AB C X\r\n",
       "BR  QQ0AB C X\r\nBR EXCLUDE C qq0ab\r\n", ""},
      {"tab delimits, rest kept as it stands", "QQ0AB",
       "br\tqq0ab\tcon\tVIA  X\t\r\n",
       "br\tqq0ab\tcon\tVIA  X\t\r\nBR EXCLUDE C VIA  X\t\r\n", "VIA  X\t"},
      {"third word not C: no connect path", "QQ0AB", "BR QQ0AB X PATH\r\n",
       "BR QQ0AB X PATH\r\nBR EXCLUDE C QQ0AB\r\n", ""},
      {"line rules: LF, CR, empty lines, no final line end", "QQ0AB",
       "a\nb\r\rBR QQ0AB C P\rlast",
       "a\r\nb\r\n\r\nBR QQ0AB C P\r\nlast\r\nBR EXCLUDE C P\r\n", "P"},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so settings and console text are set afresh for each; a connect
    // path or consent from one row must not decide the next.
    SetDefaults();
    ConsoleText().clear();
    settings.BBSCall = c.call;
    settings.UpdateConfigTpk = true;
    Write("CONFIG.TPK", c.before);
    PatchConfigTpk();
    EXPECT_EQ(Read("CONFIG.TPK"), c.after);
    // The backup must match byte for byte. The last row shows the difference: its bare LF and CR
    // stay in CONFIG.BAK, while CONFIG.TPK gets CR LF throughout and a line end after "last".
    EXPECT_EQ(Read("CONFIG.BAK"), c.before);
    EXPECT_EQ(settings.ConPath.str(), c.con_path);
  }
}

// Two EXCLUDE lines after the BBS line are both rewritten, not merged into one, and the updating
// message appears twice. An old CONFIG.BAK causes no message of its own.
TEST_F(TpkPatchTest, ConfigTpkMessages) {
  settings.BBSCall = "QQ0AB";
  settings.UpdateConfigTpk = true;
  Write("CONFIG.TPK", "BR QQ0AB C P\r\nBR EXCLUDE C 1\r\nBR EXCLUDE C 2\r\n");
  Write("CONFIG.BAK", "old backup");
  PatchConfigTpk();
  EXPECT_EQ(Console(),
            "Creating backup-file: CONFIG.BAK...\r\n"
            "Reading CONFIG.TPK...\r\n"
            "Updating CONFIG.TPK...\r\n"
            "Updating CONFIG.TPK...\r\n");
  EXPECT_EQ(Read("CONFIG.TPK"),
            "BR QQ0AB C P\r\nBR EXCLUDE C P\r\nBR EXCLUDE C P\r\n");
}

// UpdateConfigTpk is not set here, yet the file is still read because the connect path is wanted
// either way. The bare LF and the missing final line end would show up any rewriting, as that
// would turn them into CR LF.
TEST_F(TpkPatchTest, ConfigTpkOnlyReadWithoutConsent) {
  settings.BBSCall = "qq0ab";
  const std::string before = "BR QQ0AB C QQ0AB-1 QQ0CD\nBR EXCLUDE C X";
  Write("CONFIG.TPK", before);
  PatchConfigTpk();
  EXPECT_EQ(Read("CONFIG.TPK"), before);
  EXPECT_FALSE(Has("CONFIG.BAK"));
  EXPECT_EQ(settings.ConPath.str(), "QQ0AB-1 QQ0CD");
  EXPECT_EQ(Console(), "Reading CONFIG.TPK...\r\n");
}

// Without consent a missing file stays missing and nothing is printed. With consent both lines are
// made from BBSCall, and there is no backup because there was no old file to keep.
TEST_F(TpkPatchTest, ConfigTpkCreatedOnlyWithConsent) {
  settings.BBSCall = "QQ0AB";
  PatchConfigTpk();
  EXPECT_FALSE(Has("CONFIG.TPK"));
  EXPECT_EQ(Console(), "");

  settings.UpdateConfigTpk = true;
  PatchConfigTpk();
  EXPECT_EQ(Read("CONFIG.TPK"), "BR EXCLUDE C QQ0AB\r\nBR QQ0AB C QQ0AB\r\n");
  EXPECT_EQ(Console(), "Creating CONFIG.TPK...\r\n");
  EXPECT_FALSE(Has("CONFIG.BAK"));
}

TEST_F(TpkPatchTest, LongLinesAreCopiedWhole) {
  settings.BBSCall = "QQ0AB";
  settings.UpdateConfigTpk = true;
  // 404 characters, well past the 255 used for matching, so a copy made from the matched part
  // would lose the end of the line.
  std::string long_line = "REM " + std::string(400, 'x');
  Write("CONFIG.TPK", long_line + "\r\n");
  Write("TPK.DIR", long_line + "\r\n");
  PatchConfigTpk();
  PatchTpkDir();
  EXPECT_EQ(Read("CONFIG.TPK"), long_line + "\r\nBR EXCLUDE C QQ0AB\r\n");
  EXPECT_EQ(Read("TPK.DIR"), long_line + "\r\n" + kCapstampLine + kGetlistLine);
}

// Words and the connect path come from the first 255 characters of a line,
// as every text line is read; the line itself is still copied whole.
TEST_F(TpkPatchTest, LongLinesAreMatchedOnTheirFirst255Characters) {
  settings.BBSCall = "QQ0AB";
  settings.UpdateConfigTpk = true;
  // "BR QQ0AB C " is 11 characters: the connect path is what follows, up to
  // character 255.
  const std::string bbs_line = "BR QQ0AB C " + std::string(300, 'P');
  // The second word EXCLUDE stands across character 255: only "EXCLU" of it
  // counts, so this is not an EXCLUDE line and it is copied.
  const std::string late_exclude = "BR" + std::string(247, 'x') + " EXCLUDE";
  // The first word and the blank take 2 + 247 + 1 = 250 characters, which leaves characters 251 to
  // 255 for the letters EXCLU.
  Write("CONFIG.TPK", bbs_line + "\r\n" + late_exclude + "\r\n");
  PatchConfigTpk();
  // 255 - 11 = 244, so 56 of the 300 letters are not part of the path. The new EXCLUDE line gets
  // the shortened path, while the BBS line itself keeps all 300.
  EXPECT_EQ(settings.ConPath.str(), std::string(244, 'P'));
  EXPECT_EQ(Read("CONFIG.TPK"), bbs_line + "\r\n" + late_exclude + "\r\n" +
                                    "BR EXCLUDE C " + std::string(244, 'P') +
                                    "\r\n");
}

// The faults follow the order of the work: erase the old backup, make the new one, then write the
// new file. Each failure gives exit code 1, and after each one checked here CONFIG.TPK still holds
// its old text.
TEST_F(TpkPatchTest, ConfigTpkFailures) {
  settings.BBSCall = "QQ0AB";
  settings.UpdateConfigTpk = true;
  Write("CONFIG.TPK", "A\r\n");
  Write("CONFIG.BAK", "older");

  // An old backup that cannot be erased stops the patch before CONFIG.TPK is touched.
  platform::InjectFault(platform::FileOp::kErase, "CONFIG.BAK", 0, 13);
  EXPECT_EQ(ExitCodeOf(PatchConfigTpk), 1);
  EXPECT_NE(Console().find("*** Error: Could not erase CONFIG.BAK.\a\r\n"),
            std::string::npos);
  EXPECT_EQ(Read("CONFIG.TPK"), "A\r\n");

  platform::ClearFaults();
  ConsoleText().clear();
  // With the first fault cleared the old backup can be erased, so the patch now gets as far as
  // making the new one, which has its own message.
  platform::InjectFault(platform::FileOp::kRename, "CONFIG.TPK", 0, 13);
  EXPECT_EQ(ExitCodeOf(PatchConfigTpk), 1);
  EXPECT_NE(Console().find(
                "*** Error: Could not rename CONFIG.TPK to CONFIG.BAK.\a\r\n"),
            std::string::npos);
  EXPECT_EQ(Read("CONFIG.TPK"), "A\r\n");

  // A failure after the backup was made: the file and the backup hold the
  // old file, and the unfinished new one is gone.
  for (platform::FileOp op :
       {platform::FileOp::kWrite, platform::FileOp::kRead,
        platform::FileOp::kClose, platform::FileOp::kRename}) {
    platform::ClearFaults();
    ConsoleText().clear();
    Write("CONFIG.TPK", "A\r\n");
    // The rename fault names CONFIG.TPK.NEW because it is meant for the step that puts the
    // finished file in place. A fault on renaming CONFIG.TPK would stop at the backup instead, as
    // in the case above.
    platform::InjectFault(
        op, op == platform::FileOp::kRename ? "CONFIG.TPK.NEW" : "CONFIG", 0,
        5);
    EXPECT_EQ(ExitCodeOf(PatchConfigTpk), 1);
    EXPECT_NE(
        Console().find("*** Error while reading/updating CONFIG.TPK.\a\r\n"),
        std::string::npos);
    EXPECT_EQ(Read("CONFIG.BAK"), "A\r\n");
    EXPECT_EQ(Read("CONFIG.TPK"), "A\r\n");
    EXPECT_FALSE(Has("CONFIG.TPK.NEW"));
  }

  platform::ClearFaults();
  ConsoleText().clear();
  settings.UpdateConfigTpk = false;
  Write("CONFIG.TPK", "A\r\n");
  // Without consent the file is only read, but a failed open still ends with exit code 1. The
  // message is the same as for an update, and no backup is announced.
  platform::InjectFault(platform::FileOp::kOpen, "CONFIG.TPK", 0, 13);
  EXPECT_EQ(ExitCodeOf(PatchConfigTpk), 1);
  EXPECT_EQ(Console(),
            "Reading CONFIG.TPK...\r\n"
            "*** Error while reading/updating CONFIG.TPK.\a\r\n");
}

// A file that could not be written completely must not stay behind under either name; a later run
// would take a partial CONFIG.TPK for the user's own.
TEST_F(TpkPatchTest, CreateConfigTpkFailure) {
  settings.UpdateConfigTpk = true;
  platform::InjectFault(platform::FileOp::kWrite, "CONFIG.TPK", 0, 28);
  EXPECT_EQ(ExitCodeOf(PatchConfigTpk), 1);
  EXPECT_EQ(Console(),
            "Creating CONFIG.TPK...\r\n"
            "*** Error: Could not create CONFIG.TPK.\a\r\n");
  EXPECT_FALSE(Has("CONFIG.TPK"));
  EXPECT_FALSE(Has("CONFIG.TPK.NEW"));
}

// Unlike in CONFIG.TPK, case counts here, and the word must start the line. So "capstamp old" and
// "getlist old" go, while "CAPSTAMP keep" and the line starting with a tab stay. The new entries
// are added at the end, after "two" has been given its line end.
TEST_F(TpkPatchTest, TpkDirReplacesEntries) {
  const std::string before =
      "one x\r\ncapstamp old\r\nCAPSTAMP keep\r\ngetlist old\r\n\tcapstamp "
      "tab\r\ntwo";
  Write("TPK.DIR", before);
  PatchTpkDir();
  EXPECT_EQ(Read("TPK.DIR"),
            "one x\r\nCAPSTAMP keep\r\n\tcapstamp tab\r\n"
            "two\r\n" +
                kCapstampLine + kGetlistLine);
  EXPECT_EQ(Read("TPKDIR.BAK"), before);
  EXPECT_EQ(Console(),
            "Creating backup-file: TPKDIR.BAK...\r\nUpdating TPK.DIR...\r\n");

  // Twice: still one entry of each.
  PatchTpkDir();
  EXPECT_EQ(Read("TPK.DIR"),
            "one x\r\nCAPSTAMP keep\r\n\tcapstamp tab\r\n"
            "two\r\n" +
                kCapstampLine + kGetlistLine);
}

TEST_F(TpkPatchTest, TpkDirLineRules) {
  // CR, LF and an empty line each end as CR LF, and "capstamp x" is dropped. The tab keeps the
  // getlist line, which ends at the Ctrl-Z and so gets a line end before the new entries. The tail
  // keeps its bare CR and its own "capstamp".
  Write("TPK.DIR", "a\rcapstamp x\rb\n\n\tgetlist\x1a kept\rcapstamp");
  PatchTpkDir();
  EXPECT_EQ(Read("TPK.DIR"), "a\r\nb\r\n\r\n\tgetlist\r\n" + kCapstampLine +
                                 kGetlistLine + "\x1a kept\rcapstamp");
}

// The terminal program reads its files up to a Ctrl-Z: the patch works on
// that part (a BBS line after it does not count), and the bytes from the
// Ctrl-Z on follow the patched part unchanged.
TEST_F(TpkPatchTest, CtrlZInsideTheFiles) {
  const std::string before =
      "PORT 1\r\nMACRO F1 hello\x1aworld\r\nBR QQ0AB C QQ0AB-1\r\n"
      "MACRO F2 important\r\nEND\r\n";
  const std::string after_end =
      "\x1aworld\r\nBR QQ0AB C QQ0AB-1\r\nMACRO F2 important\r\nEND\r\n";
  settings.BBSCall = "QQ0AB";
  settings.UpdateConfigTpk = true;
  Write("CONFIG.TPK", before);
  PatchConfigTpk();
  // The Ctrl-Z stands in the middle of a line, so "MACRO F1 hello" is completed with CR LF before
  // the EXCLUDE line is added.
  EXPECT_EQ(Read("CONFIG.TPK"),
            "PORT 1\r\nMACRO F1 hello\r\nBR EXCLUDE C QQ0AB\r\n" + after_end);
  EXPECT_EQ(Read("CONFIG.BAK"), before);
  // The only BBS line stands after the Ctrl-Z, so no path is found and the EXCLUDE line above was
  // made from BBSCall.
  EXPECT_EQ(settings.ConPath.str(), "");

  Write("TPK.DIR", before);
  PatchTpkDir();
  const std::string patched =
      "PORT 1\r\nMACRO F1 hello\r\n" + kCapstampLine + kGetlistLine + after_end;
  EXPECT_EQ(Read("TPK.DIR"), patched);
  EXPECT_EQ(Read("TPKDIR.BAK"), before);
  // Patched again, nothing changes: the entries are found before the
  // Ctrl-Z, and what follows it stays.
  PatchTpkDir();
  EXPECT_EQ(Read("TPK.DIR"), patched);
  // The EXCLUDE line from the first patch is found and replaced, so a second one is not added.
  PatchConfigTpk();
  EXPECT_EQ(Read("CONFIG.TPK"),
            "PORT 1\r\nMACRO F1 hello\r\nBR EXCLUDE C QQ0AB\r\n" + after_end);

  // A read failure after the Ctrl-Z is a failure of the update.
  Write("TPK.DIR", "a\r\n\x1a" + std::string(10000, 't'));
  // Taking this failure for the end of the file would drop the rest of the tail without a word, so
  // it has to be reported.
  platform::InjectFault(platform::FileOp::kRead, "TPKDIR.BAK", 1, 5);
  EXPECT_EQ(ExitCodeOf(PatchTpkDir), 1);
  EXPECT_NE(Console().find("*** Error while updating TPK.DIR.\a\r\n"),
            std::string::npos);
}

TEST_F(TpkPatchTest, TpkDirCreatedSilently) {
  PatchTpkDir();
  EXPECT_EQ(Read("TPK.DIR"), kCapstampLine + kGetlistLine);
  EXPECT_EQ(Console(), "");
  // The text is spelled out once because the other checks use kCapstampLine, which is built from
  // the constant the patch shares; a change to that constant would pass them unnoticed.
  EXPECT_EQ(kCapstampLine,
            "capstamp ^7echotpk ^M^7echotpk [File captured: %DATE yy-mm-dd% "
            "%TIME%]^M\r\n");
}

// Takes the same order as the CONFIG.TPK failures: erasing the old backup, making the new one,
// then the update, which reads the old entries from the backup.
TEST_F(TpkPatchTest, TpkDirFailures) {
  Write("TPK.DIR", "a\r\nb\r\n");
  Write("TPKDIR.BAK", "older");
  platform::InjectFault(platform::FileOp::kErase, "TPKDIR.BAK", 0, 13);
  EXPECT_EQ(ExitCodeOf(PatchTpkDir), 1);
  EXPECT_NE(Console().find("*** Error: Could not erase TPKDIR.BAK.\a\r\n"),
            std::string::npos);

  platform::ClearFaults();
  ConsoleText().clear();
  platform::InjectFault(platform::FileOp::kRename, "TPK.DIR", 0, 13);
  EXPECT_EQ(ExitCodeOf(PatchTpkDir), 1);
  EXPECT_NE(Console().find(
                "*** Error: Could not rename TPK.DIR to TPKDIR.BAK.\a\r\n"),
            std::string::npos);

  // A failed read of the backup would leave the new TPK.DIR without the
  // entries after it: an error, and the backup holds the old file.
  for (platform::FileOp op :
       {platform::FileOp::kRead, platform::FileOp::kWrite}) {
    platform::ClearFaults();
    ConsoleText().clear();
    Write("TPK.DIR", "a\r\nb\r\n");
    // The read fault is set on TPKDIR.BAK because the old entries are read from there, and the
    // write fault on the file being made. Either way both names must hold the old text afterwards.
    platform::InjectFault(
        op, op == platform::FileOp::kRead ? "TPKDIR.BAK" : "TPK.DIR", 0, 5);
    EXPECT_EQ(ExitCodeOf(PatchTpkDir), 1);
    EXPECT_NE(Console().find("*** Error while updating TPK.DIR.\a\r\n"),
              std::string::npos);
    EXPECT_EQ(Read("TPKDIR.BAK"), "a\r\nb\r\n");
    EXPECT_EQ(Read("TPK.DIR"), "a\r\nb\r\n");
  }

  // The backup cannot be opened: the failure is reported and TPK.DIR keeps
  // the old file (a new one would lack its other entries).
  platform::ClearFaults();
  ConsoleText().clear();
  Write("TPK.DIR", "a\r\nb\r\n");
  platform::InjectFault(platform::FileOp::kOpen, "TPKDIR.BAK", 0, 13);
  EXPECT_EQ(ExitCodeOf(PatchTpkDir), 1);
  // Both progress lines come first, so the open that fails is the one made for the update, after
  // the backup exists.
  EXPECT_EQ(Console(),
            "Creating backup-file: TPKDIR.BAK...\r\n"
            "Updating TPK.DIR...\r\n"
            "*** Error while updating TPK.DIR.\a\r\n");
  EXPECT_EQ(Read("TPKDIR.BAK"), "a\r\nb\r\n");
  EXPECT_EQ(Read("TPK.DIR"), "a\r\nb\r\n");
  EXPECT_FALSE(Has("TPK.DIR.NEW"));
}

}  // namespace
}  // namespace installer
