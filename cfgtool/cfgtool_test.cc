// Toolkit state, registration (names, misuse, memory exhaustion) and the
// message table.

#include "cfgtool/cfgtool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace cfgtool {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Exercises registration, reset and message texts through the public calls, checking registrations
// by what a later file read or command-line parse does with them. The toolkit's state is global,
// so the fixture resets it before and after each test, and loops over case tables reset it again
// where they register anything. Reading and parsing use up the registrations, which is why tests
// register again between steps. Calls that end the program run as death tests in a child process.
class CfgToolTest : public ::testing::Test {
 protected:
  void SetUp() override { CfgInit(); }
  void TearDown() override { CfgInit(); }

  // Reads a one-file fixture with whatever is registered.
  int16_t ReadText(const std::string& text) {
    // The same file is overwritten on each call. The read empties the variable registry whether it
    // succeeds or stops at an error, so a test that reads twice must register its variables again
    // in between.
    std::string path = dir_ / "TEST.CFG";
    WriteFile(path, text);
    return CfgReadFile(path);
  }

  // GoogleTest builds a new fixture object for each test, so each one gets its own directory
  // object.
  TempDir dir_;
};

// The death-test child's standard output goes where the death test looks:
// to standard error.
template <typename F>
void WithStdoutOnStderr(F run) {
  // Text still buffered for stdout would otherwise be written after the switch and turn up in the
  // output that the death test compares.
  std::fflush(stdout);
  ::dup2(2, 1);
  run();
}

// Gives the Func case a valid, non-null location, so that the kind is the only thing left to
// refuse.
void Noop() {}

