// The command-line switch parser.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cfgtool/cfgtool.h"
#include "common/helpers.h"
#include "tests/temp_dir.h"

namespace cfgtool {
namespace {

// The switches of the tables: L a text of up to 255 characters, B one of
// up to 20, C the configuration file name, R and V flags, S a number, F a
// procedure that notes what it saw.
struct Switches {
  ShortString l{255, "DEFAULT"};
  ShortString b{20, "DEFAULT"};
  ShortString c{79, "DEFAULT"};
  bool r = false;
  bool v = false;
  uint8_t s = 99;

  void Register(const std::string& letters) {
    for (char letter : letters) {
      switch (letter) {
        case 'L':
          CfgAddSwitch('L', &l, StringVar, 255);
          break;
        case 'B':
          CfgAddSwitch('B', &b, StringVar, 20);
          break;
        case 'C':
          CfgAddSwitch('C', &c, StringVar, 79);
          break;
        case 'R':
          CfgAddSwitch('R', &r, BoolVar, 0);
          break;
        case 'V':
          CfgAddSwitch('V', &v, BoolVar, 0);
          break;
        case 'S':
          CfgAddSwitch('S', &s, ByteVar, 0);
          break;
        case 'F':
          CfgAddSwitch('F', &Procedure, Func, 0);
          break;
      }
    }
  }

  std::string Values() const {
    return "L=" + l.str() + " B=" + b.str() + " C=" + c.str() +
           " R=" + (r ? "1" : "0") + " V=" + (v ? "1" : "0") +
           " S=" + std::to_string(s);
  }

  static void Procedure();
  static Switches* current;
  static std::string calls;
};

Switches* Switches::current = nullptr;
std::string Switches::calls;

void Switches::Procedure() {
  calls += "F(R=" + std::string(current->r ? "1" : "0") +
           ",V=" + (current->v ? "1" : "0") + ")";
}

class CmdLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CfgInit();
    Switches::current = &switches_;
    Switches::calls.clear();
  }
  void TearDown() override { CfgInit(); }

  Switches switches_;
};

struct Case {
  std::string registered;
  bool strict;
  std::string text;
  int16_t result;
  std::string rest;     // the text afterwards
  std::string changed;  // the values that differ from the defaults
};

// The values a case expects: the defaults with the named ones replaced.
std::string Expected(const std::string& changed) {
  Switches defaults;
  std::string values = defaults.Values();
  size_t pos = 0;
  while (pos < changed.size()) {
    size_t end = changed.find(' ', pos);
    if (end == std::string::npos) end = changed.size();
    std::string item = changed.substr(pos, end - pos);
    std::string key = item.substr(0, item.find('=') + 1);
    size_t at = values.find(key);
    size_t stop = values.find(' ', at);
    if (stop == std::string::npos) stop = values.size();
    values.replace(at, stop - at, item);
    pos = end + 1;
  }
  return values;
}

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.registered + (c.strict ? "] " : "] lenient ") +
                 c.text);
    CfgInit();
    Switches switches;
    switches.Register(c.registered);
    CfgStrictSwitches = c.strict;
    std::string text = c.text;
    EXPECT_EQ(CfgParseCmdLine(text), c.result);
    EXPECT_EQ(text, c.rest);
    EXPECT_EQ(switches.Values(), Expected(c.changed));
  }
}

TEST(CmdLineCases, FlagsGroupsAndWords) {
  RunCases({
      {"LBRVS", true, "/V", 0, "", "V=1"},
      {"LBRVS", true, "/v", 0, "", "V=1"},
      {"LBRVS", true, "/RV", 0, "", "R=1 V=1"},
      {"LBRVS", true, "/r /v", 0, "", "R=1 V=1"},
      {"LBRVS", true, "  /V  ", 0, "", "V=1"},
      {"LBRVS", true, "foo /V bar", 0, "foo bar", "V=1"},
      {"LBRVS", true, "foo  /V  bar", 0, "foo   bar", "V=1"},
      {"LBRVS", true, "foo bar", 0, "foo bar", ""},
      {"LBRVS", true, "foo /", 0, "foo", ""},
      {"LBRVS", true, "/", 0, "", ""},
      {"LBRVS", true, "", 0, "", ""},
      // Only the blank separates: a tab is read as a letter.
      {"LBRVS", true, "/V\t/R", -17, "/R", "V=1"},
      // Inside a word the switch character is an ordinary character.
      {"LBRVS", true, "a/V b/R", 0, "a/V b/R", ""},
  });
}

