/*
 * Checks the virtual text screen through the headless backend, whose keys, pauses and Ctrl changes
 * come from a script. The console is one shared record, so the fixture starts the screen before
 * each of its tests and stops it afterwards. Results are read back as cells, row text and cursor
 * positions. The last two tests use no fixture, since starting, stopping and exiting are what they
 * check.
 */
#include "platform/screen_console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cursor.h"
#include "platform/screen_headless.h"
#include "platform/screen_headless_testing.h"

namespace platform {
namespace {

class ScreenConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { StartHeadlessScreenForTest(); }
  void TearDown() override { StopScreen(); }

  // Characters col..col+len-1 of a row.
  static std::string Text(int col, int row, int len) {
    // Columns count from 1 and string offsets from 0; a row has one byte per cell, so the offset
    // is exact.
    return ScreenRowText(row).substr(col - 1, len);
  }
};

TEST_F(ScreenConsoleTest, FreshScreen) {
  EXPECT_EQ(ReadCell(1, 1), (ScreenCell{' ', 0x07}));
  EXPECT_EQ(ReadCell(80, 25), (ScreenCell{' ', 0x07}));
  EXPECT_EQ(OutputArea(), (ScreenRect{1, 1, 80, 25}));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(TextAttr(), 0x07);
  EXPECT_TRUE(ScreenCursorVisible());
  EXPECT_FALSE(ScreenMonochrome());
}

TEST_F(ScreenConsoleTest, CellsOutsideTheScreen) {
  // By the row arithmetic (0, 1) would be index -1, (81, 1) the first cell of row 2 and (1, 26)
  // index 2000, one past the end.
  WriteCell(0, 1, {'X', 0x1F});
  WriteCell(81, 1, {'X', 0x1F});
  WriteCell(1, 26, {'X', 0x1F});
  EXPECT_EQ(ReadCell(0, 1), (ScreenCell{' ', 0x07}));
  EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
  WriteCell(80, 25, {'Z', 0x4E});
  EXPECT_EQ(ReadCell(80, 25), (ScreenCell{'Z', 0x4E}));
  EXPECT_EQ(WhereX(), 1);  // writing a cell does not move the cursor
}

TEST_F(ScreenConsoleTest, WritesInTheAttributeAndWrapsAtTheAreaEdge) {
  SetOutputArea(10, 5, 14, 7);
  SetTextAttr(0x1E);
  // The area is five columns wide: a to e fill row 5, f and g go to columns 10 and 11 of row 6,
  // and the cursor ends at screen column 12, which is column 3 of the area.
  ConWrite("abcdefg");
  EXPECT_EQ(Text(10, 5, 5), "abcde");
  EXPECT_EQ(Text(10, 6, 5), "fg   ");
  EXPECT_EQ(ReadCell(15, 5).ch, ' ');  // right of the area untouched
  EXPECT_EQ(ReadCell(10, 5), (ScreenCell{'a', 0x1E}));
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);
  EXPECT_EQ(CursorScreenColumn(), 12);
  EXPECT_EQ(CursorScreenRow(), 6);
}

TEST_F(ScreenConsoleTest, ScrollsTheAreaAtItsBottom) {
  // Markers just left and right of the area would move up if scrolling copied whole screen rows.
  WriteCell(9, 6, {'L', 0x07});
  WriteCell(15, 6, {'R', 0x07});
  SetOutputArea(10, 5, 14, 6);
  ConWriteLine("one");
  // This line end falls on the bottom row and scrolls: "one" is lost, "two" moves to row 5 and row
  // 6 is blank for "three".
  ConWriteLine("two");
  SetTextAttr(0x30);
  ConWrite("three");  // fills the bottom row: wraps and scrolls again
  EXPECT_EQ(Text(10, 5, 5), "three");
  EXPECT_EQ(Text(10, 6, 5), "     ");
  EXPECT_EQ(ReadCell(10, 6).attr, 0x30);  // the new row in the attribute
  EXPECT_EQ(ReadCell(9, 6).ch, 'L');      // outside the area kept
  EXPECT_EQ(ReadCell(15, 6).ch, 'R');
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
}

TEST_F(ScreenConsoleTest, ControlCharacters) {
  // The backspace only moves the cursor, so X overwrites c; after the return Y overwrites a, and
  // the line feed goes from column 2 of row 1 to column 2 of row 2.
  ConWrite("abc\bX\rY\n\a");
  EXPECT_EQ(Text(1, 1, 3), "YbX");
  EXPECT_EQ(WhereX(), 2);  // line feed keeps the column
  EXPECT_EQ(WhereY(), 2);
  EXPECT_EQ(HeadlessBellCount(), 1);
  ConWrite("\b\b\b");  // not past column 1
  EXPECT_EQ(WhereX(), 1);
  Bell();
  EXPECT_EQ(HeadlessBellCount(), 2);
  ConWriteGlyphs("\a\t\n");
  EXPECT_EQ(Text(1, 2, 3), "\a\t\n");
  EXPECT_EQ(HeadlessBellCount(), 2);
}