// Uses TEST rather than the fixture, whose SetUp would call CfgInit and hide whether the start-up
// state is right by itself.
TEST(CfgStartTest, StateIsSetUpWithoutAnyCall) {
  // A fresh process, so that no other test has touched the state yet: the
  // test binary started again. Under the emulator of a cross build it
  // cannot start itself (its programs start only through the emulator);
  // there CTest runs each case in a process of its own, so the forked
  // child of the default style is as fresh.
#ifndef MAILCONV_TEST_EMULATOR
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  // All checks run in the child and come back as its exit code: 0 when everything holds, 3
  // otherwise. The -17 depends on strict switches being the default as well as on an empty
  // registry.
  EXPECT_EXIT(
      {
        bool fresh =
            CfgStatus == 0 && CfgSwitchChar == '/' && !CfgCaseSensitive &&
            CfgStrictSwitches && CfgConfigFile.empty() && CfgErrArg1.empty() &&
            CfgErrArg2.empty() && CfgErrArg3.empty() &&
            CfgConfigFile.max_len() == 79 && CfgErrArg1.max_len() == 79 &&
            CfgErrArg2.max_len() == 79 && CfgErrArg3.max_len() == 79;
        // Empty registries: a parse of a registered-looking text fails.
        std::string text = "/V";
        bool empty_switches = CfgParseCmdLine(text) == -17;
        std::_Exit(fresh && empty_switches ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

// Moves each piece of state away from its default first, so that a value CfgInit forgot to reset
// would show up.
TEST_F(CfgToolTest, InitResetsEverything) {
  bool v = false;
  ShortString s(20);
  CfgAddVar("MyCall", &s, StringVar, 20);
  CfgAddSwitch('V', &v, BoolVar, 0);
  CfgStatus = -5;
  CfgSwitchChar = '-';
  CfgCaseSensitive = true;
  CfgStrictSwitches = false;
  CfgConfigFile = "X";
  CfgErrArg1 = "1";
  CfgErrArg2 = "2";
  CfgErrArg3 = "3";
  // Set after the two registrations, since a limit of 0 would have refused them.
  CfgSetEntryLimitForTesting(0);

  CfgInit();
  EXPECT_EQ(CfgStatus, 0);
  EXPECT_EQ(CfgSwitchChar, '/');
  EXPECT_FALSE(CfgCaseSensitive);
  EXPECT_TRUE(CfgStrictSwitches);
  EXPECT_TRUE(CfgConfigFile.empty());
  EXPECT_TRUE(CfgErrArg1.empty());
  EXPECT_TRUE(CfgErrArg2.empty());
  EXPECT_TRUE(CfgErrArg3.empty());
  std::string text = "/V";
  EXPECT_EQ(CfgParseCmdLine(text), -17);  // V is gone
  EXPECT_FALSE(v);
  EXPECT_EQ(ReadText("MyCall=\"A\""), -5);  // MYCALL is gone
  CfgAddVar("MyCall", &s, StringVar, 20);   // and the limit too
  // Succeeds only if the limit of 0 was lifted; otherwise the registration would have been refused
  // and the read would give -5 again.
  EXPECT_EQ(ReadText("MyCall=\"A\""), 0);
  EXPECT_EQ(s, "A");
}

// Registers a name in one spelling and looks it up by another, so the table covers the treatment
// of names on both sides: letter case, blanks inside a keyword and the cut to 20 characters. The
// 19-character keyword must fail, which shows that a mere prefix does not match.
TEST_F(CfgToolTest, VariableNamesAreUpperCasedAndCut) {
  struct Case {
    std::string registered;
    std::string in_file;
    bool found;
  } cases[] = {
      {"MyCall", "MYCALL", true},
      {"MyCall", "mycall", true},
      {"MYCALL", "My Call", true},
      // 25 characters: the first 20 count, upper-cased.
      {"abcdefghijklmnopqrstuvwxy", "ABCDEFGHIJKLMNOPQRST", true},
      {"abcdefghijklmnopqrstuvwxy", "ABCDEFGHIJKLMNOPQRSTZZZ", true},
      {"abcdefghijklmnopqrstuvwxy", "ABCDEFGHIJKLMNOPQRS", false},
      // Code page 437 letters are not upper-cased: a with ring stays 134.
      {"K\x86", "K\x86", true},
      {"K\x86", "K\x8f", false},
      {"k\x86", "K\x86", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registered + " / " + c.in_file);
    // Clears what the previous case left behind, so each look-up sees exactly one registered name.
    CfgInit();
    ShortString value(20);
    CfgAddVar(c.registered, &value, StringVar, 20);
    int16_t result = ReadText(c.in_file + "=\"ABC\"");
    EXPECT_EQ(result, c.found ? 0 : -5);
    // An unknown keyword must also leave the variable untouched, hence the empty string.
    EXPECT_EQ(value, c.found ? "ABC" : "");
  }
}

TEST_F(CfgToolTest, FirstOfTwoEqualNamesIsAssigned) {
  ShortString first(20), second(20);
  CfgAddVar("MyCall", &first, StringVar, 20);
  CfgAddVar("MYCALL", &second, StringVar, 20);
  EXPECT_EQ(ReadText("MyCall = \"ABC\""), 0);
  EXPECT_EQ(first, "ABC");
  EXPECT_EQ(second, "");

  bool v1 = false, v2 = false;
  // Case-insensitive registration stores both letters as V, which makes them equal names.
  CfgAddSwitch('V', &v1, BoolVar, 0);
  CfgAddSwitch('v', &v2, BoolVar, 0);
  std::string text = "/V";
  EXPECT_EQ(CfgParseCmdLine(text), 0);
  EXPECT_TRUE(v1);
  EXPECT_FALSE(v2);
}

// Follows the count through its two roles: it goes in as the capacity 50, drops to 0 at
// registration, and ends as the number of elements read. Filling the list to exactly its capacity
// checks that the last place can be used.
TEST_F(CfgToolTest, ArrayRegistrationTakesTheCapacityAndZeroesTheCount) {
  std::vector<ShortString> items(50, ShortString(35));
  uint16_t count = 50;
  CfgAddArrayVar("Receive", items.data(), ArrayVar, 35, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(CfgStatus, 0);
  std::string list = "Receive = (";
  for (int i = 1; i <= 50; ++i) {
    // Builds "1","2" and so on, with the comma put before every element but the first.
    list += (i > 1 ? ",\"" : "\"") + std::to_string(i) + "\"";
  }
  EXPECT_EQ(ReadText(list + ")"), 0);
  EXPECT_EQ(count, 50);
  EXPECT_EQ(items[49], "50");
}

TEST_F(CfgToolTest, SwitchLetterCaseFollowsCaseSensitivity) {
  struct Case {
    bool case_sensitive;
    char registered;
    std::string text;
    int16_t result;
    bool set;
  } cases[] = {
      {false, 'v', "/V", 0, true},   {false, 'v', "/v", 0, true},
      {false, 'V', "/v", 0, true},   {true, 'v', "/v", 0, true},
      {true, 'v', "/V", -17, false}, {true, 'V', "/v", -17, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.registered) + " " + c.text);
    CfgInit();
    // Has to stand between the two calls: CfgInit sets the flag back to false, and CfgAddSwitch
    // reads it to decide whether to upper-case the letter.
    CfgCaseSensitive = c.case_sensitive;
    bool v = false;
    CfgAddSwitch(c.registered, &v, BoolVar, 0);
    std::string text = c.text;
    EXPECT_EQ(CfgParseCmdLine(text), c.result);
    EXPECT_EQ(v, c.set);
  }
}

TEST_F(CfgToolTest, NoMemoryForAnEntryRegistersNothing) {
  ShortString call(20);
  ShortString items[3] = {ShortString(20), ShortString(20), ShortString(20)};
  uint16_t count = 3;
  bool v = false;

  CfgSetEntryLimitForTesting(1);
  CfgAddVar("BBSCall", &call, StringVar, 20);  // the one entry left
  EXPECT_EQ(CfgStatus, 0);
  CfgAddArrayVar("Receive", items, ArrayVar, 20, &count);
  EXPECT_EQ(CfgStatus, -2);
  EXPECT_EQ(count, 3);  // keeps the capacity
  CfgAddVar("MyCall", &call, StringVar, 20);
  // Refused although no switch is registered, because the one variable already uses up the shared
  // limit.
  CfgAddSwitch('V', &v, BoolVar, 0);
  EXPECT_EQ(CfgStatus, -2);
  EXPECT_EQ(CfgErrorMsg(CfgStatus), "Out of memory");

  // A keyword whose registration failed is unknown to the reader.
  EXPECT_EQ(ReadText("BBSCall=\"X\"\nMyCall=\"ABC\"\n"), -5);
  EXPECT_EQ(CfgErrArg3, "MYCALL");
  EXPECT_EQ(call, "X");

  // The reader released its entry; the switch registry is empty, and the
  // earlier -2 comes back from a correct command line.
  CfgAddSwitch('V', &v, BoolVar, 0);
  std::string text = "/V";
  EXPECT_EQ(CfgParseCmdLine(text), -2);
  EXPECT_TRUE(v);
  EXPECT_EQ(text, "");
}

// One set of arguments serves all codes, so the expected texts show which argument each message
// uses and where. The last four cases fall outside the table: one step past either end, and the
// two extremes of int16_t.
TEST_F(CfgToolTest, ErrorMessagesOfEveryCode) {
  CfgErrArg1 = "MAILCONV.CFG";
  CfgErrArg2 = "12";
  CfgErrArg3 = "FOO";
  struct Case {
    int16_t code;
    std::string text;
  } cases[] = {
      {0, "Ok"},
      {-1, "Configurationfile not found (MAILCONV.CFG)."},
      {-2, "Out of memory"},
      {-3,
       "Too many elements in array at line 12 in MAILCONV.CFG. (Max FOO "
       "allowed)"},
      {-4, "Read / write error"},
      {-5, "Illegal keyword at line 12 in MAILCONV.CFG: FOO"},
      {-6, "'=' expected at line 12 in MAILCONV.CFG"},
      {-7, "Unexpected end of file"},
      {-8, "'\"' expected at line 12 in MAILCONV.CFG"},
      {-9, "Text exceeds line at line 12 in MAILCONV.CFG"},
      {-10,
       "Too many characters in text at line 12 in MAILCONV.CFG. (Max "
       "FOO allowed)"},
      {-11, "'(' expected at line 12 in MAILCONV.CFG"},
      {-12, "',' or ')' expected at line 12 in MAILCONV.CFG"},
      {-13, "Only digits expected at line 12 in MAILCONV.CFG"},
      {-14, "Value out of range at line 12 in MAILCONV.CFG"},
      {-15, "Bad hex digit at line 12 in MAILCONV.CFG"},
      {-16, "Unexpected end of commandline."},
      {-17, "Illegal switch (MAILCONV.CFG)"},
      {-18, "Parameter expected (MAILCONV.CFG)"},
      {-19, "Parameter-string too long. Max 12 (MAILCONV.CFG)"},
      {-20, "Yes, No, True or False expected at line 12 in MAILCONV.CFG"},
      {-21, "Expected a number after /MAILCONV.CFG (12)"},
      {-22, "Unknown error"},
      {1, "Unknown error"},
      {-32768, "Unknown error"},
      {32767, "Unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CfgErrorMsg(c.code), c.text);
  }
}

TEST_F(CfgToolTest, ErrorMessageUsesArgumentsAsTheyStandAndIsCutAt255) {
  // Changed to show that the message keeps its slash whatever the switch character is.
  CfgSwitchChar = '-';
  CfgErrArg1 = "S";
  CfgErrArg2 = "0-255";
  EXPECT_EQ(CfgErrorMsg(-21), "Expected a number after /S (0-255)");

  CfgErrArg1 = std::string(79, 'F');
  CfgErrArg2 = std::string(79, '2');
  CfgErrArg3 = std::string(79, '3');
  std::string full = "Too many elements in array at line " +
                     std::string(79, '2') + " in " + std::string(79, 'F') +
                     ". (Max " + std::string(79, '3') + " allowed)";
  // Guards the comparison below: with a shorter text, substr would return it whole and the cut
  // would go untested. Here the full text has 292 characters.
  ASSERT_GT(full.size(), 255u);
  EXPECT_EQ(CfgErrorMsg(-3), full.substr(0, 255));
}

// Each call runs in a child process, so ending the program does not end the test run. Eq compares
// the complete output, including the bell and the newline, so any extra text fails the case.
TEST_F(CfgToolTest, MisuseEndsTheProgramWithItsMessage) {
  uint8_t byte = 0;
  ShortString text(20);
  ShortString items[2] = {ShortString(20), ShortString(20)};
  uint16_t count = 2;
  int32_t long_int = 0;
  EXPECT_EXIT(
      WithStdoutOnStderr([&] { CfgAddVar("MyList", items, ArrayVar, 20); }),
      testing::ExitedWithCode(1),
      testing::Eq("*** Error (CfgTool): Arraytype not allowed in call "
                  "to \"CfgAddVar\" (MYLIST)\a\n"));
  // The name in the message is whole, not cut to 20 characters.
  EXPECT_EXIT(WithStdoutOnStderr([&] {
                // Func is above 7 like ArrayVar, so it gets the same Arraytype wording.
                CfgAddVar("Help_Procedure_Of_The_Converter", &Noop, Func, 0);
              }),
              testing::ExitedWithCode(1),
              testing::Eq("*** Error (CfgTool): Arraytype not allowed in call "
                          "to \"CfgAddVar\" (HELP_PROCEDURE_OF_THE_CONVERTER)"
                          "\a\n"));
  // Kind 200 names no type at all; it is refused by the same comparison, before the location is
  // looked at.
  EXPECT_EXIT(WithStdoutOnStderr([&] { CfgAddVar("x", &byte, 200, 0); }),
              testing::ExitedWithCode(1),
              testing::Eq("*** Error (CfgTool): Arraytype not allowed in call "
                          "to \"CfgAddVar\" (X)\a\n"));
  EXPECT_EXIT(WithStdoutOnStderr([&] {
                CfgAddArrayVar("Receive", items, StringVar, 20, &count);
              }),
              testing::ExitedWithCode(1),
              testing::Eq("*** Error (CfgTool): Var-type not allowed in call "
                          "to \"CfgAddArrayVar\" (RECEIVE)\a\n"));
  // The location fits LongIntVar, so the refusal comes from the kind alone: switches accept fewer
  // kinds than variables do.
  EXPECT_EXIT(
      WithStdoutOnStderr([&] { CfgAddSwitch('l', &long_int, LongIntVar, 0); }),
      testing::ExitedWithCode(1),
      testing::Eq("*** Error (CfgTool): Only types StringVar, BoolVar, "
                  "ByteVar and Func\n"
                  "                     allowed in call to \"CfgAddSwitch\" "
                  "(L)\a\n"));
  EXPECT_EXIT(WithStdoutOnStderr([&] {
                // Keeps the letter in lower case, so the message shows (l) where the case above
                // shows (L). The change is made in the child and does not reach the parent's
                // state.
                CfgCaseSensitive = true;
                CfgAddSwitch('l', &text, ArrayVar, 20);
              }),
              testing::ExitedWithCode(1),
              testing::Eq("*** Error (CfgTool): Only types StringVar, BoolVar, "
                          "ByteVar and Func\n"
                          "                     allowed in call to "
                          "\"CfgAddSwitch\" (l)\a\n"));
}

// Here the kinds are acceptable to each operation, so the checks on kind pass and those on the
// location must do the refusing.
TEST_F(CfgToolTest, LocationOfTheWrongTypeEndsTheProgram) {
  bool flag = false;
  uint8_t byte = 0;
  ShortString items[1] = {ShortString(20)};
  EXPECT_EXIT(
      WithStdoutOnStderr([&] { CfgAddVar("Rescan", &byte, BoolVar, 0); }),
      testing::ExitedWithCode(1),
      testing::Eq("*** Error (CfgTool): Location does not fit the "
                  "type in call to \"CfgAddVar\" (RESCAN)\a\n"));
  EXPECT_EXIT(WithStdoutOnStderr([&] {
                // The cast selects the ShortString* alternative; a bare nullptr would fit several
                // pointer types and not compile. The type therefore matches the kind, and only the
                // null check can refuse it.
                CfgAddVar("MyCall", static_cast<ShortString*>(nullptr),
                          StringVar, 20);
              }),
              testing::ExitedWithCode(1),
              testing::Eq("*** Error (CfgTool): Location does not fit the "
                          "type in call to \"CfgAddVar\" (MYCALL)\a\n"));
  EXPECT_EXIT(WithStdoutOnStderr([&] {
                // The array itself is valid; the missing count is refused because registration
                // reads the capacity through it.
                CfgAddArrayVar("Receive", items, ArrayVar, 20, nullptr);
              }),
              testing::ExitedWithCode(1),
              testing::Eq("*** Error (CfgTool): Location does not fit the "
                          "type in call to \"CfgAddArrayVar\" (RECEIVE)\a\n"));
  // A bool* has index 5, while Func requires index 8, the function pointer.
  EXPECT_EXIT(WithStdoutOnStderr([&] { CfgAddSwitch('h', &flag, Func, 0); }),
              testing::ExitedWithCode(1),
              testing::Eq("*** Error (CfgTool): Location does not fit the "
                          "type in call to \"CfgAddSwitch\" (H)\a\n"));
}

}  // namespace
}  // namespace cfgtool
