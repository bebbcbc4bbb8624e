// The configuration-file reader, from fixture files written per case.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cfgtool/cfgtool.h"
#include "platform/io_error.h"
#include "tests/temp_dir.h"

namespace cfgtool {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Checks the configuration reader from the outside: fixture bytes go into a file in a temporary
// directory, are read into registered variables, and the result code, the message and the
// variables' text are compared. The table tests go through RunCases, which sets up fresh state for
// each case and reads the same bytes from a file and again from memory. The CfgFileTest tests
// cover what outlasts one read: the registry, the message arguments, CfgStatus and injected
// input/output faults. That state is shared by the whole program, and a read that finds its file
// uses up the registrations, so CfgInit and Register come before a read that is to know its
// keywords.
constexpr uint16_t kCapacity = 50;

// One variable of every kind, with values the file has to change to be
// seen: the registrations a program makes before it reads its file.
struct Settings {
  ShortString my_call{20, "DEFAULT"};
  ShortString bbs_call{20, "DEFAULT"};
  ShortString list_dir{255, "DEFAULT"};
  bool rescan = true;
  // 99 fits all the number types here, int8_t included (at most 127), so one default serves for
  // each kind, and a 99 still there after a refused value shows that nothing was stored.
  uint8_t silent = 99;
  uint16_t word = 99;
  int8_t short_int = 99;
  int16_t integer = 99;
  int32_t long_int = 99;
  double real = 99;
  // Sized once and not resized afterwards, so the address that Register hands out with
  // receive.data() stays valid through the read.
  std::vector<ShortString> receive =
      std::vector<ShortString>(kCapacity, ShortString(35));
  // Works in both directions: the registration takes it as the capacity (the 50 in the -3
  // message), and after the read it holds the number of elements, 0 when the file sets no list.
  uint16_t receive_count = kCapacity;

  // Hands out the addresses of this object's own members, so the object must stay alive and in
  // place until the read is over. The names are given in mixed case, while the reader looks them
  // up in upper case.
  void Register() {
    // An earlier read may have left a smaller count here. Without the reset, registering again
    // after a list of two would announce room for two elements instead of 50.
    receive_count = kCapacity;
    CfgAddVar("MyCall", &my_call, StringVar, 20);
    CfgAddVar("BBSCall", &bbs_call, StringVar, 20);
    CfgAddVar("ListDir", &list_dir, StringVar, 255);
    // The last argument limits the length of a text. Bool and number kinds have no such limit in
    // the reader, hence the 0.
    CfgAddVar("Rescan", &rescan, BoolVar, 0);
    CfgAddVar("Silent", &silent, ByteVar, 0);
    CfgAddVar("Word", &word, WordVar, 0);
    CfgAddVar("ShortInt", &short_int, ShortIntVar, 0);
    CfgAddVar("Integer", &integer, IntegerVar, 0);
    CfgAddVar("LongInt", &long_int, LongIntVar, 0);
    CfgAddVar("Real", &real, RealVar, 0);
    // The 35 is the limit for each element, not for the list, and equals the length the elements
    // were built with. The list's own limit travels in receive_count.
    CfgAddArrayVar("Receive", receive.data(), ArrayVar, 35, &receive_count);
  }

