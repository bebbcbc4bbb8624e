#include "installer/forms.h"

#include <string>

#include "installer/test_support.h"
#include "platform/dos_keys.h"
#include "platform/screen_console.h"
#include "platform/screen_headless.h"
#include "screen/field_editor.h"
#include "screen/win.h"

namespace installer {
namespace {

using platform::ExtKey;
using platform::ReadCell;

// Thrown when a form waits for a key after the script is used up: the form
// is still on the screen then, so a test can look at it.
struct WaitingForKey {};

constexpr uint8_t kWindowAttr = 0x7F;  // white on light grey
constexpr uint8_t kValueAttr = 0x07;   // light grey on black

const std::string kUp = ExtKey(platform::kScanUp);
const std::string kDown = ExtKey(platform::kScanDown);
const std::string kLeft = ExtKey(platform::kScanLeft);
const std::string kRight = ExtKey(platform::kScanRight);
const std::string kF1 = ExtKey(platform::kScanF1);
const std::string kF10 = ExtKey(platform::kScanF10);
const std::string kHome = ExtKey(platform::kScanHome);
const std::string kPgDn = ExtKey(platform::kScanPgDn);

std::string Text(int col, int row, int len) {
  return platform::ScreenRowText(row).substr(col - 1, len);
}

class FormsTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    platform::StartHeadlessScreen();
    platform::SetHeadlessStarvedHandler(
        [](const char*) { throw WaitingForKey{}; });
    screen::ResetWindowsForTesting();
    screen::InitFieldEditor();
    screen::StartWindowModule();
    screen::SetWindowColors(15, 7, 15, 7);
    for (int n = 1; n <= kHelpTexts; ++n) {
      settings.HelpText(n) = "help " + std::to_string(n);
    }
  }
  void TearDown() override {
    screen::ResetWindowsForTesting();
    platform::StopScreen();
    InstallerTest::TearDown();
  }

  // Keys, each group followed by a moment with no key waiting, so that the
  // field editor ends on the group's last key.
  void Keys(std::initializer_list<std::string> groups) {
    for (const std::string& g : groups) {
      platform::HeadlessPushKeys(g);
      platform::HeadlessPushPause();
    }
  }

  // Runs the form until it waits for a key that the script lacks.
  template <typename F>
  void RunUntilWaiting(F form) {
    try {
      form();
      ADD_FAILURE() << "the form ended";
    } catch (const WaitingForKey&) {
    }
  }
};

TEST_F(FormsTest, ConverterFormAsDrawn) {
  settings.ListFormat = std::string(kDefaultListFormat);
  RunUntilWaiting(EditConverterForm);
  EXPECT_EQ(Text(22, 2, 35), " MAILCONV.CFG: ESC=Abort  F10=Save ");
  EXPECT_EQ(Text(2, 2, 1), "\xC9");    // frame corner
  EXPECT_EQ(Text(76, 22, 1), "\xBC");  // lower right corner
  const char* labels[] = {
      " MyCall          : ", " BBSCall         : ", " ListDir         : ",
      " ListFile        : ", " SaveExcludes    : ", " AutoFwdExcludes : ",
      " ListFormat      : ", " ExcludeOwn      : ", " ReScan          : ",
      " RescanAll       : ", " Convert         : ", " DefaultConfig   : ",
      " Verbose         : "};
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(Text(3, 3 + i, 19), labels[i]) << "row " << i + 1;
  }
  EXPECT_EQ(Text(22, 5, 14), "C:\\TPK\\LISTS\\ ");
  // ListFormat shows its first 53 characters; the window's last column
  // stays blank.
  EXPECT_EQ(Text(22, 9, 54),
            std::string(kDefaultListFormat.substr(0, 53)) + " ");
  EXPECT_EQ(Text(3, 16, 73), " " + std::string(71, '-') + " ");
  EXPECT_EQ(Text(4, 17, 71), "help 1" + std::string(65, ' '));
  EXPECT_EQ(platform::CursorScreenColumn(), 22);
  EXPECT_EQ(platform::CursorScreenRow(), 3);

  // SaveExcludes Yes and Rescan No, the value in light grey on black.
  EXPECT_EQ(Text(22, 7, 9), " YES  no ");
  EXPECT_EQ(Text(22, 11, 9), " yes  NO ");
  for (int col = 22; col <= 30; ++col) {
    EXPECT_EQ(ReadCell(col, 7).attr, col <= 26 ? kValueAttr : kWindowAttr);
    EXPECT_EQ(ReadCell(col, 11).attr, col <= 26 ? kWindowAttr : kValueAttr);
  }
}

