/*
 * Tests framed pop-up windows by comparing cells of an 80 x 25 in-memory screen with what the
 * window geometry predicts. A typical test fills the screen with a pattern, takes a snapshot,
 * opens windows, reads cells back and checks that closing returns the snapshot. The window table
 * and the colours are module state, so the fixtures reset them around each test. Question tests
 * need a picture from the middle of a call, because the window is gone once the call returns; a
 * replaced present function keeps that picture, and the answering keys are queued before the
 * question is asked.
 */
#include "screen/win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen_console.h"
#include "platform/screen_headless.h"
#include "platform/screen_headless_testing.h"

namespace screen {
namespace {

using platform::ReadCell;
using platform::ScreenCell;

// 33 characters, so 35 cells with the two blanks; an inside of columns 3 to 75 then has 73 - 35 =
// 38 cells of line left, 19 on each side.
constexpr char kFormTitle[] = "MAILCONV.CFG: ESC=Abort  F10=Save";
// 61 characters: 61 div 2 = 30 puts the inside at columns 39 - 30 = 9 to 41 + 30 = 71, exactly the
// text and a blank on each side.
constexpr char kTpkDirQuestion[] =
    "Do you want to update TPK.DIR (Add: capstamp + getlist) [Y/N]";

// Goes row by row, so a cell has the index (row - 1) * 80 + (col - 1); the tests that index a
// snapshot rely on this order.
std::vector<ScreenCell> Snapshot() {
  std::vector<ScreenCell> cells;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int col = 1; col <= platform::kScreenColumns; ++col) {
      cells.push_back(ReadCell(col, row));
    }
  }
  return cells;
}

// Every cell different, so that a restore or a shadow that is off by one
// cell shows.
void FillPattern() {
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int col = 1; col <= platform::kScreenColumns; ++col) {
      // Before the remainders, a step to the right adds 1 to the character and 3 to the attribute,
      // a step down adds 7 and 1. Cell (1, 1) gets character 33 + 8 = 41 and attribute 4 + 1 = 5.
      platform::WriteCell(col, row,
                          {static_cast<uint8_t>('!' + (col + row * 7) % 90),
                           static_cast<uint8_t>((col * 3 + row) % 0x7F + 1)});
    }
  }
}

std::string Text(int col, int row, int len) {
  // Screen columns count from 1, string positions from 0.
  return platform::ScreenRowText(row).substr(col - 1, len);
}

class WinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The console has to run before StartWindowModule takes its text mode, and the colours come
    // last because the reset sets them to 0.
    platform::StartHeadlessScreenForTest();
    ResetWindowsForTesting();
    StartWindowModule();
    SetWindowColors(15, 7, 15, 7);
  }
  void TearDown() override {
    // Several tests end with windows still open; this frees their slots before the screen stops.
    ResetWindowsForTesting();
    platform::StopScreen();
  }
};

