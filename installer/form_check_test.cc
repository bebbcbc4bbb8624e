#include "installer/form_check.h"

#include <string>
#include <vector>

#include "installer/test_support.h"
#include "tests/temp_dir.h"

namespace installer {
namespace {

class FormCheckTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    Write("MAILCONV.TPL",
          testing_support::ReadFile(std::string(MAILCONV_DATA_DIR) +
                                    "/MAILCONV.TPL"));
  }
};

struct ValueCase {
  const char* name;
  ShortString Settings::*setting;
  std::string value;
  int index;  // of the value at fault, -1 for none
  std::string message;
};

// ListFile is written as ListFile = "...": 13 characters around the text,
// so 242 characters fill the 255 that the reader reads of a line.
TEST_F(FormCheckTest, ValuesThatWouldNotReadBack) {
  const std::string kFile = "MAILCONV.CFG";
  const ValueCase cases[] = {
      {"plain call", &Settings::MyCall, "QQ0AB", -1, ""},
      {"quote", &Settings::MyCall, "QQ\"0AB", 0,
       "MyCall: a double quote (\") cannot be saved in MAILCONV.CFG."},
      {"quote that reads as another assignment", &Settings::MyCall,
       "QQ0AB\" BBSCall = \"X", 0,
       "MyCall: a double quote (\") cannot be saved in MAILCONV.CFG."},
      {"quote then a note", &Settings::ListDir, "C:\\\" # x", 2,
       "ListDir: a double quote (\") cannot be saved in MAILCONV.CFG."},
      {"hash sign, blanks and tabs inside the quotes", &Settings::ListFormat,
       " NNNNNN # \tSSSS ", -1, ""},
      {"longest text that fits its line", &Settings::ListFile,
       std::string(242, 'F'), -1, ""},
      {"one character more", &Settings::ListFile, std::string(243, 'F'), 3,
       "ListFile: 1 character too long for a line of MAILCONV.CFG."},
      {"the longest text a field takes", &Settings::ListFormat,
       std::string(255, 'N'), 6,
       "ListFormat: 15 characters too long for a line of MAILCONV.CFG."},
      {"line feed", &Settings::BBSCall, "QQ0\nBBS", 1,
       "BBSCall: MAILCONV.CFG would not give this text back as typed."},
      {"carriage return", &Settings::BBSCall, "QQ0\rBBS", 1,
       "BBSCall: MAILCONV.CFG would not give this text back as typed."},
      {"Ctrl-Z", &Settings::MyCall, "QQ0\x1a", 0,
       "MyCall: MAILCONV.CFG would not give this text back as typed."},
      {"code page 437 letters and a NUL", &Settings::MyCall,
       std::string("\x8e\x99\0x", 4), -1, ""},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetDefaults();
    settings.*c.setting = c.value;
    const Settings before = settings;
    ValueFault fault =
        CheckFormValues("MAILCONV.TPL", kFile, FirstFormValues());
    EXPECT_EQ(fault.index, c.index);
    EXPECT_EQ(fault.message, c.message);
    EXPECT_EQ((settings.*c.setting).str(), c.value) << "the text is kept";
    EXPECT_EQ(settings.MyCall.str(), before.MyCall.str());
    EXPECT_EQ(settings.ListDir.str(), before.ListDir.str());
    EXPECT_FALSE(Has(kFile)) << "nothing is written";
  }
}

// Two values at fault: the first in the form's order is named; a later
// one is found once the first is mended.
TEST_F(FormCheckTest, FirstValueAtFaultInFieldOrder) {
  settings.ListFormat = "N\"";
  settings.BBSCall = std::string(250, 'B');
  ValueFault fault =
      CheckFormValues("MAILCONV.TPL", "MAILCONV.CFG", FirstFormValues());
  EXPECT_EQ(fault.index, 1);
  EXPECT_EQ(fault.message,
            "BBSCall: 7 characters too long for a line of MAILCONV.CFG.");
  settings.BBSCall = "QQ0BBS";
  fault = CheckFormValues("MAILCONV.TPL", "MAILCONV.CFG", FirstFormValues());
  EXPECT_EQ(fault.index, 6);
  EXPECT_EQ(settings.ListFormat.str(), "N\"");
}