TEST_F(FormsTest, LongValueStaysInItsRow) {
  settings.ListDir = std::string(100, 'd');
  RunUntilWaiting(EditConverterForm);
  EXPECT_EQ(Text(22, 5, 54), std::string(53, 'd') + " ");
  EXPECT_EQ(Text(3, 6, 31), " ListFile        : C:\\TPK\\CAPTU");
}

TEST_F(FormsTest, FocusOrderWrapsAround) {
  Keys({kUp});
  RunUntilWaiting(EditConverterForm);
  EXPECT_EQ(Text(4, 17, 7), "help 13");
  EXPECT_EQ(platform::CursorScreenRow(), 15);
  EXPECT_EQ(platform::CursorScreenColumn(), 22);
  EXPECT_TRUE(platform::ScreenCursorVisible());  // a yes/no field

  screen::ResetWindowsForTesting();
  screen::SetWindowColors(15, 7, 15, 7);
  Keys({kUp, "\r"});
  RunUntilWaiting(EditConverterForm);
  EXPECT_EQ(Text(4, 17, 7), "help 1 ");
  EXPECT_EQ(platform::CursorScreenRow(), 3);

  // Enter and Down walk the fields in order; yes/no fields take Down too.
  screen::ResetWindowsForTesting();
  screen::SetWindowColors(15, 7, 15, 7);
  Keys({"\r", kDown, "\r", "\r", kDown, "\r"});
  RunUntilWaiting(EditConverterForm);
  EXPECT_EQ(Text(4, 17, 7), "help 7 ");
  EXPECT_EQ(platform::CursorScreenRow(), 9);
}

TEST_F(FormsTest, YesNoFieldToggles) {
  Keys({kDown, kDown, kDown, kDown});  // to SaveExcludes
  platform::HeadlessPushKeys(kLeft);
  RunUntilWaiting(EditConverterForm);
  EXPECT_FALSE(settings.SaveExcludes);
  EXPECT_EQ(Text(22, 7, 9), " yes  NO ");
  EXPECT_EQ(ReadCell(27, 7).attr, kValueAttr);
  EXPECT_EQ(ReadCell(22, 7).attr, kWindowAttr);
  EXPECT_EQ(platform::CursorScreenColumn(), 22);
  EXPECT_EQ(platform::CursorScreenRow(), 7);

  // Right toggles back; letters (D, H and P carry the codes of F10, Up and
  // Down) and Home do nothing; ESC leaves.
  screen::ResetWindowsForTesting();
  screen::SetWindowColors(15, 7, 15, 7);
  Keys({kDown, kDown, kDown, kDown});
  platform::HeadlessPushKeys(kRight + "xYDHP " + kHome + "\x1b");
  EditConverterForm();
  EXPECT_TRUE(settings.SaveExcludes);
  EXPECT_FALSE(Has("MAILCONV.CFG"));
}

TEST_F(FormsTest, EditYesNoReturnsTheKey) {
  platform::HeadlessPushKeys("a" + kLeft + kF10 + "\r");
  bool value = true;
  EXPECT_EQ(EditYesNo(value), 'a');
  EXPECT_TRUE(value);
  EXPECT_EQ(EditYesNo(value), platform::ExtendedKey(platform::kScanLeft));
  EXPECT_FALSE(value);
  EXPECT_EQ(EditYesNo(value), platform::ExtendedKey(platform::kScanF10));
  EXPECT_FALSE(value);
  EXPECT_EQ(EditYesNo(value), platform::kKeyEnter);
}

TEST_F(FormsTest, EditorIsCalledAgainOnOtherEndingKeys) {
  Write("MAILCONV.TPL", "[%MYCALL%]");
  settings.BBSCall = "QQ0BBS";
  // F1 and PgDn end the edit and it goes on at the same place; Backspace
  // on the first character too.
  Keys({"AB", kF1, "C", kPgDn, kHome, "\b", "Z", kF10});
  EditConverterForm();
  EXPECT_EQ(settings.MyCall.str(), "ZABC");
  EXPECT_EQ(Read("MAILCONV.CFG"), "[ZABC]");
  EXPECT_NE(Console().find("Creating MAILCONV.CFG from MAILCONV.TPL..."),
            std::string::npos);
}

