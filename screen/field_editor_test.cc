#include "screen/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen_console.h"
#include "platform/screen_headless.h"
#include "platform/screen_headless_testing.h"

namespace screen {
namespace {

using platform::ExtKey;

constexpr char kListFormat[] =
    "NNNNNN P   IIIII TTTTTT BBBBBB FFFFFF MMDD      "
    "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS";

// The screen and cursor as shown when the editor last looked at the
// keyboard.
struct Shown {
  std::vector<platform::ScreenCell> cells;
  int col = 0;
  int row = 0;
  bool visible = false;
} shown;

void KeepShown(const platform::ScreenCell* cells, int col, int row,
               bool visible) {
  shown.cells.assign(cells, cells + 80 * 25);
  shown.col = col;
  shown.row = row;
  shown.visible = visible;
}

struct Result {
  std::string text;
  int column;
  int code;
};

// The form layout: window inside (3, 3)-(75, 21), the field's cursor in
// window column 20, so the field has 54 columns (22 to 75 on the screen)
// and shows 53 of them.
class FieldEditorTest : public ::testing::Test {
 protected:
  static constexpr int kFieldRow = 7;   // window row 5, screen row 7
  static constexpr int kFieldCol = 22;  // screen column
  void SetUp() override {
    platform::ScreenBackend backend = platform::HeadlessBackend();
    backend.present = KeepShown;
    platform::StartHeadlessScreenForTest();
    platform::StartScreen(backend);
    platform::SetHeadlessStarvedHandler(platform::FailTestWhenStarved);
    InitFieldEditor();
    shown = Shown{};
    platform::SetOutputArea(3, 3, 75, 21);
    platform::SetTextAttr(0x7F);
    // The area's last column is never written: a marker shows it.
    platform::WriteCell(75, kFieldRow, {'#', 0x07});
  }
  void TearDown() override { platform::StopScreen(); }

  Result Edit(std::string_view text, int column, int max_len,
              const std::string& keys, int cursor_x = 20) {
    platform::HeadlessPushKeys(keys);
    platform::GotoXY(cursor_x, 5);
    common::ShortString value(255, text);
    uint8_t col = static_cast<uint8_t>(column);
    uint8_t code = static_cast<uint8_t>(max_len);
    EditField(value, col, code);
    return Result{value.str(), col, code};
  }