// Templates other than the delivered one: a value written into a list, two
// values that fit alone but not on one line together, a template that does
// not write the value, one that cannot be read, and one that does not read
// back whatever the values are.
TEST_F(FormCheckTest, ValuesAsTheTemplateWritesThem) {
  auto check = [&](const std::string& tpl) {
    Write("T.TPL", tpl);
    return CheckFormValues("T.TPL", "MAILCONV.CFG", FirstFormValues());
  };
  settings.MyCall = "QQ0AB\", \"QQ0CD";
  ValueFault fault = check("Exclude = (\">%MYCALL%\")\r\n");
  EXPECT_EQ(fault.index, 0);
  EXPECT_EQ(fault.message,
            "MyCall: a double quote (\") cannot be saved in MAILCONV.CFG.");

  // The list's elements hold 20 characters.
  settings.MyCall = std::string(20, 'Q');
  fault = check("Exclude = (\">%MYCALL%\")\r\n");
  EXPECT_EQ(fault.index, 0);
  EXPECT_EQ(fault.message,
            "MyCall: MAILCONV.CFG would not give this text back as typed.");
  settings.MyCall = std::string(19, 'Q');
  EXPECT_EQ(check("Exclude = (\">%MYCALL%\")\r\n").index, -1);

  settings.MyCall = std::string(120, 'M');
  settings.BBSCall = std::string(120, 'B');
  const std::string one_line = "MyCall=\"%MYCALL%\" BBSCall=\"%BBSCALL%\"\r\n";
  fault = check(one_line);
  EXPECT_EQ(fault.index, 1);
  EXPECT_EQ(fault.message,
            "BBSCall: 5 characters too long for a line of MAILCONV.CFG.");

  settings.MyCall = "QQ\"0AB";
  EXPECT_EQ(check("BBSCall = \"%BBSCALL%\"\r\n").index, -1);
  EXPECT_EQ(
      CheckFormValues("NONE.TPL", "MAILCONV.CFG", FirstFormValues()).index, -1);
  EXPECT_EQ(check("Nonsense = 1\r\nMyCall = \"%MYCALL%\"\r\n").index, -1);
  EXPECT_EQ(settings.MyCall.str(), "QQ\"0AB");
}

// What the first form's set-up cannot work with, as F10 finds it: the
// first value at fault in the form's order, with one line that fits the
// help area (70 characters).
TEST_F(FormCheckTest, ValuesTheSetupCannotDoWithout) {
  const std::string kFormat(kDefaultListFormat);
  const ValueCase cases[] = {
      {"a full set-up", &Settings::ListFile, "CAP.TXT", -1, ""},
      {"no call of your own", &Settings::MyCall, "", 0,
       "MyCall is missing: MAILCONV.CFG needs your own call sign."},
      {"blanks and a tab are no BBS call", &Settings::BBSCall, " \t ", 1,
       "BBSCall is missing: MAILCONV.CFG needs the call sign of the BBS."},
      {"no target directory", &Settings::ListDir, "", 2,
       "ListDir is missing: MAILCONV.CFG needs the folder of the list files."},
      {"no capture file", &Settings::ListFile, "", 3,
       "ListFile is missing: MAILCONV.CFG needs the name of the capture "
       "file."},
      {"the converter's own default call", &Settings::MyCall, "NOCALL", -1, ""},
      {"a lower-case column letter", &Settings::ListFormat, "nnnnnn IIII", 6,
       "ListFormat: \"n\" is no column letter (N P I T B F Y M D S or "
       "blank)."},
      {"a tab", &Settings::ListFormat, "NNNN\tIIII", 6,
       "ListFormat: \"\t\" is no column letter (N P I T B F Y M D S or "
       "blank)."},
      {"a bad letter far right", &Settings::ListFormat, kFormat + "X", 6,
       "ListFormat: \"X\" is no column letter (N P I T B F Y M D S or "
       "blank)."},
      {"an empty format", &Settings::ListFormat, "", 6,
       "ListFormat has no N (message number) column: nothing would be "
       "filed."},
      {"no size column", &Settings::ListFormat, "NNNNNN P   TTTTTT", 6,
       "ListFormat has no I (size) column: nothing would be filed."},
      {"the smallest format that files", &Settings::ListFormat, "NI", -1, ""},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetDefaults();
    settings.MyCall = "QQ0ME";
    settings.BBSCall = "QQ0BBS";
    settings.*c.setting = c.value;
    ValueFault fault = CheckNeededValues("MAILCONV.CFG", FirstFormValues());
    EXPECT_EQ(fault.index, c.index);
    EXPECT_EQ(fault.message, c.message);
    EXPECT_LE(fault.message.size(), 70u);
    EXPECT_EQ((settings.*c.setting).str(), c.value) << "the text is kept";
  }
  // The installer's own defaults: MyCall first, then BBSCall.
  SetDefaults();
  EXPECT_EQ(CheckNeededValues("MAILCONV.CFG", FirstFormValues()).index, 0);
  settings.MyCall = "QQ0ME";
  EXPECT_EQ(CheckNeededValues("MAILCONV.CFG", FirstFormValues()).index, 1);
}

}  // namespace
}  // namespace installer
