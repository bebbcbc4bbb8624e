/*
 * Drives RunInstaller from start to end on a headless screen, with keystrokes queued beforehand,
 * and checks the files, console text and settings it leaves. The fixture copies the templates into
 * the test's directory and turns a wait for a missing key into an exception, so a wrong key script
 * fails instead of hanging. The last test leaves the forms out and takes settings through template
 * and reader directly.
 */
#include "installer/driver.h"

#include <filesystem>
#include <string>

#include "installer/settings_load.h"
#include "installer/template.h"
#include "installer/test_support.h"
#include "platform/dos_keys.h"
#include "platform/screen_console.h"
#include "platform/screen_headless.h"
#include "screen/win.h"

namespace installer {
namespace {

using platform::ExtKey;

// Thrown when the installer asks for a key and the queue is empty; a test can catch it to stop the
// run at a chosen form.
struct WaitingForKey {};

const std::string kDown = ExtKey(platform::kScanDown);
const std::string kLeft = ExtKey(platform::kScanLeft);
const std::string kF10 = ExtKey(platform::kScanF10);

// Window state outlives a single test, and an exception can leave a form open, so windows are
// reset both before and after each test.
class DriverTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    platform::StartHeadlessScreen();
    platform::SetHeadlessStarvedHandler(
        [](const char*) { throw WaitingForKey{}; });
    screen::ResetWindowsForTesting();
  }
  void TearDown() override {
    screen::ResetWindowsForTesting();
    platform::StopScreen();
    InstallerTest::TearDown();
  }
  void CopyData() {
    for (const char* name :
         {"MAILCONV.TPL", "PREPROC.TPL", "GETLIST.TPL", "MCV_INST.DES"}) {
      std::filesystem::copy_file(std::string(MAILCONV_DATA_DIR) + "/" + name,
                                 dir_ / name);
    }
  }
  // Pushes a pause after each group, so one group answers one form step or question.
  void Keys(std::initializer_list<std::string> groups) {
    for (const std::string& g : groups) {
      platform::HeadlessPushKeys(g);
      platform::HeadlessPushPause();
    }
  }
  std::string Screen() { return platform::ScreenTextUtf8(); }
};

TEST_F(DriverTest, EscapeEverywhereWritesOnlyConfigTpk) {
  CopyData();
  // In order: leave the first form, leave the second, yes to CONFIG.TPK, no to TPK.DIR, leave the
  // third.
  Keys({"\x1b", "\x1b", "y", "n", "\x1b"});
  EXPECT_EQ(RunInstaller(), 0);
  EXPECT_EQ(Read("CONFIG.TPK"), "BR EXCLUDE C \r\nBR  C \r\n");
  for (const char* name : {"MAILCONV.CFG", "PREPROC.CFG", "GETLIST.PRE",
                           "TPK.DIR", "CONFIG.BAK", "MAILCONV.BAK"}) {
    EXPECT_FALSE(Has(name)) << name;
  }
  EXPECT_EQ(Console(),
            "MCV_INST v1.00 - MailConv installation program\r\n\r\n"
            "Creating CONFIG.TPK...\r\n"
            "\r\nInstallation complete.\r\n"
            "If anything went wrong during the installation and you\r\n"
            "want to undo what you just did, type the following:\r\n"
            "\r\n  MCV_UNDO\r\n\r\n"
            "Check out the manual (MAILCONV.DOC) if you have not already\r\n"
            "done so. I did not write it for my benefit!\r\n");
  // The text must also have arrived on the screen itself, through the writer RunInstaller binds.
  EXPECT_NE(Screen().find("Installation complete."), std::string::npos);
}

TEST_F(DriverTest, NoConfigTpkQuestionWithoutSaveExcludes) {
  CopyData();
  Write("CONFIG.TPK", "BR QQ0AB C VIA\r\n");
  // SaveExcludes to No; the only question left is the TPK.DIR one.
  Keys({kDown, kDown, kDown, kDown});
  // A value changed on a form left with Escape still counts. If it were dropped, the CONFIG.TPK
  // question would come up and take the "n" meant for TPK.DIR.
  platform::HeadlessPushKeys(kLeft + "\x1b");
  Keys({"\x1b", "n", "\x1b"});
  EXPECT_EQ(RunInstaller(), 0);
  EXPECT_EQ(Read("CONFIG.TPK"), "BR QQ0AB C VIA\r\n");
  EXPECT_FALSE(Has("CONFIG.BAK"));
  EXPECT_FALSE(Has("TPK.DIR"));
}

TEST_F(DriverTest, BbsCallChangedOnAbortedFormIsUsedLater) {
  CopyData();
  Write("CONFIG.TPK", "BR QQ0AB C QQ0AB-1 QQ0CD\r\nBR EXCLUDE C OLD\r\n");
  // The call goes into the first form's second field, both forms are left with Escape and both
  // questions get a yes. No key is queued for the third form.
  Keys({kDown, "qq0ab", "\x1b", "\x1b", "y", "y"});
  // The third form: wait on it to see its suggestions.
  try {
    // The exception passes out through RunInstaller once the third form waits, after its
    // suggestions have been put into the settings. A normal return would mean the form was never
    // waited on.
    RunInstaller();
    ADD_FAILURE() << "the installer ended";
  } catch (const WaitingForKey&) {
  }
  // The route after C in the QQ0AB line replaces OLD in the EXCLUDE line, and the same route is
  // then suggested as ConPath.
  EXPECT_EQ(Read("CONFIG.TPK"),
            "BR QQ0AB C QQ0AB-1 QQ0CD\r\nBR EXCLUDE C QQ0AB-1 QQ0CD\r\n");
  EXPECT_TRUE(Has("TPK.DIR"));
  EXPECT_EQ(settings.ConPath.str(), "QQ0AB-1 QQ0CD");
  EXPECT_EQ(settings.BBSPrompt.str(), "QQ0AB BBS>");
  EXPECT_FALSE(Has("MAILCONV.CFG"));
}

