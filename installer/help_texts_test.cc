/*
 * Drives LoadHelpTexts with description files the tests write, and checks what it leaves in the
 * shared settings, on the console and as exit code.
 */
#include "installer/help_texts.h"

#include "installer/test_support.h"

namespace installer {
namespace {

using HelpTextsTest = InstallerTest;

TEST_F(HelpTextsTest, SeparatorsAndJoining) {
  // Only an exact "$" separates: "$ " with its trailing blank is text and opens text 2, and the
  // two separators in a row leave text 3 empty.
  Write("MCV_INST.DES",
        "\r\n\r\nfirst\r\n\r\nsecond line\r\n$\r\n$ \r\ntext\r\n$\r\n$\r\n"
        "four\r\n");
  LoadHelpTexts();
  EXPECT_EQ(settings.HelpText(1).str(), "first\r\n\r\nsecond line");
  EXPECT_EQ(settings.HelpText(2).str(), "$ \r\ntext");
  EXPECT_EQ(settings.HelpText(3).str(), "");
  EXPECT_EQ(settings.HelpText(4).str(), "four");
  EXPECT_EQ(settings.HelpText(5).str(), "");
  EXPECT_EQ(Console(), "");
}

TEST_F(HelpTextsTest, StopsAfterTwentiethSeparatorAndCutsAt255) {
  std::string des;
  for (int n = 1; n <= 20; ++n)
    des += "text " + std::to_string(n) + "\r\n$\r\n";
  des += "ignored\r\n";
  Write("MCV_INST.DES", des);
  LoadHelpTexts();
  EXPECT_EQ(settings.HelpText(20).str(), "text 20");

  Write("MCV_INST.DES", std::string(200, 'a') + "\r\n" + std::string(100, 'b'));
  LoadHelpTexts();
  // 200 letters, 2 characters of CR LF and 53 letters make 255, so 47 of the 100 letters b are
  // cut.
  EXPECT_EQ(settings.HelpText(1).str(),
            std::string(200, 'a') + "\r\n" + std::string(53, 'b'));
  EXPECT_EQ(settings.HelpText(2).str(), "");
}

TEST_F(HelpTextsTest, MissingAndUnreadable) {
  // A value left from before shows that the texts are emptied even when the file is missing.
  settings.HelpText(1) = "stale";
  LoadHelpTexts();
  EXPECT_EQ(settings.HelpText(1).str(), "");
  EXPECT_EQ(Console(),
            "*** Warning: No descriptionfile found (MCV_INST.DES).\r\n");

  ConsoleText().clear();
  Write("MCV_INST.DES", "x\r\n");
  platform::InjectFault(platform::FileOp::kRead, "MCV_INST.DES", 0, 5);
  EXPECT_EQ(ExitCodeOf(LoadHelpTexts), 1);
  EXPECT_EQ(Console(), "*** Error: Could not read MCV_INST.DES.\a\r\n");
}

}  // namespace
}  // namespace installer