TEST(CmdLineCases, Parameters) {
  std::string b25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  std::string l300(300, 'p');
  RunCases({
      {"LBRVS", true, "/LC:\\TPK\\LISTS\\ rest", 0, "rest",
       "L=C:\\TPK\\LISTS\\"},
      {"LBRVS", true, "/L C:\\TPK\\LISTS\\ rest", 0, "rest",
       "L=C:\\TPK\\LISTS\\"},
      {"LBRVS", true, "/L   C:\\X", 0, "", "L=C:\\X"},
      {"LBRVS", true, "/LAbC", 0, "", "L=AbC"},
      {"LBRVS", true, "/BABC/V", 0, "", "B=ABC/V"},
      {"LBRVS", true, "/RLx /V", 0, "", "L=x R=1 V=1"},
      // An empty parameter is stored and reported; the parse goes on.
      {"LBRVS", true, "/L", -18, "", "L="},
      {"LBRVS", true, "/V /L", -18, "", "L= V=1"},
      {"LBRVS", true, "/L /V", -18, "", "L= V=1"},
      {"LBRVS", true, "/B" + b25 + " /V", -19, "",
       "B=ABCDEFGHIJKLMNOPQRST V=1"},
      {"LBRVS", true, "/B" + b25.substr(0, 20), 0, "",
       "B=ABCDEFGHIJKLMNOPQRST"},
      // A text parameter may be longer than 255 characters; it is cut to
      // the variable's maximum like any other.
      {"LBRVS", true, "/L" + l300, -19, "", "L=" + l300.substr(0, 255)},
      {"LBRVS", true, "/V " + l300 + " /R", 0, l300, "R=1 V=1"},
      // Numbers.
      {"LBRVS", true, "/S3", 0, "", "S=3"},
      {"LBRVS", true, "/S 5", 0, "", "S=5"},
      {"LBRVS", true, "/S255", 0, "", "S=255"},
      {"LBRVS", true, "/S0", 0, "", "S=0"},
      {"LBRVS", true, "/S$0A", 0, "", "S=10"},
      {"LBRVS", true, "/S+7", 0, "", "S=7"},
      {"LBRVS", true, "/S 300", -21, "", ""},
      {"LBRVS", true, "/S256", -21, "", ""},
      {"LBRVS", true, "/S-1", -21, "", ""},
      {"LBRVS", true, "/S", -21, "", ""},
      {"LBRVS", true, "/Sx", -21, "", ""},
      {"LBRVS", true, "/S3V", -21, "", ""},
      {"LBRVS", true, "/S99999999999", -21, "", ""},
      {"LBRVS", true, "/SV", -21, "", ""},
      {"LBRVS", true, "/S /V", -21, "", "V=1"},
      // A number is read as every number text is, trimmed of blanks and
      // tabs; a tab inside it is no separator and spoils it.
      {"LBRVS", true, "/S\t3", 0, "", "S=3"},
      {"LBRVS", true, "/S3\t", 0, "", "S=3"},
      {"LBRVS", true, "/S3\t/V", -21, "", ""},
      // A later error replaces an earlier one; a success does not.
      {"LBRVS", true, "/B" + b25 + " /S", -21, "", "B=ABCDEFGHIJKLMNOPQRST"},
      {"LBRVS", true, "/S /B", -18, "", "B="},
      {"LBRVS", true, "/L /V /S3", -18, "", "L= V=1 S=3"},
  });
}

TEST(CmdLineCases, UnregisteredSwitches) {
  RunCases({
      {"LBRVS", true, "/Z", -17, "Z", ""},
      {"LBRVS", true, "/V /Z /R", -17, "Z /R", "V=1"},
      {"LBRVS", true, "/VZR", -17, "ZR", "V=1"},
      // Lenient: left in place, each with a blank and the switch character
      // in front; the rest of its group is not looked at.
      {"L", false, "/Z foo /LC:\\X /Q", 0, "/Z foo /Q", "L=C:\\X"},
      {"LV", false, "/ZV", 0, "/ZV", ""},
      {"LV", false, "/zv", 0, "/zv", ""},
      {"LV", false, "/VZR", 0, "/ZR", "V=1"},
      {"LV", false, "x/Z", 0, "x/Z", ""},
      {"", false, "/Z /Q", 0, "/Z /Q", ""},
  });
}

TEST(CmdLineCases, PathsWithTheSwitchCharacter) {
  RunCases({
      {"LBRVS", true, "/L/home/me/capture.txt", 0, "",
       "L=/home/me/capture.txt"},
      {"LBRVS", true, "/L/home/me/capture.txt /V", 0, "",
       "L=/home/me/capture.txt V=1"},
      {"LBRVS", true, "/LC:/X", 0, "", "L=C:/X"},
      {"C", false, "/LC:/X", 0, "/LC:/X", ""},
      {"C", false, "/C/home/x/mc.cfg", 0, "", "C=/home/x/mc.cfg"},
      {"C", false, "/L/home/x/cap.bbs /C/home/x/mc.cfg /V", 0,
       "/L/home/x/cap.bbs /V", "C=/home/x/mc.cfg"},
      // After a blank a switch character starts the next switch, so such a
      // parameter must follow its letter directly.
      {"LBRVS", true, "/L /home/x", -17, "home/x", "L="},
      {"CLV", true, "/C /V", -18, "", "C= V=1"},
  });
}