TEST_F(FormsTest, EscKeepsChangesButWritesNothing) {
  Write("MAILCONV.TPL", "x");
  Keys({kDown, "QQ0ZZ", "\x1b"});
  EditConverterForm();
  EXPECT_EQ(settings.BBSCall.str(), "QQ0ZZ");
  EXPECT_FALSE(Has("MAILCONV.CFG"));
  // The screen below the form is back.
  EXPECT_EQ(Text(1, 2, 80), std::string(80, ' '));
}

TEST_F(FormsTest, MissingTemplateOnSave) {
  settings.MyCall = "QQ0ME";
  settings.BBSCall = "QQ0BBS";
  Keys({kF10});
  EXPECT_EQ(ExitCodeOf(EditConverterForm), 1);
  EXPECT_EQ(Console(), "*** Error: Template-file missing: MAILCONV.TPL\a\r\n");
}

// F10 with a value that would not read back from the file: the bell, the
// cursor in that field with its text kept, one line in place of the help,
// and nothing written; once the text is mended, F10 saves.
TEST_F(FormsTest, SaveRefusedWhileAValueWouldNotReadBack) {
  Write("MAILCONV.TPL", testing_support::ReadFile(
                            std::string(MAILCONV_DATA_DIR) + "/MAILCONV.TPL"));
  Write("MAILCONV.CFG", "old");
  settings.BBSCall = "QQ0BBS";
  const std::string kQuote =
      "MyCall: a double quote (\") cannot be saved in MAILCONV.CFG.";
  platform::HeadlessResetBellCount();
  Keys({"QQ\"0AB", kDown, kDown, kF10});
  RunUntilWaiting(EditConverterForm);
  EXPECT_EQ(platform::HeadlessBellCount(), 1);
  EXPECT_EQ(settings.MyCall.str(), "QQ\"0AB");
  EXPECT_EQ(Text(4, 17, 71), kQuote + std::string(71 - kQuote.size(), ' '));
  EXPECT_EQ(Text(4, 18, 71), std::string(71, ' '));
  EXPECT_EQ(platform::CursorScreenRow(), 3);
  EXPECT_EQ(platform::CursorScreenColumn(), 22);
  EXPECT_EQ(Text(3, 3, 26), " MyCall          : QQ\"0AB ");
  EXPECT_EQ(Read("MAILCONV.CFG"), "old");
  EXPECT_FALSE(Has("MAILCONV.BAK"));
  EXPECT_EQ(Console(), "");

  // Refused again, and the help is back once the focus moves on.
  screen::ResetWindowsForTesting();
  screen::SetWindowColors(15, 7, 15, 7);
  Keys({kF10, kDown});
  RunUntilWaiting(EditConverterForm);
  EXPECT_EQ(Text(4, 17, 7), "help 2 ");
  EXPECT_EQ(platform::CursorScreenRow(), 4);
  EXPECT_EQ(platform::HeadlessBellCount(), 2);

  // Mended: End, four Backspaces, typing, F10.
  screen::ResetWindowsForTesting();
  screen::SetWindowColors(15, 7, 15, 7);
  Keys({kF10, ExtKey(platform::kScanEnd) + "\b\b\b\b0AB", kF10});
  EditConverterForm();
  EXPECT_EQ(settings.MyCall.str(), "QQ0AB");
  EXPECT_EQ(Read("MAILCONV.BAK"), "old");
  EXPECT_NE(Read("MAILCONV.CFG").find("MyCall = \"QQ0AB\"\r\n"),
            std::string::npos);

  // The second form's file is checked too; the third form's file is not
  // one the reader reads, so it is written as it stands.
  screen::ResetWindowsForTesting();
  screen::SetWindowColors(15, 7, 15, 7);
  Write("PREPROC.TPL", "BBSCall = \"%BBSCALL%\"\r\n");
  settings.BBSCall = "A\"B";
  Keys({kDown, kF10});
  RunUntilWaiting(EditPreprocForm);
  EXPECT_EQ(Text(4, 6, 59),
            "BBSCall: a double quote (\") cannot be saved in PREPROC.CFG.");
  EXPECT_EQ(platform::CursorScreenRow(), 3);
  EXPECT_FALSE(Has("PREPROC.CFG"));

  screen::ResetWindowsForTesting();
  screen::SetWindowColors(15, 7, 15, 7);
  Write("GETLIST.TPL", "connect %CONPATH%");
  settings.BBSCall = "";
  settings.ConPath = "A\"B";
  settings.BBSPrompt = "A>";
  Keys({kF10});
  EditGetlistForm();
  EXPECT_EQ(Read("GETLIST.PRE"), "connect A\"B");
}