  static std::string FieldOnScreen(int len = 53) {
    return platform::ScreenRowText(kFieldRow).substr(kFieldCol - 1, len);
  }
  static int ShownFieldColumn() { return shown.col - kFieldCol + 1; }
};

TEST_F(FieldEditorTest, StartShowsTheTextAndEndsWhereItBegan) {
  Result r = Edit("MyCall", 3, 255, "\r");
  EXPECT_EQ(r.text, "MyCall");
  EXPECT_EQ(r.column, 3);
  EXPECT_EQ(r.code, 13);
  EXPECT_EQ(FieldOnScreen(7), "MyCall ");
  EXPECT_EQ(platform::ReadCell(kFieldCol, kFieldRow).attr, 0x7F);
  EXPECT_EQ(ShownFieldColumn(), 3);
  EXPECT_TRUE(shown.visible);
  EXPECT_EQ(platform::ReadCell(75, kFieldRow).ch, '#');
  // The area and cursor of the call, the cursor hidden.
  EXPECT_EQ(platform::OutputArea(), (platform::ScreenRect{3, 3, 75, 21}));
  EXPECT_EQ(platform::WhereX(), 20);
  EXPECT_EQ(platform::WhereY(), 5);
  EXPECT_FALSE(platform::ScreenCursorVisible());
}

TEST_F(FieldEditorTest, EndAndHomeOnTheListFormat) {
  const std::string format = kListFormat;
  ASSERT_EQ(format.size(), 79u);
  Result r = Edit(format, 1, 255, ExtKey(platform::kScanEnd) + "\r");
  EXPECT_EQ(r.column, 80);
  EXPECT_EQ(r.text, format);
  // Characters 28 to 80 shown: the text ends in field column 52.
  EXPECT_EQ(FieldOnScreen(), format.substr(27) + " ");
  EXPECT_EQ(ShownFieldColumn(), 53);
  EXPECT_EQ(platform::ReadCell(75, kFieldRow).ch, '#');

  r = Edit(format, 80, 255, ExtKey(platform::kScanHome) + "\r");
  EXPECT_EQ(r.column, 1);
  EXPECT_EQ(FieldOnScreen(), format.substr(0, 53));
  EXPECT_EQ(ShownFieldColumn(), 1);
}

TEST_F(FieldEditorTest, ScrollingWhileMovingAndTyping) {
  const std::string format = kListFormat;
  // Right 53 times from position 1: the cursor leaves column 53, the text
  // scrolls by one.
  std::string keys;
  for (int i = 0; i < 53; ++i) keys += ExtKey(platform::kScanRight);
  Result r = Edit(format, 1, 255, keys + "\r");
  EXPECT_EQ(r.column, 54);
  EXPECT_EQ(FieldOnScreen(), format.substr(1, 53));
  // Left back to position 1 scrolls back.
  keys.clear();
  for (int i = 0; i < 53; ++i) keys += ExtKey(platform::kScanLeft);
  r = Edit(format, 54, 255, keys + "\r");
  EXPECT_EQ(r.column, 1);
  EXPECT_EQ(FieldOnScreen(), format.substr(0, 53));
  EXPECT_EQ(platform::ReadCell(75, kFieldRow).ch, '#');
}

TEST_F(FieldEditorTest, StartingBeyondTheVisibleWidth) {
  const std::string format = kListFormat;
  Result r = Edit(format, 60, 255, "\r");
  EXPECT_EQ(r.column, 60);
  EXPECT_EQ(FieldOnScreen(), format.substr(7, 53));  // First = 60 - 53 + 1
  EXPECT_EQ(ShownFieldColumn(), 53);
}

TEST_F(FieldEditorTest, InsertAndOverwrite) {
  Result r = Edit("abcd", 2, 255, "XY\r");
  EXPECT_EQ(r.text, "aXYbcd");
  EXPECT_EQ(r.column, 4);
  EXPECT_EQ(FieldOnScreen(7), "aXYbcd ");
  SetInsertMode(false);
  r = Edit("abcd", 2, 255, "XYZW\r");
  EXPECT_EQ(r.text, "aXYZW");
  EXPECT_EQ(r.column, 6);
  EXPECT_EQ(FieldOnScreen(6), "aXYZW ");
}

TEST_F(FieldEditorTest, InsertWhenTheLastPositionIsUsedOnlyRingsTheBell) {
  Result r = Edit("0123456789", 3, 10, "ab\r");
  EXPECT_EQ(r.text, "0123456789");
  EXPECT_EQ(r.column, 3);
  EXPECT_EQ(platform::HeadlessBellCount(), 2);
  std::string full(255, 'x');
  r = Edit(full, 1, 255, "a\r");
  EXPECT_EQ(r.text, full);
  EXPECT_EQ(platform::HeadlessBellCount(), 3);
  // One free position left: the key goes in.
  r = Edit(std::string(254, 'x'), 1, 255, "a\r");
  EXPECT_EQ(r.text, "a" + std::string(254, 'x'));
}

TEST_F(FieldEditorTest, OverwriteAtTheLastPosition) {
  SetInsertMode(false);
  Result r = Edit("abc", 3, 3, "Z\r");
  EXPECT_EQ(r.text, "abZ");
  EXPECT_EQ(r.column, 3);
  EXPECT_EQ(platform::HeadlessBellCount(), 1);
  EXPECT_EQ(FieldOnScreen(3), "abZ");
  EXPECT_EQ(ShownFieldColumn(), 3);  // the cursor stays on it
}

TEST_F(FieldEditorTest, RightAtTheEndRingsLeftAtTheStartDoesNothing) {
  Result r = Edit("abc", 3, 3, ExtKey(platform::kScanRight) + "\r");
  EXPECT_EQ(r.column, 3);
  EXPECT_EQ(platform::HeadlessBellCount(), 1);
  r = Edit("abc", 1, 3, ExtKey(platform::kScanLeft) + "\r");
  EXPECT_EQ(r.column, 1);
  EXPECT_EQ(platform::HeadlessBellCount(), 1);
}

TEST_F(FieldEditorTest, EndOnAFullTextRingsTheBell) {
  Result r = Edit("abcde", 1, 5, ExtKey(platform::kScanEnd) + "\r");
  EXPECT_EQ(r.column, 5);
  EXPECT_EQ(platform::HeadlessBellCount(), 1);
  r = Edit("     ", 3, 5, ExtKey(platform::kScanEnd) + "\r");
  EXPECT_EQ(r.column, 1);  // all blanks: position 1
  EXPECT_EQ(r.text, "");
}

TEST_F(FieldEditorTest, BackspaceAndDel) {
  Result r = Edit("abc", 1, 255, "\b");
  EXPECT_EQ(r.code, 8);
  EXPECT_EQ(r.column, 1);
  EXPECT_EQ(r.text, "abc");
  r = Edit("abc", 3, 255, "\b\r");
  EXPECT_EQ(r.text, "ac");
  EXPECT_EQ(r.column, 2);
  EXPECT_EQ(FieldOnScreen(4), "ac  ");
  // Del on a blank: the text to the right moves left by one.
  r = Edit("ab  cd", 3, 255, ExtKey(platform::kScanDel) + "\r");
  EXPECT_EQ(r.text, "ab cd");
  EXPECT_EQ(r.column, 3);
  EXPECT_EQ(FieldOnScreen(6), "ab cd ");
  // Backspace then ending on the first character in the same call.
  r = Edit("abc", 2, 255, "\b\b");
  EXPECT_EQ(r.text, "bc");
  EXPECT_EQ(r.code, 8);
}

TEST_F(FieldEditorTest, BackspaceScrollsBackWhenLeftOfTheMiddle) {
  const std::string format = kListFormat;
  // From position 80 (First 28), Home-less walk back to field column 20,
  // then Backspace: the column before the key is below 53 div 2.
  std::string keys;
  for (int i = 0; i < 33; ++i) keys += ExtKey(platform::kScanLeft);
  Result r = Edit(format, 80, 255, keys + "\b\r");
  EXPECT_EQ(r.column, 46);
  EXPECT_EQ(r.text, format.substr(0, 45) + format.substr(46));
  EXPECT_EQ(FieldOnScreen(),
            (format.substr(0, 45) + format.substr(46) + "  ").substr(26, 53));
}

TEST_F(FieldEditorTest, KeysTypedAheadAreAppliedBeforeTheEnd) {
  Result r = Edit("", 1, 255, "A\rB");
  EXPECT_EQ(r.text, "AB");
  EXPECT_EQ(r.code, 13);
  // The last ending key gives the code.
  r = Edit("x", 1, 255, "\r" + ExtKey(platform::kScanF10));
  EXPECT_EQ(r.code, 68);
  r = Edit("x", 1, 255, "\x1b" + ExtKey(platform::kScanDown) + "\b");
  EXPECT_EQ(r.code, 8);
}

TEST_F(FieldEditorTest, KeysAfterAPauseBelongToTheNextCall) {
  platform::HeadlessPushKeys("a");
  platform::HeadlessPushPause();
  platform::HeadlessPushKeys("b\r");
  Result r = Edit("", 1, 255, "");
  EXPECT_EQ(r.text, "ab");  // no ending key before the pause: it waits on
  platform::HeadlessPushKeys("c\r");
  platform::HeadlessPushPause();
  platform::HeadlessPushKeys("d\r");
  r = Edit("", 1, 255, "");
  EXPECT_EQ(r.text, "c");
  r = Edit("", 1, 255, "");
  EXPECT_EQ(r.text, "d");
}

TEST_F(FieldEditorTest, EndingCodes) {
  struct Case {
    std::string keys;
    int code;
  } cases[] = {
      {"\r", 13},
      {"\x1b", 27},
      {ExtKey(platform::kScanF1), 59},
      {ExtKey(platform::kScanF5), 63},
      {ExtKey(platform::kScanF10), 68},
      {ExtKey(platform::kScanUp), 72},
      {ExtKey(platform::kScanPgUp), 73},
      {ExtKey(platform::kScanDown), 80},
      {ExtKey(platform::kScanPgDn), 81},
      // Other scan codes are ignored (F11 is 133, 13 is no scan code here).
      {ExtKey(133) + ExtKey(13) + ExtKey(8) + "\r", 13},
  };
  for (const Case& c : cases) {
    Result r = Edit("text", 2, 255, c.keys);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.text, "text");
    EXPECT_EQ(platform::HeadlessItemsLeft(), 0u);
  }
}

TEST_F(FieldEditorTest, InsLastsIntoTheNextCall) {
  EXPECT_TRUE(InsertMode());
  Result r = Edit("abc", 1, 255, ExtKey(platform::kScanIns) + "X\r");
  EXPECT_EQ(r.text, "Xbc");
  EXPECT_FALSE(InsertMode());
  r = Edit("abc", 2, 255, "Y\r");
  EXPECT_EQ(r.text, "aYc");
  r = Edit("abc", 2, 255, ExtKey(platform::kScanIns) + "Z\r");
  EXPECT_EQ(r.text, "aZbc");
  EXPECT_TRUE(InsertMode());
  SetInsertMode(false);
  InitFieldEditor();
  EXPECT_TRUE(InsertMode());
}

TEST_F(FieldEditorTest, TabAndControlCharactersAreText) {
  Result r = Edit("ab", 2, 255, "\t\a\r");
  EXPECT_EQ(r.text, "a\t\ab");
  EXPECT_EQ(FieldOnScreen(4), "a\t\ab");  // shown as glyphs
  EXPECT_EQ(platform::HeadlessBellCount(), 0);
}

TEST_F(FieldEditorTest, TrailingBlanksGoLeadingBlanksStay) {
  Result r = Edit("  ab  ", 1, 255, "\r");
  EXPECT_EQ(r.text, "  ab");
  r = Edit(" a b ", 6, 255, " \r");
  EXPECT_EQ(r.text, " a b");
}

TEST_F(FieldEditorTest, CtrlHeldEndsTheEditAndLeavesTheKeys) {
  platform::HeadlessSetCtrl(true);
  Result r = Edit("abc", 2, 255, "x\r");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.text, "abc");
  EXPECT_EQ(r.column, 2);
  EXPECT_TRUE(platform::KeyPressed());  // still waiting for the caller
  EXPECT_EQ(platform::ReadKey(), 'x');
  platform::HeadlessClearKeys();