TEST_F(ScreenConsoleTest, AreaCursorAndClearing) {
  SetOutputArea(20, 10, 30, 12);
  EXPECT_EQ(OutputArea(), (ScreenRect{20, 10, 30, 12}));
  // The area is 11 columns by 3 rows, so (11, 3) is its last cell and x = 12 the first position
  // outside.
  GotoXY(11, 3);
  EXPECT_EQ(CursorScreenColumn(), 30);
  EXPECT_EQ(CursorScreenRow(), 12);
  GotoXY(12, 1);  // outside: ignored
  GotoXY(0, 1);
  EXPECT_EQ(WhereX(), 11);
  EXPECT_EQ(WhereY(), 3);
  SetOutputArea(0, 1, 10, 10);  // bad corners: ignored
  SetOutputArea(30, 1, 20, 10);
  EXPECT_EQ(OutputArea(), (ScreenRect{20, 10, 30, 12}));

  SetTextAttr(0x47);
  ClearArea();
  EXPECT_EQ(ReadCell(20, 10), (ScreenCell{' ', 0x47}));
  EXPECT_EQ(ReadCell(30, 12), (ScreenCell{' ', 0x47}));
  EXPECT_EQ(ReadCell(31, 12), (ScreenCell{' ', 0x07}));
  EXPECT_EQ(WhereX(), 1);
  ConWrite("abcdef");
  GotoXY(3, 1);
  SetTextAttr(0x07);
  // The cells from column 3 on take the new attribute, while a and b before the cursor keep the
  // old one.
  ClearToLineEnd();
  EXPECT_EQ(Text(20, 10, 11), "ab         ");
  EXPECT_EQ(ReadCell(22, 10).attr, 0x07);
  EXPECT_EQ(ReadCell(21, 10).attr, 0x47);
  EXPECT_EQ(WhereX(), 3);
}

TEST_F(ScreenConsoleTest, CursorHandlerActsOnTheScreen) {
  // This goes through the handler installed by StartScreen, not through the screen's own setter.
  SetCursorVisible(false);
  EXPECT_FALSE(ScreenCursorVisible());
  SetCursorVisible(true);
  EXPECT_TRUE(ScreenCursorVisible());
}

TEST_F(ScreenConsoleTest, KeysFromTheScript) {
  // Three keys in the script give four bytes to read, as the extended key counts for two.
  HeadlessPushKeys("a" + ExtKey(kScanUp) + "\r");
  EXPECT_TRUE(KeyPressed());
  EXPECT_TRUE(KeyPressed());  // looking does not take the key
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());  // the scan code is still waiting
  EXPECT_EQ(ReadKey(), kScanUp);
  EXPECT_EQ(ReadKey(), 13);
  EXPECT_FALSE(KeyPressed());
}

TEST_F(ScreenConsoleTest, PausesAndCtrlChanges) {
  HeadlessPushKeys("x");
  HeadlessPushPause();
  HeadlessPushCtrl(true);
  HeadlessPushKeys("y");
  HeadlessPushCtrl(false);
  EXPECT_FALSE(CtrlHeld());
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_FALSE(KeyPressed());  // the pause
  EXPECT_FALSE(CtrlHeld());
  // The look applies Ctrl down and moves y into the type-ahead. The release behind it stays in the
  // script until the backend is asked again, so Ctrl still reads as held after y is taken.
  EXPECT_TRUE(KeyPressed());  // looks past the Ctrl change to "y"
  EXPECT_TRUE(CtrlHeld());
  EXPECT_EQ(ReadKey(), 'y');
  EXPECT_TRUE(CtrlHeld());
  EXPECT_FALSE(KeyPressed());  // the release, and nothing after it
  EXPECT_FALSE(CtrlHeld());
  HeadlessSetCtrl(true);
  EXPECT_TRUE(CtrlHeld());

  HeadlessPushPause();
  HeadlessPushKeys("z");
  EXPECT_EQ(ReadKey(), 'z');  // a wait passes over a pause
  EXPECT_EQ(HeadlessItemsLeft(), 0u);
}

TEST_F(ScreenConsoleTest, WaitingAfterTheScriptFailsAtOnce) {
  // The default handler aborts the process; one that throws leaves the waiting call and lets the
  // test go on.
  SetHeadlessStarvedHandler(
      [](const char* what) { throw HeadlessStarved(what); });
  HeadlessPushKeys("q");
  EXPECT_EQ(ReadKey(), 'q');
  // A waiting read starves at once, whereas the polling loop below gets 1000 empty answers and is
  // stopped at the 1001st.
  EXPECT_THROW(ReadKey(), HeadlessStarved);
  // A loop that polls for a key that never comes is stopped too.
  EXPECT_THROW(
      {
        while (!KeyPressed()) {
        }
      },
      HeadlessStarved);
}

TEST(ScreenConsoleStartTest, StartGivesAFreshScreenAndStopUninstalls) {
  StartHeadlessScreen();
  ConWrite("left over");
  SetTextAttr(0x1F);
  // Started again without a stop, to show that a restart clears text and attribute by itself.
  StartHeadlessScreen(true);
  EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
  EXPECT_EQ(TextAttr(), 0x07);
  EXPECT_TRUE(ScreenMonochrome());
  EXPECT_TRUE(ScreenStarted());
  StopScreen();
  EXPECT_FALSE(ScreenStarted());
  StopScreen();  // twice is harmless
  // No keyboard: nothing waits, a read ends as ESC would.
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), kKeyEsc);
}

// The child never calls StopScreen, so the dump has to come from the exit handler registered at
// the start. Byte 0x84 is a with diaeresis in code page 437, which is C3 A4 in UTF-8.
TEST(ScreenConsoleDeathTest, DumpOnStopShowsTheLastScreen) {
  EXPECT_EXIT(
      {
        StartHeadlessScreen();
        SetHeadlessDumpOnStop(true);
        ConWriteLine("last words \x84");
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "last words \xC3\xA4");
}

}  // namespace
}  // namespace platform