TEST_F(WinTest, FormWindowFrameTitleAndShadow) {
  FillPattern();
  std::vector<ScreenCell> before = Snapshot();
  uint8_t n = OpenWindow(kFormTitle, 3, 3, 75, 21);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(WinStatus(), kWinDone);
  // (75 - 3 + 5) * (21 - 3 + 4) * 2 = 77 * 22 * 2 = 3388. The two memory limit tests at the end
  // use this number.
  EXPECT_EQ(WindowSlotAt(1).Saved.size(), 3388u);
  const uint8_t attr = 0x7F;  // white on light grey

  // Top line: corner, lines, the title with a blank each side, corner.
  EXPECT_EQ(ReadCell(2, 2), (ScreenCell{201, attr}));
  for (int col = 3; col <= 21; ++col) {
    EXPECT_EQ(ReadCell(col, 2), (ScreenCell{205, attr})) << col;
  }
  EXPECT_EQ(Text(22, 2, 35), std::string(" ") + kFormTitle + " ");
  for (int col = 22; col <= 56; ++col) EXPECT_EQ(ReadCell(col, 2).attr, attr);
  for (int col = 57; col <= 75; ++col) {
    EXPECT_EQ(ReadCell(col, 2), (ScreenCell{205, attr})) << col;
  }
  EXPECT_EQ(ReadCell(76, 2), (ScreenCell{187, attr}));

  for (int row = 3; row <= 21; ++row) {
    EXPECT_EQ(ReadCell(2, row), (ScreenCell{186, attr})) << row;
    for (int col = 3; col <= 75; ++col) {
      // ASSERT stops at the first wrong cell; an inside that was not cleared could otherwise
      // report 73 * 19 = 1387 failures.
      ASSERT_EQ(ReadCell(col, row), (ScreenCell{' ', attr}))
          << col << "," << row;
    }
    EXPECT_EQ(ReadCell(76, row), (ScreenCell{186, attr})) << row;
  }
  EXPECT_EQ(ReadCell(2, 22), (ScreenCell{200, attr}));
  for (int col = 3; col <= 75; ++col) {
    EXPECT_EQ(ReadCell(col, 22), (ScreenCell{205, attr})) << col;
  }
  EXPECT_EQ(ReadCell(76, 22), (ScreenCell{188, attr}));

  // Shadow: attribute 0x08 over the characters that were there.
  auto old = [&](int col, int row) {
    return before[(row - 1) * 80 + (col - 1)];
  };
  for (int row = 3; row <= 22; ++row) {
    for (int col : {77, 78}) {
      EXPECT_EQ(ReadCell(col, row), (ScreenCell{old(col, row).ch, 0x08}))
          << col << "," << row;
    }
  }
  // The bottom shadow lies in row Y2 + 2 = 23 and runs from X1 + 1 = 4 to X2 + 3 = 78.
  for (int col = 4; col <= 78; ++col) {
    EXPECT_EQ(ReadCell(col, 23), (ScreenCell{old(col, 23).ch, 0x08})) << col;
  }
  // Just outside the shadow nothing changed.
  for (auto [col, row] : {std::pair{77, 2},
                          {78, 2},
                          {79, 3},
                          {79, 23},
                          {3, 23},
                          {1, 3},
                          {40, 24},
                          {40, 1}}) {
    // These cells border on the window from outside: (77, 2) and (78, 2) lie above the shadow's
    // first row 3, (3, 23) left of its bottom row, column 79 right of its last column 78.
    EXPECT_EQ(ReadCell(col, row), old(col, row)) << col << "," << row;
  }

  CloseWindow(n);
  EXPECT_EQ(WinStatus(), kWinDone);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(WindowSlotAt(1).Saved.empty());
  EXPECT_EQ(WindowSlotAt(1).X1, 0);
}

// The four windows stand side by side and stay open, so the numbers run from 1 to 4 and no frame
// or shadow covers a title line that is checked.
TEST_F(WinTest, TitleIsCutToTheWindow) {
  // Inside 10..19: W = 9, at most 8 title characters.
  ASSERT_EQ(OpenWindow("ABCDEFGHIJKL", 10, 5, 19, 6), 1);
  // Start column 10 + 4 + 1 - 1 - 4 = 10.
  EXPECT_EQ(Text(9, 4, 12), "\xC9 ABCDEFGH \xBB");
  ASSERT_EQ(OpenWindow("", 30, 5, 40, 6), 2);
  // An empty title gets no blanks either: columns 30 to 40 are 11 cells of unbroken line.
  EXPECT_EQ(Text(29, 4, 13), "\xC9" + std::string(11, '\xCD') + "\xBB");
  // Two columns wide: the title is cut to nothing, its two blanks stay.
  ASSERT_EQ(OpenWindow("T", 60, 5, 61, 6), 3);
  EXPECT_EQ(Text(59, 4, 4), "\xC9  \xBB");
  EXPECT_EQ(ReadCell(60, 4).attr, 0x7F);
  // One column wide: the blanks would cover the corner; the frame stays.
  ASSERT_EQ(OpenWindow("T", 50, 5, 50, 6), 4);
  EXPECT_EQ(Text(49, 4, 3), "\xC9\xCD\xBB");
}

