// MAILCONV end to end: the help, every error a user can provoke, and bad
// input, each with its exact output and exit code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/converter_harness.h"

namespace converter_test {
namespace {

// Each test starts a run in a temporary program directory of its own, breaks or varies one thing,
// and compares the output text, the exit code and sometimes the files left behind. Most tests
// begin with a directory set up for a good run and then spoil it; the larger ones walk a table of
// cases whose expected text holds placeholders such as ${D}, replaced once the directory's real
// name is known. How much of the banner and the Converting lines comes before an error shows how
// far the run got, so the prefix in an expected text is part of the check.
const char kConfig[] =
    "DefaultConfig = YES\r\n"
    "MyCall   = \"QQ0ME\"\r\n"
    "BBSCall  = \"QQ0BBS\"\r\n"
    "ListFile = \"CAP.TXT\"\r\n"
    "ListDir  = \"LISTS\"\r\n";

// The canonical name has symbolic links resolved and no slash at its end, so one is added and
// callers can append a file name directly. The directory must exist, because canonical throws
// otherwise.
std::string Full(const ProgramDir& dir) {
  return std::filesystem::canonical(dir.path()).string() + "/";
}

// What a run with kConfig prints up to the point where it opens the capture. The source is named
// as the settings give it, the destination by its full path. Runs at quiet level 2 print none of
// this.
std::string Converting(const ProgramDir& dir) {
  return std::string(kBanner) + "Converting...\n" +
         "Sourcefile       : CAP.TXT\n" + "Destinationfile  : " + Full(dir) +
         "LISTS/QQ0BBS.LST\n";
}

// m101 and m102 go to the BBS list. m103 is addressed to QQ0ME, the MyCall of kConfig, so it
// counts as private and its header is not expected in QQ0BBS.LST. The numbers rise by one, so the
// BBS counter stands at 103 after all three are read.
const Msg m101{101, "B", 1873, "ALL", "WW", "QQ1AB", "0103", "2m band plan"};
const Msg m102{102, "B", 500, "SAT", "WW", "QQ2CD", "0104", "Sat pass times"};
const Msg m103{103, "P", 64, "QQ0ME", "QQ0BBS", "QQ1AB", "0105", "Re: sked"};

// A directory ready for a good run.
void Prepare(const ProgramDir& dir, const std::string& extra_config = "") {
  dir.Write("MAILCONV.CFG", std::string(kConfig) + extra_config);
  dir.MakeDir("LISTS");
  dir.Write("CAP.TXT", Lines({m101.Line(), m102.Line(), m103.Line()}));
}

TEST(ConverterHelpTest, HelpWhateverElseIsGiven) {
  // The sets pair the help switch with things that could hide it: /S3, which silences other
  // messages, the unknown switch /Z, which alone would give an error line first, and a letter
  // stuck to the switch itself, as in /?V.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {"/?"}, {"/H"}, {"/h"}, {"/S3", "/?"}, {"/Z", "/?"}, {"/?V"}}) {
    ProgramDir dir;  // no configuration file at all
    Result r = dir.Run(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.out, kHelp) << args[0];
    // Help is given before the run touches the disk. A run that gets as far as checking its
    // settings has already made this file, as MissingSettingsAreAllReported shows.
    EXPECT_FALSE(dir.Exists("MAILCONV.BIN"));
  }
}

// The habits of other programs' command lines, as the only argument.
TEST(ConverterHelpTest, HelpAndVersionTheOtherWay) {
  for (const char* arg : {"--help", "-h"}) {
    ProgramDir dir;  // no configuration file at all
    Result r = dir.Run({arg});
    EXPECT_EQ(r.exit_code, 1) << arg;
    EXPECT_EQ(r.out, kHelp) << arg;
    EXPECT_FALSE(dir.Exists("MAILCONV.BIN"));
  }
  ProgramDir dir;
  // Asking for the version succeeds with 0, while help ends with 1 even when it was asked for.
  Result r = dir.Run({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "MAILCONV V1.11\n");
  EXPECT_FALSE(dir.Exists("MAILCONV.BIN"));
  // Beside other arguments they are words like any other: the switch
  // rules are unchanged.
  Prepare(dir);
  // With a second argument the version text must not appear: the run converts the capture as
  // usual, and /S2 leaves nothing on standard output. It needs the directory prepared just before,
  // which is why the check for a missing state file comes earlier.
  r = dir.Run({"--version", "/S2"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

TEST(ConverterHelpTest, DefaultFileMustSayItMayBeUsed) {
  ProgramDir dir;
  Prepare(dir);
  // Takes the place of the file from Prepare, with the same settings less MyCall's padding and the
  // DefaultConfig line. That missing line is thus what makes the next run refuse the file, with
  // the help alone and no banner.
  dir.Write("MAILCONV.CFG",
            "MyCall = \"QQ0ME\"\r\nBBSCall = \"QQ0BBS\"\r\n"
            "ListFile = \"CAP.TXT\"\r\nListDir = \"LISTS\"\r\n");
  Result r = dir.Run({});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kHelp);
  // Named with /C the same file is accepted.
  r = dir.Run({"/CMAILCONV.CFG"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // So is DefaultConfig = NO in a named file.
  dir.Write("x.cfg", std::string(kConfig) + "DefaultConfig = NO\r\n");
  // x.cfg holds both the YES from kConfig and the NO added after it. The name after /C already
  // contains a dot, so it is used as it stands.
  r = dir.Run({"/Cx.cfg"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

TEST(ConverterErrorsTest, SettingsErrors) {
  struct Case {
    const char* name;
    std::string config;  // MAILCONV.CFG; empty: none
    std::vector<std::string> args;
    std::string out;  // ${CFG} stands for the full name of MAILCONV.CFG
    // Standard error; ${D} stands for the full name of the directory.
    std::string err = "";
  } cases[] = {
      {"no configuration file",
       "",
       {},
       "*** Error: Configurationfile not found (${CFG}).\a\n",
       "    looked for ${CFG}: no such file\n"},
      {"named file missing",
       kConfig,
       {"/Cnone"},
       "*** Error: Configurationfile not found (none.CFG).\a\n",
       "    looked for ${D}none.CFG: no such file\n"},
      {"named file with a dot missing",
       kConfig,
       {"/Cnone.txt"},
       "*** Error: Configurationfile not found (none.txt).\a\n",
       "    looked for ${D}none.txt: no such file\n"},
      {"named file in a folder that is missing",
       kConfig,
       {"/Cconf/mc.cfg"},
       "*** Error: Configurationfile not found (conf/mc.cfg).\a\n",
       "    looked for ${D}conf/mc.cfg: no such folder ${D}conf/\n"},
      {"named file missing, silent",
       kConfig,
       {"/Cnone", "/S3"},
       "*** Error: Configurationfile not found (none.CFG).\a\n",
       "    looked for ${D}none.CFG: no such file\n"},
      {"/C without a name",
       kConfig,
       {"/C"},
       "*** Error: Parameter expected (C)\a\n"},
      {"unknown switch",
       kConfig,
       {"/Z"},
       std::string("*** Error: Illegal switch (Z)\a\n") + kHelp},
      {"unknown switch after /S3", kConfig, {"/S3", "/Z"}, ""},
      {"unknown switch before /S3",
       kConfig,
       {"/Z", "/S3"},
       std::string("*** Error: Illegal switch (Z)\a\n") + kHelp},
      {"bad quiet level",
       kConfig,
       {"/S300"},
       std::string("*** Error: Expected a number after /S (0-255)\a\n") +
           kHelp},
      {"/L without a name",
       kConfig,
       {"/L"},
       std::string("*** Error: Parameter expected (L)\a\n") + kHelp},
      {"bad keyword",
       std::string(kConfig) + "Bogus=1\r\n",
       {},
       "*** Error: Illegal keyword at line 6 in ${CFG}: BOGUS\a\n"},
      {"bad keyword, silent file",
       std::string("Silent = 3\r\n") + kConfig + "Bogus=1\r\n",
       {},
       ""},
      {"/S3 does not silence the file",
       std::string(kConfig) + "Bogus=1\r\n",
       {"/S3"},
       "*** Error: Illegal keyword at line 6 in ${CFG}: BOGUS\a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, with neither capture nor LISTS folder: these errors must
    // stop the run before it looks for either, or a different message would come out.
    ProgramDir dir;
    // An empty text means that no file is written at all, which is not the same as writing an
    // empty one.
    if (!c.config.empty()) dir.Write("MAILCONV.CFG", c.config);
    Result r = dir.Run(c.args);
    // Takes its text by value, so the table entry stays as it is and one lambda serves both output
    // streams. The counts passed to replace are the lengths of the placeholders, 6 for ${CFG} and
    // 4 for ${D}; a renamed placeholder needs its count changed too.
    auto put = [&](std::string text) {
      for (size_t at; (at = text.find("${CFG}")) != std::string::npos;) {
        text.replace(at, 6, Full(dir) + "MAILCONV.CFG");
      }
      for (size_t at; (at = text.find("${D}")) != std::string::npos;) {
        text.replace(at, 4, Full(dir));
      }
      return text;
    };
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, put(c.out));
    // Cases that give no err text expect standard error to be empty, so a stray diagnostic fails
    // them as well.
    EXPECT_EQ(r.err, put(c.err));
  }
}

// Each case supplies one more setting, and just that setting's message drops out, the rest keeping
// their order. MyCall is set in none of them and no message asks for it. The folder L in the last
// case does not exist either, yet only the missing BBS call is reported: the settings are checked
// for being there before the folder is looked at.
TEST(ConverterErrorsTest, MissingSettingsAreAllReported) {
  struct Case {
    std::string config;
    std::string messages;
  } cases[] = {
      {"DefaultConfig = YES\r\n",
       "*** Error: Name of the capture-file ?\n\n"
       "*** Error: Target directory ?\n\n"
       "*** Error: BBS-call ?\n\n"},
      {"DefaultConfig = YES\r\nListDir = \"LISTS\"\r\n",
       "*** Error: Name of the capture-file ?\n\n"
       "*** Error: BBS-call ?\n\n"},
      {"DefaultConfig = YES\r\nListDir = \"L\"\r\nListFile = \"C\"\r\n",
       "*** Error: BBS-call ?\n\n"},
  };
  for (const Case& c : cases) {
    ProgramDir dir;
    dir.Write("MAILCONV.CFG", c.config);
    Result r = dir.Run({});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, kBanner + c.messages + kHelp);
    // The state file is made before the settings are checked.
    EXPECT_EQ(dir.Read("MAILCONV.BIN"), std::string(85, '\0'));
    // These runs share the directory with the first one, so they start with the state file it
    // left. Level 2 drops the banner but keeps the messages; level 3 drops the messages too and
    // leaves the help.
    r = dir.Run({"/S2"});
    EXPECT_EQ(r.out, c.messages + kHelp);
    r = dir.Run({"/S3"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, kHelp);
  }
}

// The expected prefix tells when a fault is noticed. ${BANNER} alone means before the Converting
// lines, as with a missing LISTS folder or a short state file; ${CONV} means after them, as with a
// missing capture. A short EXCLUDE.NUM shows up last, after the summary with its three new mails.
TEST(ConverterErrorsTest, FileErrors) {
  struct Case {
    const char* name;
    // Runs after Prepare, so it only has to undo or add the one thing its case is about.
    std::function<void(const ProgramDir&)> setup;
    std::vector<std::string> args;
    // ${D} stands for the full name of the program's directory.
    std::string out;
    // Standard error: what was looked for and what is wrong with it.
    std::string err = "";
  } cases[] = {
      {"configuration file is a directory",
       [](const ProgramDir& d) { d.MakeDir("conf.cfg"); },
       {"/Cconf.cfg"},
       "*** Error: Read / write error\a\n",
       "    looked for ${D}conf.cfg: not a regular file (a folder)\n"},
      {"capture file missing",
       [](const ProgramDir& d) { std::filesystem::remove(d / "CAP.TXT"); },
       {},
       "${CONV}*** Error reading CAP.TXT\a\n",
       "    looked for ${D}CAP.TXT: no such file\n"},
      {"capture file is a directory",
       [](const ProgramDir& d) {
         // The file has to go first, since a folder cannot be made under a name that a file holds.
         std::filesystem::remove(d / "CAP.TXT");
         d.MakeDir("CAP.TXT");
       },
       {},
       "${CONV}*** Error reading CAP.TXT\a\n",
       "    looked for ${D}CAP.TXT: not a regular file (a folder)\n"},
      {"target directory missing",
       [](const ProgramDir& d) { std::filesystem::remove(d / "LISTS"); },
       {},
       "${BANNER}*** Error reading ${D}LISTS/QQ0BBS.LST\a\n",
       "    looked for ${D}LISTS/QQ0BBS.LST: no such folder ${D}LISTS/\n"},
      {"target directory is a file",
       [](const ProgramDir& d) {
         // remove deletes a folder only when it is empty. LISTS still is, because no run has taken
         // place yet.
         std::filesystem::remove(d / "LISTS");
         d.Write("LISTS", "x");
       },
       {},
       "${BANNER}*** Error reading ${D}LISTS/QQ0BBS.LST\a\n",
       "    looked for ${D}LISTS/QQ0BBS.LST: ${D}LISTS is not a folder\n"},
      {"BBS list is a directory",
       [](const ProgramDir& d) { d.MakeDir("LISTS/QQ0BBS.LST"); },
       {},
       "${BANNER}*** Error reading ${D}LISTS/QQ0BBS.LST\a\n",
       "    looked for ${D}LISTS/QQ0BBS.LST: not a regular file (a folder)\n"},
      {"RXMSG.TPK is a directory",
       [](const ProgramDir& d) { d.MakeDir("LISTS/RXMSG.TPK"); },
       {},
       "${BANNER}*** Error accessing ${D}LISTS/RXMSG.TPK\a\n",
       "    looked for ${D}LISTS/RXMSG.TPK: not a regular file (a folder)\n"},
      {"MSG_PRIV.NUM shorter than a record",
       [](const ProgramDir& d) { d.Write("LISTS/MSG_PRIV.NUM", "12345"); },
       {},
       "${BANNER}*** Error accessing ${D}LISTS/MSG_PRIV.NUM\a\n",
       "    looked for ${D}LISTS/MSG_PRIV.NUM: holds less than one record\n"},
      {"MSG_PRIV.LST is a directory",
       [](const ProgramDir& d) { d.MakeDir("LISTS/MSG_PRIV.LST"); },
       {},
       "${BANNER}*** Error reading ${D}LISTS/MSG_PRIV.LST\a\n",
       "    looked for ${D}LISTS/MSG_PRIV.LST: not a regular file (a "
       "folder)\n"},
      {"EXCLUDE.LST is a directory",
       [](const ProgramDir& d) { d.MakeDir("LISTS/EXCLUDE.LST"); },
       {},
       "${BANNER}*** Error reading ${D}LISTS/EXCLUDE.LST\a\n",
       "    looked for ${D}LISTS/EXCLUDE.LST: not a regular file (a folder)\n"},
      {"BBS counter shorter than a record",
       [](const ProgramDir& d) { d.Write("LISTS/QQ0BBS.NUM", ""); },
       {},
       "${CONV}*** Error accessing ${D}LISTS/QQ0BBS.NUM\a\n",
       "    looked for ${D}LISTS/QQ0BBS.NUM: holds less than one record\n"},
      {"EXCLUDE.NUM shorter than a record",
       [](const ProgramDir& d) { d.Write("LISTS/EXCLUDE.NUM", "1234567"); },
       {},
       "${CONV}\nLines read: 3  New mails: 3  AutoFwd: 0  Excluded: 0  "
       "Private: 1\n*** Error accessing ${D}LISTS/EXCLUDE.NUM\a\n",
       "    looked for ${D}LISTS/EXCLUDE.NUM: holds less than one record\n"},
      {"state file shorter than a record",
       [](const ProgramDir& d) { d.Write("MAILCONV.BIN", "short"); },
       {},
       "${BANNER}*** Error reading ${D}MAILCONV.BIN\a\n",
       "    looked for ${D}MAILCONV.BIN: holds less than one record\n"},
      {"state file is a directory",
       [](const ProgramDir& d) { d.MakeDir("MAILCONV.BIN"); },
       {},
       "${BANNER}*** Error reading ${D}MAILCONV.BIN\a\n",
       "    looked for ${D}MAILCONV.BIN: not a regular file (a folder)\n"},
      {"stub directory is a file",
       [](const ProgramDir& d) { d.Write("LISTS/MSG_PRIV", ""); },
       {},
       "${CONV}\n*** Error writing ${D}LISTS/MSG_PRIV/2\a\n",
       "    looked for ${D}LISTS/MSG_PRIV/2: ${D}LISTS/MSG_PRIV is not a "
       "folder\n"},
      {"bad list format letter",
       [](const ProgramDir& d) {
         // The whole file is written again with one line more. The expected text has the
         // Converting lines before the error, so the letter x is not refused while the settings
         // are read but only later, in the conversion.
         d.Write("MAILCONV.CFG",
                 std::string(kConfig) + "ListFormat = \"NNNNNN  IIIII x\"\r\n");
       },
       {},
       "${CONV}\n*** Error: Bad listformat-string (x).\a\n"},
      {"errors at quiet level 2",
       [](const ProgramDir& d) { std::filesystem::remove(d / "CAP.TXT"); },
       {"/S2"},
       "*** Error reading CAP.TXT\a\n",
       "    looked for ${D}CAP.TXT: no such file\n"},
      {"errors silent at quiet level 3",
       [](const ProgramDir& d) { std::filesystem::remove(d / "CAP.TXT"); },
       {"/S3"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDir dir;
    Prepare(dir);
    c.setup(dir);
    Result r = dir.Run(c.args);
    std::string want = c.out;
    // Works on want by reference, so the same lambda fills in the standard error text once want
    // has been given that. The loop ends because no value put in contains its own key.
    auto put = [&](const std::string& key, const std::string& value) {
      for (size_t at; (at = want.find(key)) != std::string::npos;) {
        want.replace(at, key.size(), value);
      }
    };
    put("${CONV}", Converting(dir));
    put("${BANNER}", kBanner);
    put("${D}", Full(dir));
    // Holds for the silent case too: at level 3 the exit code is the only sign that the run
    // failed.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, want);
    // Only ${D} is replaced this time, as the standard error texts use neither of the other two
    // placeholders.
    want = c.err;
    put("${D}", Full(dir));
    EXPECT_EQ(r.err, want);
  }
}

TEST(ConverterErrorsTest, UnwritableTargetDirectory) {
  // A user such as root can write to a folder whatever its mode says, and the run would then
  // succeed.
  if (!testing_support::PermissionsBind()) {
    GTEST_SKIP() << "folder permissions do not bind this user";
  }
  ProgramDir dir;
  Prepare(dir);
  // Replaces the mode, leaving the owner read and search but not write. The list file does not
  // exist yet, so the run would have to create it, and that needs write permission on the folder.
  // The message on standard output still speaks of reading.
  std::filesystem::permissions(
      dir / "LISTS",
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  Result r = dir.Run({"/S2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "*** Error reading " + Full(dir) + "LISTS/QQ0BBS.LST\a\n");
  EXPECT_EQ(r.err, "    looked for " + Full(dir) +
                       "LISTS/QQ0BBS.LST: permission denied\n");
}

// Settings that are DOS paths: standard output names the files the DOS
// way, as before; standard error says which host path was looked for,
// found through the drive map and the folders as they are cased.
TEST(ConverterErrorsTest, DosPathsThatLeadNowhere) {
  // ListDir ends in a backslash here, and the expected names have just one between folder and
  // file, so the run must not add a second.
  const std::string dos_config =
      "DefaultConfig = YES\r\nMyCall = \"QQ0ME\"\r\nBBSCall = \"QQ0BBS\"\r\n"
      "ListFile = \"C:\\TPK\\CAPTURE\\MAIL.BBS\"\r\n"
      "ListDir = \"C:\\TPK\\LISTS\\\"\r\n";
  // Converting cannot serve here, since it has the host names of kConfig built in. With these
  // settings both files are named in DOS form on standard output.
  const std::string converting =
      std::string(kBanner) + "Converting...\n" +
      "Sourcefile       : C:\\TPK\\CAPTURE\\MAIL.BBS\n" +
      "Destinationfile  : C:\\TPK\\LISTS\\QQ0BBS.LST\n";
  struct Case {
    const char* name;
    // Made in lower case while the settings are in upper case, so the lookup has to ignore case.
    // Parts that exist show up in err as the host spells them, missing ones as the setting does:
    // with tpk/capture there, the name looked for is tpk/capture/MAIL.BBS; without it,
    // tpk/CAPTURE/MAIL.BBS.
    std::vector<std::string> folders;  // made under the drive's folder
    bool capture;                      // tpk/capture/mail.bbs written
    std::string out;
    std::string err;  // ${C} stands for the drive's folder, with "/"
  } cases[] = {
      {"no list folder",
       {"tpk/capture"},
       true,
       std::string(kBanner) +
           "*** Error reading C:\\TPK\\LISTS\\QQ0BBS.LST\a\n",
       "    looked for ${C}tpk/LISTS/QQ0BBS.LST: no such folder "
       "${C}tpk/LISTS/\n"},
      {"no capture folder",
       {"tpk/lists"},
       false,
       converting + "*** Error reading C:\\TPK\\CAPTURE\\MAIL.BBS\a\n",
       "    looked for ${C}tpk/CAPTURE/MAIL.BBS: no such folder "
       "${C}tpk/CAPTURE/\n"},
      {"no capture",
       {"tpk/lists", "tpk/capture"},
       false,
       converting + "*** Error reading C:\\TPK\\CAPTURE\\MAIL.BBS\a\n",
       "    looked for ${C}tpk/capture/MAIL.BBS: no such file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDir dir;
    // The folder c need not exist at this point: only the program directory is made canonical and
    // c/ is added as plain text. MakeDir creates it below, along with the folders inside it.
    const std::string drive = Full(dir) + "c/";
    // The value reads C=, then the host folder that stands for the root of drive C, with its
    // closing slash.
    dir.SetEnvironment({"MAILCONV_DRIVES=C=" + drive});
    dir.Write("MAILCONV.CFG", dos_config);
    for (const std::string& f : c.folders) dir.MakeDir("c/" + f);
    if (c.capture) {
      dir.Write("c/tpk/capture/mail.bbs", Lines({m101.Line()}));
    }
    Result r = dir.Run({});
    std::string err = c.err;
    for (size_t at; (at = err.find("${C}")) != std::string::npos;) {
      err.replace(at, 4, drive);
    }
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, err);
  }
}

TEST(ConverterErrorsTest, StandardOutputThatCannotBeWrittenIsFatal) {
  ProgramDir dir;
  Prepare(dir);
  dir.SetStdoutBrokenPipe(true);
  Result r = dir.Run({});
  // Where exit codes can carry an errno value the code must be EPIPE exactly; elsewhere it is
  // enough that the run does not report success.
  if (testing_support::ErrnoExitCodes()) {
    EXPECT_EQ(r.exit_code, EPIPE);
  } else {
    EXPECT_NE(r.exit_code, 0);
  }
  EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
}

TEST(ConverterErrorsTest, DiskCheckCanBeTurnedOff) {
  ProgramDir dir;
  Prepare(dir);
  Result r = dir.Run({"/D"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // 103 is the number of the last mail in the capture, so the run with /D went through to the end
  // and stored its counter.
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.NUM"), Counter(103, 0, 0));
}

// Capture files no BBS would send.
TEST(ConverterBadInputTest, CaptureFiles) {
  std::string garbage;
  // A fixed seed makes the same 65536 bytes on each run, so a failure can be repeated. The
  // unsigned product wraps at 32 bits by definition, and bits 16 to 23 give the byte: the first
  // step yields 3554416254, whose byte there is 220.
  uint32_t seed = 12345;
  for (int i = 0; i < 65536; ++i) {
    seed = seed * 1103515245u + 12345u;
    garbage += static_cast<char>((seed >> 16) & 0xFF);
  }
  const std::string l1 = m101.Line(), l2 = m102.Line(), l3 = m103.Line();
  // CR, LF and CR LF each end one line, so "\r\n\r\n\n\r" counts as four. Ctrl-Z ends the text, so
  // of three mails only the first is read. Lines of NULs or of 10,000 characters are counted but
  // file nothing and do not disturb the mails after them. The NUL case gives its length, 5,
  // because a string built from the bare literal would stop at the first NUL.
  struct Case {
    const char* name;
    std::string capture;
    int lines;  // lines read
    int filed;  // new mails (the first ones of m101, m102, m103)
  } cases[] = {
      {"CR only", l1 + "\r" + l2 + "\r" + l3 + "\r", 3, 3},
      {"LF only", l1 + "\n" + l2 + "\n" + l3 + "\n", 3, 3},
      {"mixed line ends", l1 + "\r\n" + l2 + "\n" + l3 + "\r", 3, 3},
      {"no line end at the end", l1 + "\r\n" + l2 + "\r\n" + l3, 3, 3},
      {"Ctrl-Z in the middle", l1 + "\r\n\x1a" + l2 + "\r\n" + l3, 1, 1},
      {"NUL bytes",
       std::string("\0\0\0\r\n", 5) + l1 + "\r\n" + std::string(300, '\0') +
           "\r\n" + l2 + "\r\n" + l3,
       5, 3},
      {"a line of 10,000 characters",
       l1 + "\r\n" + std::string(10000, 'x') + "\r\n" + l2 + "\r\n" + l3, 4, 3},
      {"empty lines only", "\r\n\r\n\n\r", 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDir dir;
    Prepare(dir);
    dir.Write("CAP.TXT", c.capture);
    Result r = dir.Run({});
    EXPECT_EQ(r.exit_code, 0);
    // m103 is the only private mail and the last of the three, so it is counted just when all
    // three are filed.
    int priv = c.filed >= 3 ? 1 : 0;
    EXPECT_EQ(r.out, Converting(dir) +
                         "\nLines read: " + std::to_string(c.lines) +
                         "  New mails: " + std::to_string(c.filed) +
                         "  AutoFwd: 0  Excluded: 0  Private: " +
                         std::to_string(priv) + "\n");
    std::string want;
    // There is no branch for a third mail: m103 is private and its header is not expected in this
    // list.
    if (c.filed >= 1) want += m101.Header();
    if (c.filed >= 2) want += m102.Header();
    EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"), want);
  }
  // Garbage ends cleanly whatever it holds.
  ProgramDir dir;
  Prepare(dir);
  dir.Write("CAP.TXT", garbage);
  // With /V the warnings are printed as well, and they depend on the random bytes. So only the
  // presence of the summary, the exit code and an empty standard error are checked.
  Result r = dir.Run({"/V"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\nLines read: "), std::string::npos);
  EXPECT_EQ(r.err, "");
}

// Radio text with control bytes: the warnings show them as ^ and a
// letter (TAB and bytes from 128 up as they are), so that nothing that
// came over the air reaches the terminal as a control sequence; the list
// gets the bytes as they came.
TEST(ConverterBadInputTest, ControlBytesInWarningsAreShownVisibly) {
  ProgramDir dir;
  Prepare(dir);
  const Msg m104{104, "B", 1, "ALL", "WW", "QQ1AB", "0103", "bad size"};
  const Msg m105{105, "B", 1, "ALL", "WW", "QQ1AB", "0103", "bad date"};
  const Msg m106{106,  "B",     1,      "ALL",
                 "WW", "QQ1AB", "0103", "\x1b[31mred\x1b[0m \x86\x84\x94\x01"};
  std::string bad_size = m104.Line();
  // ESC, [, 2, J and 1 are five bytes in place of five, so the columns to the right stay where
  // they were and only the size is bad.
  bad_size.replace(11, 5, "\x1b[2J1");
  std::string bad_date = m105.Line();
  // The length 4 is needed because the second byte is NUL, which would otherwise end the string.
  // Again four bytes replace four, this time in the date column.
  bad_date.replace(38, 4, std::string("\x7f\x00\t\x84", 4));
  dir.Write("CAP.TXT", Lines({"\x1b]0;x\x07 title", "\x84\x94\x01\x1f\x1b",
                              bad_size, bad_date, m106.Line()}));
  Result r = dir.Run({"/V"});
  EXPECT_EQ(r.exit_code, 0);
  // The warning shows the date with two year digits in front. They are taken from a header built
  // for the same date, so the test holds no fixed year.
  const std::string yy = m105.Header().substr(38, 2);
  // The letter after ^ is the byte with bit 64 flipped: 1 becomes ^A, 7 ^G, 27 ^[, 0 ^@ and 127
  // ^?. The first two lines of the capture are no mails, so their opening bytes are taken for a
  // message number. Of the five lines only m106 is filed.
  EXPECT_EQ(r.out,
            Converting(dir) + "\n" +
                Pad79("*** Warning: Illegal messagenumber: ^[]0;x^G") + "\n" +
                Pad79("*** Warning: Illegal messagenumber: \x84\x94^A^_^[") +
                "\n" +
                Pad79("*** Warning: Illegal messagesize:   ^[[2J1 (Msg: 104)") +
                "\n" +
                Pad79("*** Warning: Illegal dateformat: " + yy +
                      "^?^@\t\x84  (Msg: 105)") +
                "\nLines read: 5  New mails: 1  AutoFwd: 0  Excluded: 0  "
                "Private: 0\n");
  EXPECT_EQ(r.err, "");
  // The title of m106 has escape sequences and high bytes, and the list must hold them unchanged.
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"), m106.Header());
}

TEST(ConverterBadInputTest, NumberColumns) {
  ProgramDir dir;
  // Twelve columns for the number leave room for ten digits and for blanks on either side.
  Prepare(dir, "ListFormat = \"NNNNNNNNNNNN IIII\"\r\n");
  dir.Write("CAP.TXT", Lines({"4294967296      1",  // beyond 32 bits
                              "  +17           1",  // sign
                              "$20             1",  // hex: 32
                              "-5              1",  // negative: no mail
                              "1 2             1",  // blank inside
                              "-               1",  // sign alone
                              "2147483647      1",  // the largest
                              "2147483648      1"}));
  Result r = dir.Run({"/V"});
  EXPECT_EQ(r.exit_code, 0);
  // The eight lines split into three mails (17, 32 and 2147483647), four warnings and the -5,
  // which is dropped without a warning. Each warning shows the full twelve characters of the
  // column, trailing blanks included.
  EXPECT_EQ(
      r.out,
      Converting(dir) + "\n" +
          Pad79("*** Warning: Illegal messagenumber: 4294967296  ") + "\n" +
          Pad79("*** Warning: Illegal messagenumber: 1 2         ") + "\n" +
          Pad79("*** Warning: Illegal messagenumber: -           ") + "\n" +
          Pad79("*** Warning: Illegal messagenumber: 2147483648  ") +
          "\nLines read: 8  New mails: 3  AutoFwd: 0  Excluded: 0  "
          "Private: 0\n");
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.NUM"), Counter(2147483647, 0, 0));
  std::string lst = dir.Read("LISTS/QQ0BBS.LST");
  // Three mails of 80 bytes each. This has to be an ASSERT, because substr throws when it starts
  // beyond the end of a list that is too short.
  ASSERT_EQ(lst.size(), 240u);
  // The records start at 0, 80 and 160, and the number is read from the second byte of each. It is
  // the text of the column cut to seven characters, not the value: $20 stays $20, and 2147483647
  // becomes 2147483.
  EXPECT_EQ(lst.substr(1, 7), "  +17  ");
  EXPECT_EQ(lst.substr(81, 7), "$20    ");
  EXPECT_EQ(lst.substr(161, 7), "2147483");
}

TEST(ConverterBadInputTest, PartialRecordsAreCutToWholeOnes) {
  ProgramDir dir;
  Prepare(dir, "Receive = (\">SAT\")\r\n");
  const Msg old{100, "B", 1, "ALL", "WW", "QQ1AB", "0101", "old"};
  // One whole record with a tail of 14 bytes. If the tail were kept, the records added after it
  // would all be out of step by that much.
  dir.Write("LISTS/QQ0BBS.LST", old.Header() + "partial record");
  dir.Write("LISTS/RXMSG.TPK", Mark("QQ0BBS", "QQ0BBS", 1, 1) + "part");
  Result r = dir.Run({});
  EXPECT_EQ(r.exit_code, 0);
  // The tail is gone and the old record kept. m102, addressed to SAT, is the one that the Receive
  // setting picks, so its header is expected with 4 in place of the default.
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"),
            old.Header() + m101.Header() + m102.Header(4));
  // 102 is marked as record 3 of its list, after the old mail and m101; counting the tail as a
  // record would have made it 4. 103 is record 1 because the private list was empty. m101 matches
  // neither rule and gets no mark.
  EXPECT_EQ(dir.Read("LISTS/RXMSG.TPK"),
            Mark("QQ0BBS", "QQ0BBS", 1, 1) + Mark("QQ0BBS", "QQ0BBS", 102, 3) +
                Mark("QQ0BBS", "MSG_PRIV", 103, 1));
}

}  // namespace
}  // namespace converter_test