TEST_F(CmdLineTest, TwoPassesOverTheSameText) {
  testing_support::TempDir dir;
  std::string cfg = dir / "mc.cfg";
  testing_support::WriteFile(cfg, "Rescan = YES\r\nMyCall = \"FROMFILE\"\r\n");
  std::string text = "/L/home/x/cap.bbs /C" + cfg + " /v /bX0YZ ";

  // First pass: only C; everything else stays.
  switches_.Register("C");
  CfgStrictSwitches = false;
  EXPECT_EQ(CfgParseCmdLine(text), 0);
  EXPECT_EQ(switches_.c, cfg);
  EXPECT_EQ(text, "/L/home/x/cap.bbs /v /bX0YZ");

  // The file, with its own registrations.
  CfgStrictSwitches = true;
  bool rescan = false;
  ShortString my_call(20);
  CfgAddVar("Rescan", &rescan, BoolVar, 0);
  CfgAddVar("MyCall", &my_call, StringVar, 20);
  EXPECT_EQ(CfgReadFile(switches_.c), 0);
  EXPECT_TRUE(rescan);

  // Second pass: the rest; a switch overrides what the file gave.
  switches_.b = my_call;
  switches_.Register("LBRVS");
  EXPECT_EQ(CfgParseCmdLine(text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(switches_.Values(),
            "L=/home/x/cap.bbs B=X0YZ C=" + cfg + " R=0 V=1 S=99");
}

TEST_F(CmdLineTest, AProcedureRunsWhenItsLetterIsReached) {
  switches_.Register("RVF");
  std::string text = "/VFR /F";
  EXPECT_EQ(CfgParseCmdLine(text), 0);
  EXPECT_EQ(Switches::calls, "F(R=0,V=1)F(R=1,V=1)");
  EXPECT_EQ(text, "");
}

TEST_F(CmdLineTest, MessagesAndArguments) {
  struct Case {
    std::string text;
    std::string message;
    std::string arg2;
  } cases[] = {
      {"/Z", "Illegal switch (Z)", ""},
      {"/z", "Illegal switch (Z)", ""},
      {"/L", "Parameter expected (L)", ""},
      {"/B123456789012345678901", "Parameter-string too long. Max 20 (B)",
       "20"},
      {"/Sx", "Expected a number after /S (0-255)", "0-255"},
      {"/RV", "Ok", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CfgInit();
    switches_.Register("LBRVS");
    std::string text = c.text;
    EXPECT_EQ(CfgErrorMsg(CfgParseCmdLine(text)), c.message);
    EXPECT_EQ(CfgErrArg2, c.arg2);
  }
  // The last letter looked at is the first argument.
  EXPECT_EQ(CfgErrArg1, "V");

  CfgInit();
  CfgCaseSensitive = true;
  std::string text = "/z";
  EXPECT_EQ(CfgErrorMsg(CfgParseCmdLine(text)), "Illegal switch (z)");
}

TEST_F(CmdLineTest, StatusCarriesOverAndTheRegistryEmpties) {
  CfgStatus = -1;  // a configuration file that was not found
  switches_.Register("V");
  std::string text = "/V";
  EXPECT_EQ(CfgParseCmdLine(text), -1);
  EXPECT_TRUE(switches_.v);

  CfgStatus = 0;
  text = "/V";
  EXPECT_EQ(CfgParseCmdLine(text), -17);  // V was released
  EXPECT_EQ(CfgParseCmdLine(text), -17);  // and stays in CfgStatus
}

TEST_F(CmdLineTest, AnotherSwitchCharacter) {
  CfgSwitchChar = '-';
  switches_.Register("LV");
  std::string text = "-V -L/tmp/a-b /x";
  EXPECT_EQ(CfgParseCmdLine(text), 0);
  EXPECT_EQ(text, "/x");
  EXPECT_EQ(switches_.l, "/tmp/a-b");
  EXPECT_TRUE(switches_.v);

  CfgStrictSwitches = false;
  switches_.Register("V");
  text = "-Q";
  EXPECT_EQ(CfgParseCmdLine(text), 0);
  EXPECT_EQ(text, "-Q");
}

TEST_F(CmdLineTest, RandomTextsGiveAKnownResult) {
  static const char kSyntax[] = "/ / /LBRVSZlbrvsz$09x\t";
  const std::string alphabet(kSyntax, sizeof kSyntax - 1);
  std::mt19937 random(20261222);
  for (int round = 0; round < 1000; ++round) {
    std::string text;
    size_t size = random() % 60;
    for (size_t i = 0; i < size; ++i) {
      text += random() % 8 == 0 ? static_cast<char>(random() % 256)
                                : alphabet[random() % alphabet.size()];
    }
    SCOPED_TRACE(text);
    CfgInit();
    CfgStrictSwitches = random() % 2 == 0;
    Switches switches;
    switches.Register("LBRVS");
    int16_t result = CfgParseCmdLine(text);
    EXPECT_TRUE(result == 0 || result == -17 || result == -18 ||
                result == -19 || result == -21)
        << result;
    if (!CfgStrictSwitches) {
      EXPECT_NE(result, -17);
    }
    EXPECT_EQ(text, common::Trim(text));
    // A second parse with nothing registered: the registry was emptied.
    if (result == 0 && text.size() >= 2 && text[0] == '/' && text[1] != ' ') {
      CfgStrictSwitches = true;
      EXPECT_EQ(CfgParseCmdLine(text), -17);
    }
  }
}

}  // namespace
}  // namespace cfgtool