TEST_F(WinTest, CornerRules) {
  // ok marks corners that leave room for frame and shadow: x1 - 1 and y1 - 1 must be at least 1,
  // x2 + 3 at most 80 and y2 + 2 at most 25. Each refused case breaks a single rule.
  struct Case {
    int x1, y1, x2, y2;
    bool ok;
  } cases[] = {
      {2, 2, 77, 23, true},  {5, 5, 5, 5, true},    {1, 2, 10, 10, false},
      {2, 1, 10, 10, false}, {2, 2, 78, 23, false}, {2, 2, 77, 24, false},
      {6, 5, 5, 5, false},   {5, 6, 5, 5, false},   {-3, 2, 10, 10, false},
  };
  for (const Case& c : cases) {
    uint8_t n = OpenWindow("x", c.x1, c.y1, c.x2, c.y2);
    if (c.ok) {
      EXPECT_NE(n, 0) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
      EXPECT_EQ(WinStatus(), kWinDone);
      CloseWindow(n);
    } else {
      EXPECT_EQ(n, 0) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
      EXPECT_EQ(WinStatus(), kWinBadArgument);
    }
  }
}

TEST_F(WinTest, LargestWindowShadowReachesTheScreenEdge) {
  FillPattern();
  std::vector<ScreenCell> before = Snapshot();
  // Frame and shadow of this window take up columns 1 to 80 and rows 1 to 25, so the saved area is
  // the whole screen.
  uint8_t n = OpenWindow("", 2, 2, 77, 23);
  ASSERT_NE(n, 0);
  EXPECT_EQ(ReadCell(1, 1).ch, 201);
  EXPECT_EQ(ReadCell(78, 1).ch, 187);
  EXPECT_EQ(ReadCell(1, 24).ch, 200);
  EXPECT_EQ(ReadCell(80, 25).attr, 0x08);
  EXPECT_EQ(ReadCell(79, 1), before[78]);  // the shadow starts at Y1
  EXPECT_EQ(ReadCell(80, 1), before[79]);
  EXPECT_EQ(ReadCell(79, 2).attr, 0x08);
  EXPECT_EQ(ReadCell(2, 25), before[24 * 80 + 1]);  // and at X1 + 1
  EXPECT_EQ(ReadCell(3, 25).attr, 0x08);
  EXPECT_EQ(WindowSlotAt(n).Saved.size(), 80u * 25u * 2u);
  CloseWindow(n);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(WinTest, TwentyWindowsThenNoSlot) {
  for (int i = 1; i <= kMaxWindows; ++i) {
    // The windows cover each other exactly, which is allowed; the numbers rise in order because
    // none is closed in between.
    ASSERT_EQ(OpenWindow("", 10, 10, 12, 11), i);
  }
  EXPECT_EQ(OpenWindow("", 10, 10, 12, 11), 0);
  EXPECT_EQ(WinStatus(), kWinNoSlot);
  EXPECT_EQ(OpenWindow("", 1, 1, 90, 30), 0);  // bad corners too
  EXPECT_EQ(WinStatus(), kWinNoSlot);
  // Leaves a gap at 7 while 8 to 20 stay open, so the next window must fill the gap.
  CloseWindow(7);
  EXPECT_EQ(OpenWindow("", 10, 10, 12, 11), 7);  // the lowest free slot
}

TEST_F(WinTest, StatusValues) {
  std::vector<ScreenCell> before = Snapshot();
  // Nothing has been opened since the reset. The failed calls must not set up the table either,
  // which WindowsInitialised shows.
  SelectWindow(1);
  EXPECT_EQ(WinStatus(), kWinNotSetUp);
  CloseWindow(1);
  EXPECT_EQ(WinStatus(), kWinNotSetUp);
  EXPECT_FALSE(WindowsInitialised());

  uint8_t n = OpenWindow("", 10, 10, 20, 12);
  ASSERT_EQ(n, 1);
  std::vector<ScreenCell> open = Snapshot();
  // Number 21 gives -1 here but -3 from CloseWindow below: the two calls report a number out of
  // range differently.
  SelectWindow(21);
  EXPECT_EQ(WinStatus(), kWinBadArgument);
  SelectWindow(5);
  EXPECT_EQ(WinStatus(), kWinNotOpen);
  CloseWindow(5);
  EXPECT_EQ(WinStatus(), kWinNotOpen);
  CloseWindow(21);
  EXPECT_EQ(WinStatus(), kWinNotOpen);
  CloseWindow(255);
  EXPECT_EQ(WinStatus(), kWinNotOpen);
  // Window 0 has nothing to put back: nothing changes.
  CloseWindow(0);
  EXPECT_EQ(WinStatus(), kWinNotOpen);
  EXPECT_EQ(Snapshot(), open);
  EXPECT_EQ(WindowSlotAt(0).X1, 1);
  EXPECT_EQ(CurrentWindow(), 0);
  SelectWindow(0);
  EXPECT_EQ(WinStatus(), kWinDone);
  SelectWindow(n);
  EXPECT_EQ(WinStatus(), kWinDone);
  CloseWindow(n);
  EXPECT_EQ(WinStatus(), kWinDone);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(WinTest, OutputStaysInThePreviousWindowUntilSelected) {
  // Set before the first OpenWindow, because that call sets up the table and stores this attribute
  // for window 0.
  platform::SetTextAttr(0x1E);
  platform::GotoXY(5, 7);
  uint8_t n = OpenWindow("T", 10, 10, 30, 12);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(CurrentWindow(), 0);
  EXPECT_EQ(platform::OutputArea(), (platform::ScreenRect{1, 1, 80, 25}));
  EXPECT_EQ(platform::WhereX(), 5);
  EXPECT_EQ(platform::WhereY(), 7);
  EXPECT_EQ(platform::TextAttr(), 0x1E);
  platform::ConWrite("A");
  EXPECT_EQ(ReadCell(5, 7), (ScreenCell{'A', 0x1E}));

  SelectWindow(n);
  EXPECT_EQ(platform::OutputArea(), (platform::ScreenRect{10, 10, 30, 12}));
  EXPECT_EQ(platform::TextAttr(), 0x7F);
  platform::ConWrite("B");
  EXPECT_EQ(ReadCell(10, 10), (ScreenCell{'B', 0x7F}));

  // Window 0 again: the attribute InitWindows found, the cursor stored.
  SelectWindow(0);
  EXPECT_EQ(platform::TextAttr(), 0x1E);
  // Writing A at column 5 moved the cursor to 6, and leaving window 0 stored it there.
  EXPECT_EQ(platform::WhereX(), 6);
  EXPECT_EQ(platform::WhereY(), 7);
  SelectWindow(n);
  EXPECT_EQ(platform::WhereX(), 2);  // the cursor left in the window
}

TEST_F(WinTest, ClosingTheCurrentWindowGoesBackToThePreviousOne) {
  // Text 1 on 2 gives 2 * 16 + 1 = 0x21, unlike the second window's 0x7F, so the check after
  // closing shows whose attribute came back.
  SetWindowColors(1, 2, 3, 4);
  uint8_t a = OpenWindow("A", 5, 5, 40, 15);
  SelectWindow(a);
  platform::ConWrite("abc");
  SetWindowColors(15, 7, 15, 7);
  uint8_t b = OpenWindow("B", 20, 8, 60, 12);
  SelectWindow(b);
  // Without the earlier SelectWindow(a) this would be 0, since opening a window does not make it
  // current.
  EXPECT_EQ(WindowSlotAt(b).Previous, a);
  platform::ConWrite("xy");
  CloseWindow(b);
  EXPECT_EQ(WinStatus(), kWinDone);
  EXPECT_EQ(CurrentWindow(), a);
  EXPECT_EQ(platform::OutputArea(), (platform::ScreenRect{5, 5, 40, 15}));
  EXPECT_EQ(platform::TextAttr(), 0x21);
  // The three characters of abc left the cursor at column 4; the text written in b must not move
  // it.
  EXPECT_EQ(platform::WhereX(), 4);
  EXPECT_EQ(platform::WhereY(), 1);
}

TEST_F(WinTest, WindowsClosedInReverseOrderRestoreTheScreen) {
  FillPattern();
  std::vector<ScreenCell> s0 = Snapshot();
  uint8_t a = OpenWindow("First", 3, 3, 40, 12);
  SelectWindow(a);
  platform::ConWriteLine("text in the first window");
  // Taken after the text is written, because the next window saves the area as it stands then,
  // text included.
  std::vector<ScreenCell> s1 = Snapshot();
  SetWindowColors(14, 1, 11, 1);
  uint8_t b = OpenWindow("Second", 20, 8, 70, 20);
  SelectWindow(b);
  platform::ConWrite("text in the second window");
  std::vector<ScreenCell> s2 = Snapshot();
  // Not selected, so closing it leaves b current. It overlaps the first window's frame, so its
  // saved area holds cells of that window.
  uint8_t c = OpenWindow("Third", 2, 2, 10, 4);
  CloseWindow(c);
  EXPECT_EQ(Snapshot(), s2);
  CloseWindow(b);
  EXPECT_EQ(Snapshot(), s1);
  EXPECT_EQ(CurrentWindow(), a);
  CloseWindow(a);
  EXPECT_EQ(Snapshot(), s0);
  EXPECT_EQ(CurrentWindow(), 0);
}

TEST_F(WinTest, PreviousWindowClosedFirstLeavesTheWholeScreenCurrent) {
  uint8_t a = OpenWindow("A", 5, 5, 40, 15);
  SelectWindow(a);
  uint8_t b = OpenWindow("B", 20, 8, 60, 12);
  SelectWindow(b);
  CloseWindow(a);  // out of order: b is still current
  EXPECT_EQ(CurrentWindow(), b);
  // b remembers a as its previous window, but a's slot is free by now, so window 0 takes over.
  CloseWindow(b);
  EXPECT_EQ(WinStatus(), kWinDone);
  EXPECT_EQ(CurrentWindow(), 0);
  EXPECT_EQ(platform::OutputArea(), (platform::ScreenRect{1, 1, 80, 25}));
}

TEST(WindowAttrTest, ColourAndMonochromeRules) {
  struct Case {
    int fg, bg;
    bool mono;
    int attr;
  } cases[] = {
      {15, 7, false, 0x7F},  {14, 4, false, 0x4E}, {7, 0, false, 0x07},
      {15, 12, false, 0x4F}, {0, 0, true, 0x00},   {15, 7, true, 0x6E},
      {7, 0, true, 0x0F},    {1, 1, true, 0x6F},   {8, 8, true, 0x7E},
      {15, 15, true, 0x7E},  {16, 7, true, 0x60},  {0, 4, true, 0x60},
      {3, 9, true, 0x7F},
  };
  // In colour the background is taken modulo 8: 12 becomes 4, giving 0x4F. In the monochrome cases
  // foregrounds 1, 3 and 7 give the low digit F, 8 and 15 give E, 0 and 16 give 0; background 0
  // gives the high digit 0, 1, 4 and 7 give 6, and 8, 9 and 15 give 7.
  for (const Case& c : cases) {
    EXPECT_EQ(WindowAttr(c.fg, c.bg, c.mono), c.attr)
        << c.fg << "/" << c.bg << (c.mono ? " mono" : " colour");
  }
}

TEST(WinMonochromeTest, StartUpTakesTheTextModeAndShowsTheCursor) {
  platform::StartHeadlessScreenForTest(/*monochrome=*/true);
  ResetWindowsForTesting();
  // Hidden first, since a cursor that was visible from the start would pass the check below
  // without being switched on.
  platform::SetScreenCursorVisible(false);
  StartWindowModule();
  EXPECT_TRUE(WindowsMonochrome());
  EXPECT_TRUE(platform::ScreenCursorVisible());
  SetWindowColors(15, 7, 15, 7);
  uint8_t n = OpenWindow("M", 10, 10, 20, 12);
  EXPECT_EQ(WindowSlotAt(n).TextAttr, 0x6E);
  EXPECT_EQ(ReadCell(9, 9).attr, 0x6E);
  ResetWindowsForTesting();
  platform::StopScreen();
}

// A backend that keeps the screen as it was shown when the program last
// looked at the keyboard: what a person saw while answering.
std::vector<ScreenCell> shown;
// Each call replaces the earlier picture, so the last one handed over remains.
void KeepShown(const ScreenCell* cells, int, int, bool) {
  shown.assign(cells, cells + 80 * 25);
}

class AskQuestionTest : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    platform::ScreenBackend backend = platform::HeadlessBackend();
    backend.present = KeepShown;
    // Starts the screen again with the replaced present function, so the window module has to be
    // reset and started again after it.
    platform::StartScreen(backend);
    platform::SetHeadlessStarvedHandler(platform::FailTestWhenStarved);
    ResetWindowsForTesting();
    StartWindowModule();
    SetWindowColors(15, 7, 15, 7);
    // Emptied so that a picture found later comes from the test's own calls.
    shown.clear();
  }
  static ScreenCell Shown(int col, int row) {
    // Needs a picture: shown is empty until the first present, and the index is not checked.
    return shown[(row - 1) * 80 + (col - 1)];
  }
};