  // The variable as text, for the tables: a list as count:[items].
  std::string Value(const std::string& name) const {
    if (name == "MyCall") return my_call.str();
    if (name == "BBSCall") return bbs_call.str();
    if (name == "ListDir") return list_dir.str();
    if (name == "Rescan") return rescan ? "1" : "0";
    // to_string takes the uint8_t promoted to int, so 31 comes out as "31" and not as the
    // character with that code.
    if (name == "Silent") return std::to_string(silent);
    if (name == "Word") return std::to_string(word);
    if (name == "ShortInt") return std::to_string(short_int);
    if (name == "Integer") return std::to_string(integer);
    if (name == "LongInt") return std::to_string(long_int);
    if (name == "Real") {
      char text[32];
      // %g drops trailing zeros, so the tables can write 3 and 1.5 where a fixed format would need
      // 3.000000 and 1.500000.
      std::snprintf(text, sizeof text, "%g", real);
      return text;
    }
    if (name == "Receive") {
      std::string text = std::to_string(receive_count) + ":[";
      // The second bound keeps a wrong count from the reader from running past the vector; the
      // count put in the text above still shows the wrong number, so the comparison fails.
      for (uint16_t i = 0; i < receive_count && i < kCapacity; ++i) {
        text += (i > 0 ? "," : "") + receive[i].str();
      }
      return text + "]";
    }
    // A misspelt name in a table must fail by itself, as the empty text returned below could equal
    // an expected empty value.
    ADD_FAILURE() << "no variable " << name;
    return {};
  }
};

// Every test gets its own directory, defaults and registrations. Only the first read of a test can
// rely on the registrations made in SetUp; a test that reads again has to register again, unless
// it wants to see the emptied registry.
class CfgFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CfgInit();
    platform::ClearFaults();
    settings_.Register();
  }
  void TearDown() override {
    // Faults are matched by file name, and RunCases uses the same MAILCONV.CFG, so one left behind
    // could strike in a later test.
    platform::ClearFaults();
    CfgInit();
  }

  // Replaces the whole file before reading, so nothing of an earlier text is left. It doesn't
  // register anything, which the tests of the emptied registry depend on.
  int16_t Read(const std::string& bytes) {
    WriteFile(path_, bytes);
    return CfgReadFile(path_);
  }
  // The message with %F standing for the fixture's file name.
  std::string Message(std::string text) const {
    // Each round replaces one %F and searches again from the start; the loop ends because the path
    // put in contains no %F itself.
    for (size_t at; (at = text.find("%F")) != std::string::npos;) {
      text.replace(at, 2, path_);
    }
    return text;
  }

  TempDir dir_;
  // Built from dir_, so it has to be declared after it: members are initialized in the order of
  // their declaration.
  std::string path_ = dir_ / "MAILCONV.CFG";
  Settings settings_;
};

// values names only the variables worth checking in that case; an empty list leaves the check to
// the code and the message. Both texts are std::string, so they can carry NUL bytes when built
// with an explicit length.
struct Case {
  std::string bytes;
  int16_t result;
  std::string message;  // CfgErrorMsg(result), %F for the file name
  std::vector<std::pair<std::string, std::string>> values;
};