TEST_F(FormsTest, PreprocFormAsDrawn) {
  settings.BBSCall = "QQ0ZZ";
  settings.HelpText(2) = "1\r\n2\r\n3\r\n4\r\n5";  // scrolls in 3 lines
  RunUntilWaiting(EditPreprocForm);
  EXPECT_EQ(Text(22, 2, 34), " PREPROC.CFG: ESC=Abort  F10=Save ");
  EXPECT_EQ(Text(3, 3, 17), " BBSCall : QQ0ZZ ");
  EXPECT_EQ(Text(3, 4, 11), " ListDir : ");
  EXPECT_EQ(Text(3, 5, 3), " --");
  EXPECT_EQ(Text(4, 6, 2), "3 ");
  EXPECT_EQ(Text(4, 8, 2), "5 ");
  EXPECT_EQ(Text(2, 9, 3), "\xC8\xCD\xCD");
  EXPECT_EQ(platform::CursorScreenColumn(), 14);
  EXPECT_EQ(platform::CursorScreenRow(), 3);

  screen::ResetWindowsForTesting();
  screen::SetWindowColors(15, 7, 15, 7);
  Write("PREPROC.TPL", "%BBSCALL%|%LISTDIR%");
  Keys({"\r", kUp, kDown, "X", kF10});
  EditPreprocForm();
  EXPECT_EQ(Read("PREPROC.CFG"), "QQ0ZZ|XC:\\TPK\\LISTS\\");
}

TEST_F(FormsTest, GetlistFormSuggestions) {
  settings.BBSCall = "qq0ab";
  RunUntilWaiting(EditGetlistForm);
  EXPECT_EQ(settings.BBSPrompt.str(), "QQ0AB BBS>");
  EXPECT_EQ(settings.ConPath.str(), "qq0ab");
  EXPECT_EQ(Text(22, 2, 34), " GETLIST.PRE: ESC=Abort  F10=Save ");
  EXPECT_EQ(Text(3, 3, 19), " ConPath   : qq0ab ");
  EXPECT_EQ(Text(3, 4, 24), " BBSPrompt : QQ0AB BBS> ");
  EXPECT_EQ(Text(4, 6, 8), "help 18 ");
  EXPECT_EQ(Text(2, 10, 1), "\xC8");
  EXPECT_EQ(platform::CursorScreenColumn(), 16);

  screen::ResetWindowsForTesting();
  screen::SetWindowColors(15, 7, 15, 7);
  settings.ConPath = "QQ0AB-1 QQ0CD";
  settings.BBSPrompt = "old>";
  Keys({"\x1b"});
  EditGetlistForm();
  EXPECT_EQ(settings.ConPath.str(), "QQ0AB-1 QQ0CD");
  EXPECT_EQ(settings.BBSPrompt.str(), "QQ0AB BBS>");

  // With no BBS call there is nothing to suggest: the script is not
  // written while it would connect to nothing or wait for nothing.
  screen::ResetWindowsForTesting();
  screen::SetWindowColors(15, 7, 15, 7);
  settings.BBSCall = "";
  settings.ConPath = "";
  settings.BBSPrompt = "";
  Write("GETLIST.TPL", "c=%CONPATH% p=%BBSPROMPT%");
  platform::HeadlessResetBellCount();
  Keys({kF10});
  RunUntilWaiting(EditGetlistForm);
  const std::string kNoPath =
      "ConPath is missing: GETLIST.PRE needs the connect path of the BBS.";
  EXPECT_EQ(Text(4, 6, 71), kNoPath + std::string(71 - kNoPath.size(), ' '));
  EXPECT_EQ(platform::HeadlessBellCount(), 1);
  EXPECT_FALSE(Has("GETLIST.PRE"));

  screen::ResetWindowsForTesting();
  screen::SetWindowColors(15, 7, 15, 7);
  Keys({kF10, "QQ0AB", kF10});
  RunUntilWaiting(EditGetlistForm);
  EXPECT_EQ(Text(4, 6, 62),
            "BBSPrompt is missing: GETLIST.PRE needs the prompt of the BBS.");
  EXPECT_EQ(platform::CursorScreenRow(), 4);
  EXPECT_FALSE(Has("GETLIST.PRE"));

  screen::ResetWindowsForTesting();
  screen::SetWindowColors(15, 7, 15, 7);
  Keys({kDown, "QQ0AB>", kF10});
  EditGetlistForm();
  EXPECT_EQ(Read("GETLIST.PRE"), "c=QQ0AB p=QQ0AB>");
  EXPECT_EQ(Read("GETLIST.BAK"), "");
}