// The value lacks its opening quote. No keys are queued because the run has to end with code 1
// before the first form; the message ends with the bell.
TEST_F(DriverTest, BadConfigurationEndsTheRun) {
  CopyData();
  Write("MAILCONV.CFG", "MyCall = QQ0AB\r\n");
  EXPECT_EQ(ExitCodeOf(RunInstaller), 1);
  EXPECT_NE(Console().find("Reading MAILCONV.CFG...\r\n*** Warning: '\"' "
                           "expected at line 1 in MAILCONV.CFG\a\r\n"),
            std::string::npos)
      << Console();
}

TEST_F(DriverTest, MissingDescriptionFileIsOnlyAWarning) {
  CopyData();
  std::filesystem::remove(dir_ / "MCV_INST.DES");
  // Both questions are declined, so the run only has to get past the missing help texts and still
  // return 0.
  Keys({"\x1b", "\x1b", "n", "n", "\x1b"});
  EXPECT_EQ(RunInstaller(), 0);
  EXPECT_NE(Console().find("*** Warning: No descriptionfile found "
                           "(MCV_INST.DES).\r\n"),
            std::string::npos);
}

// What MAILCONV.TPL and PREPROC.TPL write reads back to the same settings.
TEST_F(DriverTest, TemplatesReadBackToTheSameSettings) {
  CopyData();
  Settings& s = settings;
  s.MyCall = "QQ0AB";
  s.BBSCall = "QQ0ZZ";
  s.ListDir = "/home/op/tpk/lists/";
  // Backslashes, a blank and a # inside the quotes must all come back unchanged.
  s.ListFile = "C:\\TPK\\CAPTURE\\MAIL #1.BBS";
  s.ListFormat = "NNNNN  P IIII TTTTTTT BBBBBBB FFFFFFF YYMMDD SSSS";
  s.SaveExcludes = false;
  s.AutoFwdExcludes = false;
  s.ExcludeOwn = false;
  s.Rescan = true;
  s.RescanAll = true;
  s.Convert = false;
  s.DefaultConfig = false;
  s.Verbose = true;
  s.Silent = 2;
  for (int i = 1; i <= 50; ++i) {
    // Lengths vary with i: 18 gives "<" and 18 letters, while 19 gives a lone ">". The subjects
    // below run from "**" at 34 to 35 characters at 33.
    s.Receive.element(i) = (i % 3 == 0 ? "<" : ">") + std::string(i % 19, 'R');
    s.Exclude.element(i) = "@" + std::string(19, 'E');
    s.RXSubject.element(i) = "*" + std::string(i % 34, 'S') + "*";
  }
  s.Receive.count = 50;
  s.Exclude.count = 50;
  s.RXSubject.count = 50;
  s.ExclSubj.count = 1;
  s.ExclSubj.element(1) = "*FOR SALE*";
  ExpandTemplate("MAILCONV.TPL", "MAILCONV.CFG");
  // A copy is needed because s refers to the global settings, which are reset and reloaded next;
  // without it the checks would compare s with itself.
  const Settings written = s;

  SetDefaults();
  ReadSettingsFile("MAILCONV.CFG");
  EXPECT_EQ(s.MyCall.str(), written.MyCall.str());
  EXPECT_EQ(s.BBSCall.str(), written.BBSCall.str());
  EXPECT_EQ(s.ListDir.str(), written.ListDir.str());
  EXPECT_EQ(s.ListFile.str(), written.ListFile.str());
  EXPECT_EQ(s.ListFormat.str(), written.ListFormat.str());
  for (auto flag :
       {&Settings::SaveExcludes, &Settings::AutoFwdExcludes,
        &Settings::ExcludeOwn, &Settings::Rescan, &Settings::RescanAll,
        &Settings::Convert, &Settings::DefaultConfig, &Settings::Verbose}) {
    EXPECT_EQ(s.*flag, written.*flag);
  }
  EXPECT_EQ(s.Silent, 2);
  for (auto list : {&Settings::Receive, &Settings::Exclude,
                    &Settings::RXSubject, &Settings::ExclSubj}) {
    // Stops the test on a differing count, as comparing the elements one by one would then mean
    // nothing.
    ASSERT_EQ((s.*list).count, (written.*list).count);
    for (int i = 1; i <= (s.*list).count; ++i) {
      EXPECT_EQ((s.*list).element(i).str(), (written.*list).element(i).str());
    }
  }
  // Long lists are broken so that no closing quote stands beyond column
  // 79 (the ", " after it may reach column 81).
  std::string cfg = Read("MAILCONV.CFG");
  size_t start = 0;
  for (size_t end; (end = cfg.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    std::string line = cfg.substr(start, end - start);
    // Skips the separators and closing bracket at the line's end, leaving the index of the last
    // closing quote. Indexes start at 0, so 78 is column 79. A line of nothing but these
    // characters gives npos and is passed over.
    size_t last = line.find_last_not_of(", )");
    if (last != std::string::npos) {
      EXPECT_LE(last, 78u) << line;
    }
  }

  ExpandTemplate("PREPROC.TPL", "PREPROC.CFG");
  // Clears what MAILCONV.CFG loaded, so the two values checked below have to come from
  // PREPROC.CFG.
  SetDefaults();
  ReadSettingsFile("PREPROC.CFG");
  EXPECT_EQ(s.BBSCall.str(), "QQ0ZZ");
  EXPECT_EQ(s.ListDir.str(), "/home/op/tpk/lists/");
}

}  // namespace
}  // namespace installer