// Makes a case readable in a failure trace: the first 120 bytes, with a carriage return shown as
// \x0d. The loop variable is unsigned because a negative char would reach %x as ffffffff for the
// byte ff.
std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes.substr(0, 120)) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// A case passes only if both ways of reading agree with the table. The memory read is given the
// same path as its name, so one expected message serves both.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir / "MAILCONV.CFG";
    WriteFile(path, c.bytes);
    SCOPED_TRACE(Printable(c.bytes));
    CfgInit();
    Settings settings;
    settings.Register();
    EXPECT_EQ(CfgReadFile(path), c.result);
    std::string message = c.message;
    for (size_t at; (at = message.find("%F")) != std::string::npos;) {
      message.replace(at, 2, path);
    }
    // Has to follow its read directly, as the message is put together from the arguments that the
    // latest read left in the shared variables.
    EXPECT_EQ(CfgErrorMsg(c.result), message);
    for (const auto& [name, value] : c.values) {
      EXPECT_EQ(settings.Value(name), value) << name;
    }
    EXPECT_EQ(CfgStatus, 0);  // the reader's result is not kept there

    // The same text read from memory gives the same result, message and
    // values, and touches no file.
    std::filesystem::remove(path);
    CfgInit();
    // A second object with the defaults back in place, so that values stored by the file read
    // cannot stand in for those the memory read should store.
    Settings from_text;
    from_text.Register();
    EXPECT_EQ(CfgReadText(path, c.bytes), c.result) << "from memory";
    EXPECT_EQ(CfgErrorMsg(c.result), message) << "from memory";
    for (const auto& [name, value] : c.values) {
      EXPECT_EQ(from_text.Value(name), value) << name << " from memory";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// Blanks go before the keyword is looked up, so "My Call" is MYCALL. Without an "=" on the line
// the whole rest of it is the keyword: MyCall "A" on one line is the unknown MYCALL"A" (-5), but
// with "A" on the next line MYCALL is found and the "=" is missed (-6). A keyword is cut to 20
// characters for the lookup and the message.
TEST(CfgFileCases, KeywordsLayoutAndComments) {
  RunCases({
      {"MyCall=\"ABC\"", 0, "Ok", {{"MyCall", "ABC"}}},
      {"mycall = \"ABC\"\r\n", 0, "Ok", {{"MyCall", "ABC"}}},
      {"My Call\t=\t\"ABC\"   # the call\r\n", 0, "Ok", {{"MyCall", "ABC"}}},
      {"  MYCALL=\"ABC\"#\r\n", 0, "Ok", {{"MyCall", "ABC"}}},
      // Keyword, "=", comment and value on lines 3 to 6.
      {"# settings\r\n\r\nMyCall\r\n=\r\n# the call\r\n\"ABC\"\r\n",
       0,
       "Ok",
       {{"MyCall", "ABC"}}},
      {"# settings\r\n\r\nMyCall\r\n=\r\n# the call\r\n\"ABC\r\n",
       -9,
       "Text exceeds line at line 6 in %F",
       {{"MyCall", "DEFAULT"}}},
      // Several assignments on one line, also as the last line.
      {"MyCall=\"A\"BBSCall=\"B\"\r\n",
       0,
       "Ok",
       {{"MyCall", "A"}, {"BBSCall", "B"}}},
      {"MyCall = \"A\" BBSCall = \"B\"",
       0,
       "Ok",
       {{"MyCall", "A"}, {"BBSCall", "B"}}},
      {"Receive=(\"X\")MyCall=\"A\"Rescan=No\r\n",
       0,
       "Ok",
       {{"Receive", "1:[X]"}, {"MyCall", "A"}, {"Rescan", "0"}}},
      // The later assignment wins.
      {"MyCall=\"A\"\r\nMyCall=\"B\"\r\n", 0, "Ok", {{"MyCall", "B"}}},
      // Nothing to assign.
      {"", 0, "Ok", {{"MyCall", "DEFAULT"}, {"Receive", "0:[]"}}},
      {"# only a comment\r\n\r\n   \t\r\n#\r\n",
       0,
       "Ok",
       {{"MyCall", "DEFAULT"}}},
      {"\x1a", 0, "Ok", {{"MyCall", "DEFAULT"}}},
      // Keyword errors.
      {"MyCall=\"A\"\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nFoo=\"B\"\r\n",
       -5,
       "Illegal keyword at line 12 in %F: FOO",
       {{"MyCall", "A"}}},
      {"thisKeywordIsFarTooLong=1\r\n",
       -5,
       "Illegal keyword at line 1 in %F: THISKEYWORDISFARTOOL",
       {}},
      {"=\"A\"\r\n", -5, "Illegal keyword at line 1 in %F: ", {}},
      {"MyCall \"A\"\r\n",
       -5,
       "Illegal keyword at line 1 in %F: MYCALL\"A\"",
       {}},
      {"MyCall\r\n\"A\"\r\n", -6, "'=' expected at line 2 in %F", {}},
      {"MyCall:=\"A\"\r\n", -5, "Illegal keyword at line 1 in %F: MYCALL:", {}},
      // The file ends inside an assignment.
      {"MyCall", -7, "Unexpected end of file", {}},
      {"MyCall=\r\n", -7, "Unexpected end of file", {}},
      {"MyCall = # later\r\n\r\n# none\r\n", -7, "Unexpected end of file", {}},
  });
}

// Inside quotes blanks, "#" and letter case are kept, and a backslash is an ordinary character, so
// a directory may end in one just before the closing quote. The limit is inclusive: 20 characters
// pass, 21 give -10 and leave the old value.
TEST(CfgFileCases, TextValues) {
  std::string max20(20, 'x');
  RunCases({
      {"MyCall=\"A # B\"", 0, "Ok", {{"MyCall", "A # B"}}},
      {"MyCall=\"aBc\"", 0, "Ok", {{"MyCall", "aBc"}}},
      {"MyCall=\"\"", 0, "Ok", {{"MyCall", ""}}},
      {"MyCall=\"" + max20 + "\"", 0, "Ok", {{"MyCall", max20}}},
      {"MyCall=\"" + max20 + "y\"",
       -10,
       "Too many characters in text at line 1 in %F. (Max 20 allowed)",
       {{"MyCall", "DEFAULT"}}},
      {"MyCall=\"ABC\r\n\"", -9, "Text exceeds line at line 1 in %F", {}},
      {"MyCall=ABC", -8, "'\"' expected at line 1 in %F", {}},
      {"MyCall=(\"ABC\")", -8, "'\"' expected at line 1 in %F", {}},
      {"ListDir=\"C:\\TPK\\LISTS\\\"",
       0,
       "Ok",
       {{"ListDir", "C:\\TPK\\LISTS\\"}}},
  });
}

// The value is compared after cleaning and in upper case: "True # on" becomes TRUE, while YES
// MyCall="A" becomes YESMYCALL="A" and matches none of the four words.
TEST(CfgFileCases, BoolValues) {
  RunCases({
      {"Rescan=YES", 0, "Ok", {{"Rescan", "1"}}},
      {"Rescan=yes", 0, "Ok", {{"Rescan", "1"}}},
      {"Rescan = True # on", 0, "Ok", {{"Rescan", "1"}}},
      {"Rescan=NO", 0, "Ok", {{"Rescan", "0"}}},
      {"Rescan=\r\nfalse\r\n", 0, "Ok", {{"Rescan", "0"}}},
      {"Rescan=ON",
       -20,
       "Yes, No, True or False expected at line 1 in %F",
       {{"Rescan", "1"}}},
      {"Rescan=\"YES\"",
       -20,
       "Yes, No, True or False expected at line 1 in %F",
       {}},
      // The whole rest of the line is the value.
      {"Rescan=YES MyCall=\"A\"",
       -20,
       "Yes, No, True or False expected at line 1 in %F",
       {{"MyCall", "DEFAULT"}}},
  });
}

// Elements are stored as they are read, but the count only at the closing parenthesis. That is why
// the list of 51 after a list of two ends as 2:[1,2]: fifty new texts are in place under the old
// count.
TEST(CfgFileCases, ListValues) {
  std::string fifty, fifty_one;
  // The items are kept short so that the list fits the 255 characters read from a line: 51 items
  // with their commas take 27 + 168 + 50 = 245, and "Receive=(" with ")" adds 10, which makes
  // exactly 255.
  for (int i = 1; i <= 51; ++i) {
    std::string item = (i > 1 ? ",\"" : "\"") + std::to_string(i) + "\"";
    if (i <= 50) fifty += item;
    fifty_one += item;
  }
  std::string all_fifty = "50:[";
  for (int i = 1; i <= 50; ++i) {
    all_fifty += (i > 1 ? "," : "") + std::to_string(i);
  }
  all_fifty += "]";
  RunCases({
      {"Receive=(\"A\",\"B\")", 0, "Ok", {{"Receive", "2:[A,B]"}}},
      {"Receive=()", 0, "Ok", {{"Receive", "0:[]"}}},
      {"Receive = ( \"A B\" , \"#C\" ) # two",
       0,
       "Ok",
       {{"Receive", "2:[A B,#C]"}}},
      {"Receive=\r\n(\r\n\"A\"\r\n,\r\n\"B\"\r\n)\r\nMyCall=\"X\"",
       0,
       "Ok",
       {{"Receive", "2:[A,B]"}, {"MyCall", "X"}}},
      {"Receive=(" + fifty + ")", 0, "Ok", {{"Receive", all_fifty}}},
      // A later list replaces an earlier one.
      {"Receive=(\"A\",\"B\",\"C\")\r\nReceive=(\"D\")",
       0,
       "Ok",
       {{"Receive", "1:[D]"}}},
      {"Receive=(\"A\",)",
       -8,
       "'\"' expected at line 1 in %F",
       {{"Receive", "0:[]"}}},
      {"Receive=(,)", -8, "'\"' expected at line 1 in %F", {}},
      {"Receive=(\"A\"\"B\")", -12, "',' or ')' expected at line 1 in %F", {}},
      {"Receive=(\"A\";\"B\")", -12, "',' or ')' expected at line 1 in %F", {}},
      {"Receive=\"A\"", -11, "'(' expected at line 1 in %F", {}},
      {"Receive=(\"" + std::string(36, 'x') + "\")",
       -10,
       "Too many characters in text at line 1 in %F. (Max 35 allowed)",
       {}},
      {"Receive=(\"A\r\n\")", -9, "Text exceeds line at line 1 in %F", {}},
      // 51 texts: the count keeps what the earlier list set.
      {"Receive=(\"A\",\"B\")\r\nReceive=(" + fifty_one + ")",
       -3,
       "Too many elements in array at line 2 in %F. (Max 50 allowed)",
       {{"Receive", "2:[1,2]"}}},
      // The file ends inside the list.
      {"Receive=(", -7, "Unexpected end of file", {}},
      {"Receive=(\r\n# nothing more\r\n", -7, "Unexpected end of file", {}},
      {"Receive=(\"A\"", -7, "Unexpected end of file", {}},
      {"Receive=(\"A\",\r\n",
       -7,
       "Unexpected end of file",
       {{"Receive", "0:[]"}}},
  });
}

TEST(CfgFileCases, NumberValues) {
  // Covers more than the type's own bounds. The digits without their sign may take ten characters
  // and, at ten, must not exceed 2147483647, so -2147483648 is refused, and so is 00000000001 with
  // its eleven characters. The length rule holds for Real too.
  const std::string kRange = "Value out of range at line 1 in %F";
  // A comma counts as a decimal point, so 1,5 is good for Real and wrong for the whole-number
  // kinds. Blanks are already gone, which turns "1 2" into 12.
  const std::string kDigits = "Only digits expected at line 1 in %F";
  // Only the Byte and Word kinds take 0x. Digits above the last four must be zero: 0X0000FF is
  // 255, 0x10000 is out of range. A bad digit is reported even up there, so 0x1G0000 gives -15 and
  // not -14.
  const std::string kHex = "Bad hex digit at line 1 in %F";
  RunCases({
      {"Silent=0x1f", 0, "Ok", {{"Silent", "31"}}},
      {"Silent=0X", 0, "Ok", {{"Silent", "0"}}},
      {"Silent=0XFF", 0, "Ok", {{"Silent", "255"}}},
      {"Silent=0X00FF", 0, "Ok", {{"Silent", "255"}}},
      {"Silent=0X0000FF", 0, "Ok", {{"Silent", "255"}}},
      {"Silent=0X100", -14, kRange, {{"Silent", "99"}}},
      {"Silent=0X1G", -15, kHex, {{"Silent", "99"}}},
      {"Silent=0X-1", -15, kHex, {}},
      {"Silent=256", -14, kRange, {{"Silent", "99"}}},
      {"Silent=-1", -14, kRange, {}},
      {"Silent=1,5", -13, kDigits, {}},
      {"Silent=+7", 0, "Ok", {{"Silent", "7"}}},
      {"Silent=1 2 # blanks go", 0, "Ok", {{"Silent", "12"}}},
      {"Silent=1-2", -13, kDigits, {}},
      {"Silent=--1", -13, kDigits, {}},
      {"Silent=+", -13, kDigits, {}},
      {"Silent=x", -13, kDigits, {}},
      {"Silent=$1F", -13, kDigits, {}},
      {"Silent=3 MyCall=\"A\"", -13, kDigits, {{"MyCall", "DEFAULT"}}},
      {"Word=65535", 0, "Ok", {{"Word", "65535"}}},
      {"Word=0xffff", 0, "Ok", {{"Word", "65535"}}},
      {"Word=65536", -14, kRange, {}},
      // Hexadecimal beyond 16 bits is out of range, not wrapped.
      {"Word=0x10000", -14, kRange, {{"Word", "99"}}},
      {"Word=0x1FFFF", -14, kRange, {{"Word", "99"}}},
      {"Word=0x1G0000", -15, kHex, {}},
      {"ShortInt=-128", 0, "Ok", {{"ShortInt", "-128"}}},
      {"ShortInt=127", 0, "Ok", {{"ShortInt", "127"}}},
      {"ShortInt=128", -14, kRange, {}},
      {"ShortInt=0x10", -13, kDigits, {}},
      {"Integer=-32768", 0, "Ok", {{"Integer", "-32768"}}},
      {"Integer=32767", 0, "Ok", {{"Integer", "32767"}}},
      {"Integer=-32769", -14, kRange, {}},
      {"LongInt=2147483647", 0, "Ok", {{"LongInt", "2147483647"}}},
      {"LongInt=-2147483647", 0, "Ok", {{"LongInt", "-2147483647"}}},
      {"LongInt=-2147483648", -14, kRange, {{"LongInt", "99"}}},
      {"LongInt=2147483648", -14, kRange, {}},
      {"LongInt=0000000001", 0, "Ok", {{"LongInt", "1"}}},
      {"LongInt=00000000001", -14, kRange, {{"LongInt", "99"}}},
      {"LongInt=99999999999999999999", -14, kRange, {}},
      {"LongInt=1.0", -13, kDigits, {}},
      {"Real=1,5", 0, "Ok", {{"Real", "1.5"}}},
      {"Real=-2.25", 0, "Ok", {{"Real", "-2.25"}}},
      {"Real=+3", 0, "Ok", {{"Real", "3"}}},
      {"Real=1.2,3", -13, kDigits, {}},
      {"Real=.", -13, kDigits, {}},
      {"Real=-", -13, kDigits, {}},
      {"Real=0x10", -13, kDigits, {}},
      {"Real=12345678901", -14, kRange, {}},
  });
}

// The 255-character cut comes before the cleaning, so blanks use up the line too: after 3000 of
// them MyCall is lost. In the last case ListDir=" takes 9 characters, the text 240 and the closing
// quote 1, which leaves 5 of the x's as the next keyword, XXXXX.
TEST(CfgFileCases, LineEndsAndBadBytes) {
  std::string long_text(3000, 'x');
  RunCases({
      // Every kind of line end counts one line.
      {"MyCall=\"A\"\rBBSCall=\"B\"\rFoo=1\r",
       -5,
       "Illegal keyword at line 3 in %F: FOO",
       {{"MyCall", "A"}, {"BBSCall", "B"}}},
      {"MyCall=\"A\"\nBBSCall=\"B\"\nFoo=1\n",
       -5,
       "Illegal keyword at line 3 in %F: FOO",
       {{"MyCall", "A"}, {"BBSCall", "B"}}},
      {"MyCall=\"A\"\r\n\r\n\n\rFoo=1",
       -5,
       "Illegal keyword at line 5 in %F: FOO",
       {}},
      {"MyCall=\"A\"\r\r\n\n\r\n\rFoo=1",
       -5,
       "Illegal keyword at line 6 in %F: FOO",
       {}},
      {"MyCall\r=\n\"A\"\r\n", 0, "Ok", {{"MyCall", "A"}}},
      // Ctrl-Z ends the file wherever it stands.
      {"MyCall=\"A\"\r\n\x1a"
       "Foo=1\r\n",
       0,
       "Ok",
       {{"MyCall", "A"}}},
      {"MyCall=\"A\x1a"
       "B\"\r\n",
       -9,
       "Text exceeds line at line 1 in %F",
       {}},
      {"MyCall=\x1a\"A\"", -7, "Unexpected end of file", {}},
      {"Receive=(\"A\",\x1a\"B\")", -7, "Unexpected end of file", {}},
      // The file ends inside a quoted text.
      {"MyCall=\"ABC", -9, "Text exceeds line at line 1 in %F", {}},
      // NUL and other binary bytes are characters like any other.
      {std::string("MyCall=\"A\0B\"", 12),
       0,
       "Ok",
       {{"MyCall", std::string("A\0B", 3)}}},
      {std::string("\0\0=1", 4),
       -5,
       std::string("Illegal keyword at line 1 in %F: \0\0", 35),
       {}},
      {std::string("Silent=1\0", 9),
       -13,
       "Only digits expected at line 1 in %F",
       {}},
      {"\xff\xfe\x80\x01=\"A\"",
       -5,
       "Illegal keyword at line 1 in %F: \xff\xfe\x80\x01",
       {}},
      {"Rescan=\xff",
       -20,
       "Yes, No, True or False expected at line 1 in %F",
       {}},
      // Only the first 255 characters of a line count.
      {"MyCall=\"" + long_text + "\"",
       -9,
       "Text exceeds line at line 1 in %F",
       {}},
      {"ListDir=\"" + long_text + "\"\r\nFoo=1",
       -9,
       "Text exceeds line at line 1 in %F",
       {}},
      {"# " + long_text + "\r\nFoo=1",
       -5,
       "Illegal keyword at line 2 in %F: FOO",
       {}},
      {"MyCall=\"A\"" + std::string(300, ' ') + "Foo=1\r\nBBSCall=\"B\"",
       0,
       "Ok",
       {{"MyCall", "A"}, {"BBSCall", "B"}}},
      {std::string(3000, ' ') + "MyCall=\"A\"\r\nBBSCall=\"B\"",
       0,
       "Ok",
       {{"MyCall", "DEFAULT"}, {"BBSCall", "B"}}},
      {"ListDir=\"" + std::string(240, 'd') + "\"" + long_text,
       -5,
       "Illegal keyword at line 1 in %F: XXXXX",
       {{"ListDir", std::string(240, 'd')}}},
  });
}

TEST_F(CfgFileTest, LineNumbersGoPast65535) {
  std::string bytes(70000, '\n');
  EXPECT_EQ(Read(bytes + "Foo=1\n"), -5);
  EXPECT_EQ(CfgErrorMsg(-5),
            Message("Illegal keyword at line 70001 in %F: FOO"));
}

TEST_F(CfgFileTest, ArgumentsOfTheFileErrors) {
  EXPECT_EQ(Read("\r\n\r\nMyCall=\"" + std::string(21, 'x') + "\""), -10);
  EXPECT_EQ(CfgConfigFile, path_);
  EXPECT_EQ(CfgErrArg1, path_);
  EXPECT_EQ(CfgErrArg2, "3");
  EXPECT_EQ(CfgErrArg3, "20");

  // -7 sets no argument.
  CfgErrArg1 = "one";
  // Marker texts, which would be overwritten if -7 filled in the file and line as the other syntax
  // errors do.
  CfgErrArg2 = "two";
  CfgErrArg3 = "three";
  // The read above emptied the registry. Without this, MyCall would be unknown and the result
  // would be -5, which does set the arguments.
  settings_.Register();
  EXPECT_EQ(Read("MyCall="), -7);
  EXPECT_EQ(CfgErrArg1, "one");
  EXPECT_EQ(CfgErrArg2, "two");
  EXPECT_EQ(CfgErrArg3, "three");
}

TEST_F(CfgFileTest, MissingFileKeepsTheRegistry) {
  std::string missing = dir_ / "NONE.CFG";
  CfgErrArg2 = "two";
  EXPECT_EQ(CfgReadFile(missing), -1);
  EXPECT_EQ(CfgStatus, -1);
  EXPECT_EQ(CfgConfigFile, missing);
  EXPECT_EQ(CfgErrArg1, missing);
  // The marker stays because no line was reached: a missing file fills in the file name only.
  EXPECT_EQ(CfgErrArg2, "two");
  EXPECT_EQ(CfgErrorMsg(-1), "Configurationfile not found (" + missing + ").");

  // The same registrations serve the next read.
  WriteFile(missing, "MyCall=\"A\"\r\n");
  EXPECT_EQ(CfgReadFile(missing), 0);
  // The value arrives without a new Register, which shows that the failed attempt left the
  // registrations alone.
  EXPECT_EQ(settings_.my_call, "A");
  EXPECT_EQ(CfgStatus, -1);  // no success clears it
}

TEST_F(CfgFileTest, EveryOtherWayOutEmptiesTheRegistry) {
  // One text for each kind of ending: success, a keyword error and an early end of the file.
  for (const char* first : {"MyCall=\"A\"", "Foo=1", "MyCall="}) {
    SCOPED_TRACE(first);
    CfgInit();
    settings_.Register();
    Read(first);
    // The text is correct and MyCall was registered, so -5 can only mean that the previous read
    // removed the entry.
    EXPECT_EQ(Read("MyCall=\"B\""), -5);
    EXPECT_EQ(CfgErrArg3, "MYCALL");
  }
}

// The name exists, so this must not be taken for the missing file of -1; the failure comes when
// the directory is opened or read as a file.
TEST_F(CfgFileTest, ADirectoryOfThatNameIsAReadError) {
  std::string sub = dir_ / "SUB.CFG";
  std::filesystem::create_directory(sub);
  EXPECT_EQ(CfgReadFile(sub), -4);
  EXPECT_EQ(CfgErrorMsg(-4), "Read / write error");
  EXPECT_EQ(CfgStatus, 0);
  EXPECT_EQ(Read("MyCall=\"B\""), -5);  // the registry was emptied
}

TEST_F(CfgFileTest, InputOutputFailuresGiveReadWriteError) {
  struct Case {
    platform::FileOp op;
    int skip;
  } cases[] = {
      {platform::FileOp::kOpen, 0},
      {platform::FileOp::kRead, 0},
      {platform::FileOp::kRead, 1},  // after the first buffer
      {platform::FileOp::kClose, 0},
  };
  // Bigger than one read buffer, so that a second read is needed.
  std::string bytes = "MyCall=\"A\"\r\n" + std::string(10000, '\n') + "Foo=1";
  // The text ends in an unknown keyword, which alone would give -5. With the close failing, the
  // reader has already met it, and -4 must still win.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op) * 10 + c.skip);
    CfgInit();
    settings_.Register();
    platform::ClearFaults();
    platform::InjectFault(c.op, "MAILCONV.CFG", c.skip, EIO);
    EXPECT_EQ(Read(bytes), -4);
    // Needed before the next read, whose -5 is to come from the emptied registry; a fault still in
    // force could turn it into -4.
    platform::ClearFaults();
    EXPECT_EQ(Read("MyCall=\"B\""), -5);
  }
}