  // An ending key pressed earlier in the call keeps its code.
  platform::HeadlessSetCtrl(false);
  platform::HeadlessPushKeys("y" + ExtKey(platform::kScanDown));
  platform::HeadlessPushCtrl(true);
  r = Edit("abc", 1, 255, "z");
  EXPECT_EQ(r.code, 80);
  EXPECT_EQ(r.text, "yabc");
  EXPECT_EQ(platform::ReadKey(), 'z');
}

TEST_F(FieldEditorTest, TextLongerThanTheMaximumIsCutFirst) {
  Result r = Edit("abcdef", 9, 3, "\r");
  EXPECT_EQ(r.text, "abc");
  EXPECT_EQ(r.column, 3);
  r = Edit(
      "abcdef", 0, 0,
      "xy" + ExtKey(platform::kScanEnd) + ExtKey(platform::kScanDel) + "\b");
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.code, 8);
}

TEST_F(FieldEditorTest, NarrowFieldsKeepTheCursorInside) {
  // The cursor in the area's second-to-last column: W = 1.
  Result r = Edit("abcdef", 4, 255, "\b\b\r", 72);
  EXPECT_EQ(r.text, "adef");
  EXPECT_EQ(r.column, 2);
  EXPECT_EQ(shown.col, 74);
  EXPECT_EQ(platform::ReadCell(75, kFieldRow).ch, '#');
  // The last column: nothing can be shown, nothing is written there.
  r = Edit("abc", 1, 255, "xy" + ExtKey(platform::kScanRight) + "\r", 73);
  EXPECT_EQ(r.text, "xyabc");
  EXPECT_EQ(platform::ReadCell(75, kFieldRow).ch, '#');
}

}  // namespace
}  // namespace screen
