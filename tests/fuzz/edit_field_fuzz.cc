// Fuzz target: the field editor fed any key stream on the headless screen,
// called again and again as a form does until the stream is used up.
//
// Input: the output area (4 bytes), the field's start inside it, the
// maximum length, the start position, InsertMode, the start text up to a
// 0xFF byte, then the key stream. In the key stream 0 and the next byte are
// an extended key (any scan code), 0xFE and the next byte a script event
// (a pause, Ctrl pressed or Ctrl released); every other byte is a typed
// character. The stream always ends with Ctrl released and Enter, so a
// correct editor never waits for a key that will not come: a wait after
// the stream is used up aborts the run (the hang this target looks for).
//
// Properties of every call:
//  - the text is no longer than the maximum length and has no trailing
//    blank; the position lies within the text; the ending code is one of
//    the editor's codes;
//  - the output area, the cursor position are as at the call, the cursor is
//    hidden;
//  - nothing on the screen is written but the field's own cells (the
//    area's last column on the field's row included in "not written");
//  - a stream without any key that changes text gives the start text back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/short_string.h"
#include "platform/screen_console.h"
#include "platform/screen_headless.h"
#include "screen/field_editor.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

[[noreturn]] void Starved(const char* what) {
  std::fprintf(stderr,
               "field editor waited for a key after the stream: %s\n%s\n", what,
               platform::ScreenTextUtf8().c_str());
  std::abort();
}

std::string RightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool EndingCode(uint8_t code) {
  return code == 0 || code == 8 || code == 13 || code == 27 ||
         (code >= 59 && code <= 68) || code == 72 || code == 73 || code == 80 ||
         code == 81;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  int x1 = 1 + in.Byte() % platform::kScreenColumns;
  int y1 = 1 + in.Byte() % platform::kScreenRows;
  int x2 = x1 + in.Byte() % (platform::kScreenColumns - x1 + 1);
  int y2 = y1 + in.Byte() % (platform::kScreenRows - y1 + 1);
  int field_x = 1 + in.Byte() % (x2 - x1 + 1);  // relative to the area
  int field_y = 1 + in.Byte() % (y2 - y1 + 1);
  uint8_t max_len = in.Byte();
  uint8_t column = in.Byte();
  bool insert = in.Bool();
  std::string start_text = in.Until('\xFF');

  platform::StartHeadlessScreen();
  platform::SetHeadlessStarvedHandler(Starved);
  screen::InitFieldEditor();
  screen::SetInsertMode(insert);
  // Something on every cell, so that a stray write shows.
  for (int r = 1; r <= platform::kScreenRows; ++r)
    for (int c = 1; c <= platform::kScreenColumns; ++c)
      platform::WriteCell(c, r,
                          {static_cast<uint8_t>('a' + (c + r) % 26), 0x1E});
  platform::SetOutputArea(x1, y1, x2, y2);
  platform::SetTextAttr(0x70);

  bool changes_text = false;
  std::string keys;
  auto flush = [&] {
    if (!keys.empty()) platform::HeadlessPushKeys(keys);
    keys.clear();
  };
  while (!in.Done()) {
    uint8_t b = in.Byte();
    if (b == 0) {
      uint8_t scan = in.Byte();
      keys += platform::ExtKey(scan);
      changes_text |= scan == platform::kScanDel;
    } else if (b == 0xFE) {
      flush();
      switch (in.Byte() % 3) {
        case 0:
          platform::HeadlessPushPause();
          break;
        case 1:
          platform::HeadlessPushCtrl(true);
          break;
        case 2:
          platform::HeadlessPushCtrl(false);
          break;
      }
    } else {
      keys += static_cast<char>(b);
      changes_text |= b != 13 && b != 27;
    }
  }
  flush();
  platform::HeadlessPushCtrl(false);
  platform::HeadlessPushKeys("\r");

  common::ShortString text(255, start_text);
  const std::string expected_unchanged =
      RightTrimmed(start_text.substr(0, max_len));
  const int field_col = x1 + field_x - 1;  // screen column
  const int field_row = y1 + field_y - 1;
  for (int call = 0; platform::HeadlessItemsLeft() > 0; ++call) {
    FUZZ_CHECK(call < 100000, "the form loop made no progress");
    platform::GotoXY(field_x, field_y);
    std::vector<platform::ScreenCell> before;
    for (int r = 1; r <= platform::kScreenRows; ++r)
      for (int c = 1; c <= platform::kScreenColumns; ++c)
        before.push_back(platform::ReadCell(c, r));
    const platform::ScreenRect area = platform::OutputArea();

    uint8_t key_code = max_len;
    screen::EditField(text, column, key_code);

    FUZZ_CHECK(text.size() <= max_len, "text of %zu for maximum %u",
               text.size(), max_len);
    FUZZ_CHECK(text.empty() || text.str().back() != ' ', "trailing blank");
    if (max_len > 0) {
      FUZZ_CHECK(column >= 1 && column <= max_len, "position %u of %u", column,
                 max_len);
    }
    FUZZ_CHECK(EndingCode(key_code), "ending code %u", key_code);
    FUZZ_CHECK(platform::OutputArea() == area, "output area not restored");
    FUZZ_CHECK(platform::WhereX() == field_x && platform::WhereY() == field_y,
               "cursor at %d,%d, field at %d,%d", platform::WhereX(),
               platform::WhereY(), field_x, field_y);
    FUZZ_CHECK(!platform::ScreenCursorVisible(), "cursor left visible");
    for (int r = 1; r <= platform::kScreenRows; ++r) {
      for (int c = 1; c <= platform::kScreenColumns; ++c) {
        bool field_cell = r == field_row && c >= field_col && c < x2;
        if (field_cell) continue;
        FUZZ_CHECK(platform::ReadCell(c, r) ==
                       before[(r - 1) * platform::kScreenColumns + (c - 1)],
                   "cell %d,%d written outside the field (%d..%d, row %d)", c,
                   r, field_col, x2 - 1, field_row);
      }
    }
    if (!changes_text) {
      FUZZ_CHECK(text.str() == expected_unchanged,
                 "text changed without a text key: '%s' -> '%s'",
                 fuzz::Printable(expected_unchanged).c_str(),
                 fuzz::Printable(text.str()).c_str());
    }
    if (key_code == screen::kEndCtrl) platform::HeadlessSetCtrl(false);
  }
  platform::StopScreen();
  return 0;
}