TEST_F(CfgFileTest, LongPathIsReadWholeAndNamedCut) {
  // A directory name of 100 characters alone takes the path past the 79 that CfgConfigFile keeps.
  std::string deep = dir_ / std::string(100, 'd');
  std::filesystem::create_directory(deep);
  std::string path = deep + "/MAILCONV.CFG";
  WriteFile(path, "MyCall=\"A\"\r\nFoo=1\r\n");
  EXPECT_EQ(CfgReadFile(path), -5);
  // Shows that the file at the full path was read, although the name kept for messages is cut.
  EXPECT_EQ(settings_.my_call, "A");
  EXPECT_EQ(CfgConfigFile, path.substr(0, 79));
  EXPECT_EQ(CfgErrorMsg(-5),
            "Illegal keyword at line 2 in " + path.substr(0, 79) + ": FOO");
}

TEST_F(CfgFileTest, RandomBytesGiveAKnownResult) {
  // Bytes biased towards the syntax, from a fixed seed: every file must end
  // in one of the reader's codes with its message, and nothing may crash.
  static const char kSyntax[] =
      "=\"(),#\t\r\n\x1a\0 0x1FfYESNO-+.MyCallSilentReceive\xff\x80Rescan";
  // The length is given because the syntax bytes include a NUL, where a plain conversion would
  // stop. The 1 taken off is the literal's own closing NUL.
  const std::string alphabet(kSyntax, sizeof kSyntax - 1);
  // The standard fixes the sequence of mt19937 for a given seed, and the plain remainders below
  // avoid the library's distributions, which may differ, so a failing round can be repeated
  // elsewhere.
  std::mt19937 random(20261222);
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    size_t size = random() % 300;
    for (size_t i = 0; i < size; ++i) {
      // About one byte in four is taken from all 256 values, the others from the syntax
      // characters, so that many rounds get past the first keyword check's simplest failures.
      bytes += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                 : alphabet[random() % alphabet.size()];
    }
    CfgInit();
    // Local to the round and registered after CfgInit, so that the count checked at the end
    // belongs to this read and not to the fixture's settings_.
    Settings settings;
    settings.Register();
    int16_t result = Read(bytes);
    SCOPED_TRACE(Printable(bytes));
    // -1 is left out because the file was just written and must be found.
    EXPECT_TRUE(result == 0 || (result <= -3 && result >= -15) || result == -20)
        << result;
    EXPECT_NE(CfgErrorMsg(result), "Unknown error");
    EXPECT_LE(settings.receive_count, kCapacity);
  }
}

}  // namespace
}  // namespace cfgtool