// F10 on the first form of an empty set-up (no MyCall, no BBSCall): the
// bell, the cursor in the first field that is missing, one line saying
// what is missing, and nothing written; a list format that files nothing
// is refused the same way; once all is given, F10 saves.
TEST_F(FormsTest, SaveRefusedWhileANeededValueIsMissing) {
  Write("MAILCONV.TPL", testing_support::ReadFile(
                            std::string(MAILCONV_DATA_DIR) + "/MAILCONV.TPL"));
  auto again = [] {
    screen::ResetWindowsForTesting();
    screen::SetWindowColors(15, 7, 15, 7);
  };
  auto help_line = [](const std::string& text) {
    return text + std::string(71 - text.size(), ' ');
  };
  platform::HeadlessResetBellCount();
  Keys({kDown, kDown, kF10});
  RunUntilWaiting(EditConverterForm);
  EXPECT_EQ(platform::HeadlessBellCount(), 1);
  EXPECT_EQ(Text(4, 17, 71),
            help_line("MyCall is missing: MAILCONV.CFG needs your own call "
                      "sign."));
  EXPECT_EQ(platform::CursorScreenRow(), 3);
  EXPECT_EQ(platform::CursorScreenColumn(), 22);
  EXPECT_FALSE(Has("MAILCONV.CFG"));
  EXPECT_EQ(Console(), "");

  again();
  Keys({kF10, "QQ0ME", kF10});
  RunUntilWaiting(EditConverterForm);
  EXPECT_EQ(platform::HeadlessBellCount(), 3);
  EXPECT_EQ(Text(4, 17, 71),
            help_line("BBSCall is missing: MAILCONV.CFG needs the call sign "
                      "of the BBS."));
  EXPECT_EQ(platform::CursorScreenRow(), 4);
  EXPECT_FALSE(Has("MAILCONV.CFG"));

  // Blanks are no call either; a cleared ListFile and a list format
  // without a number column are found in turn.
  again();
  settings.BBSCall = "  \t ";
  Keys({kF10});
  RunUntilWaiting(EditConverterForm);
  EXPECT_EQ(platform::CursorScreenRow(), 4);
  settings.BBSCall = "QQ0BBS";
  settings.ListFile = "";
  settings.ListFormat = "PPPP IIII";
  again();
  Keys({kF10, "CAP.TXT", kF10});
  RunUntilWaiting(EditConverterForm);
  EXPECT_EQ(Text(4, 17, 71),
            help_line("ListFormat has no N (message number) column: nothing "
                      "would be filed."));
  EXPECT_EQ(platform::CursorScreenRow(), 9);
  EXPECT_FALSE(Has("MAILCONV.CFG"));

  again();
  Keys({kF10, "NNN ", kF10});
  EditConverterForm();
  const std::string cfg = Read("MAILCONV.CFG");
  EXPECT_NE(cfg.find("MyCall = \"QQ0ME\"\r\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("BBSCall = \"QQ0BBS\"\r\n"), std::string::npos);
  EXPECT_NE(cfg.find("ListFile = \"CAP.TXT\"\r\n"), std::string::npos);
  EXPECT_NE(cfg.find("ListFormat = \"NNN PPPP IIII\"\r\n"), std::string::npos);

  // The second form needs the BBS call and the folder too.
  again();
  Write("PREPROC.TPL", "%BBSCALL%|%LISTDIR%");
  settings.ListDir = "";
  Keys({kF10});
  RunUntilWaiting(EditPreprocForm);
  EXPECT_EQ(Text(4, 6, 71),
            help_line("ListDir is missing: PREPROC.CFG needs the folder of "
                      "the list files."));
  EXPECT_EQ(platform::CursorScreenRow(), 4);
  EXPECT_FALSE(Has("PREPROC.CFG"));
}

}  // namespace
}  // namespace installer