TEST_F(AskQuestionTest, WindowOfTheQuestion) {
  FillPattern();
  std::vector<ScreenCell> before = Snapshot();
  platform::HeadlessPushKeys("y");
  EXPECT_TRUE(AskQuestion(kTpkDirQuestion, "YN"));
  ASSERT_FALSE(shown.empty());
  const uint8_t attr = 0x4E;  // yellow on red
  EXPECT_EQ(Shown(8, 10), (ScreenCell{201, attr}));
  EXPECT_EQ(Shown(72, 10), (ScreenCell{187, attr}));
  EXPECT_EQ(Shown(8, 11), (ScreenCell{186, attr}));
  EXPECT_EQ(Shown(72, 11), (ScreenCell{186, attr}));
  EXPECT_EQ(Shown(8, 12), (ScreenCell{200, attr}));
  std::string inside;
  for (int col = 9; col <= 71; ++col) {
    inside += static_cast<char>(Shown(col, 11).ch);
    EXPECT_EQ(Shown(col, 11).attr, attr) << col;
  }
  EXPECT_EQ(inside, std::string(" ") + kTpkDirQuestion + " ");
  EXPECT_EQ(Shown(73, 11).attr, 0x08);
  EXPECT_EQ(Shown(74, 12).attr, 0x08);
  EXPECT_EQ(Shown(10, 13).attr, 0x08);
  // Column 9 is X1, and the bottom shadow starts one column further right.
  EXPECT_EQ(Shown(9, 13), before[12 * 80 + 8]);
  // Afterwards: the screen, the current window and the colours as before.
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(CurrentWindow(), 0);
  // The question window was yellow on red; 0x7F here shows that the colours chosen in SetUp are in
  // force again.
  uint8_t n = OpenWindow("", 10, 10, 20, 12);
  EXPECT_EQ(WindowSlotAt(n).TextAttr, 0x7F);
}

