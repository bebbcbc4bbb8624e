/*
 * Checks ReadSettingsFile by its effects: a test writes a configuration file into its own
 * directory, loads it, and compares the global settings and the console text with what is
 * expected. The fixture resets the settings before each test, so nothing carries over except
 * between loads inside one test.
 */
#include "installer/settings_load.h"

#include "installer/test_support.h"

namespace installer {
namespace {

using SettingsLoadTest = InstallerTest;

// Puts each element on a line of its own, so that even a list of 49 has short lines: stem R and n
// = 2 give ("R1", then CR LF, then "R2").
std::string QuotedList(const std::string& stem, int n) {
  std::string list = "(";
  for (int i = 1; i <= n; ++i) {
    if (i > 1) list += ",\r\n";
    list += "\"" + stem + std::to_string(i) + "\"";
  }
  return list + ")";
}

// An element that begins with "<" or "@" keeps it; the others get ">" in front, even the empty
// one. The prefix counts towards the 20 characters of an Exclude element, so of the letters A to T
// the T is cut. RXSubject takes no prefix.
TEST_F(SettingsLoadTest, PrefixesOfReceiveAndExclude) {
  Write("MAILCONV.CFG",
        "Receive = (\"QQ0AB\", \"<QQ0AB\", \"@QQ0CD\", \"\")\r\n"
        "Exclude = (\"ABCDEFGHIJKLMNOPQRST\", \">X\")\r\n"
        "RXSubject = (\"*NEWS*\")\r\n");
  ReadSettingsFile("MAILCONV.CFG");
  ASSERT_EQ(settings.Receive.count, 4);
  EXPECT_EQ(settings.Receive.element(1).str(), ">QQ0AB");
  EXPECT_EQ(settings.Receive.element(2).str(), "<QQ0AB");
  EXPECT_EQ(settings.Receive.element(3).str(), "@QQ0CD");
  EXPECT_EQ(settings.Receive.element(4).str(), ">");
  ASSERT_EQ(settings.Exclude.count, 2);
  EXPECT_EQ(settings.Exclude.element(1).str(), ">ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(settings.Exclude.element(2).str(), ">X");
  ASSERT_EQ(settings.RXSubject.count, 1);
  EXPECT_EQ(settings.RXSubject.element(1).str(), "*NEWS*");
  EXPECT_EQ(Console(), "");
}

// The merged order is not that of the file: Receive's own elements come first, then RxTo, RxFrom
// and RxToBBS, although RxToBBS is written first here.
TEST_F(SettingsLoadTest, MergesInOrderWithPrefixes) {
  Write("OLD.CFG",
        "RxToBBS = (\"WW\")  RxFrom = (\"F1\", \"F2\")\r\n"
        "RxTo = (\"T1\")\r\n"
        "Receive = (\"<R1\")\r\n");
  ReadSettingsFile("OLD.CFG");
  ASSERT_EQ(settings.Receive.count, 5);
  const char* expected[] = {"<R1", ">T1", "<F1", "<F2", "@WW"};
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(settings.Receive.element(i).str(), expected[i - 1]) << i;
  }
}

TEST_F(SettingsLoadTest, OverflowWarningDropsTheRest) {
  // 49 elements leave one free place of 50: A takes it, B and C get a warning each, and the run
  // goes on.
  Write("MAILCONV.CFG", "Receive = " + QuotedList("R", 49) +
                            "\r\nRxTo = (\"A\", \"B\", \"C\")\r\n");
  ReadSettingsFile("MAILCONV.CFG");
  ASSERT_EQ(settings.Receive.count, 50);
  EXPECT_EQ(settings.Receive.element(50).str(), ">A");
  EXPECT_EQ(Console(),
            "*** Warning: Autoforward-list to long: B\r\n"
            "*** Warning: Autoforward-list to long: C\r\n");
}

TEST_F(SettingsLoadTest, ScalarsTargetDirAndDefaultConfig) {
  // The file below has no MyCall, so the load must leave this value alone.
  settings.MyCall = "KEEP";
  Write("PREPROC.CFG",
        "TargetDir = \"D:\\LISTS\\\"\r\nBBSCall=\"QQ0ZZ\"\r\n"
        "DefaultConfig = No\r\nSilent = 3\r\nEscChar = \"x\"\r\n"
        "Rescan = yes\r\n");
  ReadSettingsFile("PREPROC");  // ".CFG" appended
  EXPECT_EQ(settings.ListDir.str(), "D:\\LISTS\\");
  EXPECT_EQ(settings.BBSCall.str(), "QQ0ZZ");
  EXPECT_EQ(settings.MyCall.str(), "KEEP");
  EXPECT_FALSE(settings.DefaultConfig);
  EXPECT_EQ(settings.Silent, 3);
  EXPECT_TRUE(settings.Rescan);
}

TEST_F(SettingsLoadTest, EveryLoadStartsTheListsEmpty) {
  Write("A.CFG", "Receive = (\"X\")\r\nExclSubj = (\"S\")\r\n");
  // Names no list at all, yet the lists loaded from A.CFG must be gone afterwards.
  Write("B.CFG", "ListDir = \"L\"\r\n");
  ReadSettingsFile("A.CFG");
  ASSERT_EQ(settings.Receive.count, 1);
  ReadSettingsFile("B.CFG");
  EXPECT_EQ(settings.Receive.count, 0);
  EXPECT_EQ(settings.ExclSubj.count, 0);
}

TEST_F(SettingsLoadTest, ConfigurationErrorEndsWithWarning) {
  Write("MAILCONV.CFG", "MyCall = \"A\"\r\nFoo = \"x\"\r\n");
  EXPECT_EQ(ExitCodeOf([] { ReadSettingsFile("MAILCONV.CFG"); }), 1);
  EXPECT_EQ(
      Console(),
      "*** Warning: Illegal keyword at line 2 in MAILCONV.CFG: FOO\a\r\n");

  // The sink only appends, so the first message must go before the second is compared whole.
  ConsoleText().clear();
  Write("MAILCONV.CFG", "Verbose = maybe\r\n");
  EXPECT_EQ(ExitCodeOf([] { ReadSettingsFile("MAILCONV.CFG"); }), 1);
  EXPECT_EQ(Console(),
            "*** Warning: Yes, No, True or False expected at line 1 in "
            "MAILCONV.CFG\a\r\n");
}

}  // namespace
}  // namespace installer