TEST_F(AskQuestionTest, AnswerKeys) {
  struct Case {
    std::string keys;
    bool yes;
  } cases[] = {
      {"y", true},
      {"Y", true},
      {"n", false},
      {"N", false},
      {"\x1b", false},
      {"a1 \r\t" + platform::ExtKey(platform::kScanUp) +
           platform::ExtKey(platform::kScanF10) + "y",
       true},
      // The zero of an extended key is never accepted; its scan code is
      // read as the next character, upper-cased and looked up.
      {platform::ExtKey(platform::kScanHome) + platform::ExtKey('n'), false},
      {platform::ExtKey('y'), true},
      {"zzN", false},
  };
  for (const Case& c : cases) {
    platform::HeadlessPushKeys(c.keys);
    EXPECT_EQ(AskQuestion(kTpkDirQuestion, "YN"), c.yes);
    // The deciding key is the last one in each case, so an empty queue means the keys before it
    // were read and passed over.
    EXPECT_EQ(platform::HeadlessItemsLeft(), 0u);
  }
  platform::HeadlessPushKeys("xjn");
  // x is read as X, which is accepted but second in the list, hence false; j and n stay in the
  // queue.
  EXPECT_FALSE(AskQuestion("Other keys [J/X/N]", "JXN"));  // not the first
  EXPECT_EQ(platform::HeadlessItemsLeft(), 2u);
  platform::HeadlessClearKeys();
  platform::HeadlessPushKeys("\x1b");
  EXPECT_FALSE(AskQuestion("No keys at all", ""));
}

// 73 div 2 = 36 gives the inside 3 to 77, up to the last column a window may use; the blank, 73
// characters and a closing blank fill its 75 cells.
TEST_F(AskQuestionTest, QuestionOfSeventyThreeCharactersFits) {
  std::string question(73, 'Q');
  platform::HeadlessPushKeys("n");
  EXPECT_FALSE(AskQuestion(question, "YN"));
  EXPECT_EQ(Shown(2, 10).ch, 201);
  EXPECT_EQ(Shown(3, 11).ch, ' ');
  EXPECT_EQ(Shown(4, 11).ch, 'Q');
  EXPECT_EQ(Shown(78, 10).ch, 187);
}

// 74 div 2 = 37 would need the inside 2 to 78, one column past the limit, so OpenWindow refuses
// and the question goes to the cursor.
TEST_F(AskQuestionTest, LongerQuestionIsAskedOnTheCurrentLine) {
  uint8_t form = OpenWindow("Form", 3, 3, 75, 21);
  // Row 24 lies just below the form's shadow, which ends in row 23, so the question does not write
  // over the form.
  platform::GotoXY(1, 24);
  platform::ConWrite("> ");
  std::string question(74, 'L');
  question.back() = '?';
  platform::HeadlessPushKeys("Y");
  EXPECT_TRUE(AskQuestion(question, "YN"));
  EXPECT_EQ(WinStatus(), kWinBadArgument);  // no window could be opened
  EXPECT_EQ(Text(1, 24, 77), "> " + std::string(" ") + question);
  EXPECT_EQ(Shown(3, 24).ch, ' ');
  EXPECT_EQ(Shown(77, 24).ch, '?');
  EXPECT_EQ(platform::WhereX(), 1);  // a line end after the answer
  EXPECT_EQ(platform::WhereY(), 25);
  EXPECT_EQ(CurrentWindow(), 0);
  EXPECT_EQ(WindowSlotAt(0).X1, 1);     // window 0 still there
  EXPECT_EQ(WindowSlotAt(form).X1, 3);  // and the form window
  EXPECT_EQ(ReadCell(2, 2).ch, 201);
}

TEST(WinDeathTest, OutOfMemoryEndsTheProgram) {
  // Runs in a child process, so neither the limit nor the exit reaches the other tests. The limit
  // of 3387 is one byte short of the saved area. If OpenWindow returned, std::exit(0) would end
  // the child with the wrong code and fail the test.
  EXPECT_EXIT(
      {
        platform::StartHeadlessScreen();
        platform::SetHeadlessDumpOnStop(true);
        ResetWindowsForTesting();
        SetWindowMemoryLimitForTesting(3387);
        OpenWindow(kFormTitle, 3, 3, 75, 21);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "\nOut of memory! \\(WIN\\)\n");
}

TEST_F(WinTest, SavedAreaWithinTheMemoryLimitOpens) {
  // Exactly the size needed: the limit turns away only larger areas.
  SetWindowMemoryLimitForTesting(3388);
  EXPECT_EQ(OpenWindow(kFormTitle, 3, 3, 75, 21), 1);
}

}  // namespace
}  // namespace screen
