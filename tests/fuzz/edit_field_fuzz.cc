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
//  - a stream without any key that changes text gives the start text back;
//  - for streams without Ctrl (and a field at least one column wide), every
//    call agrees with a model of the editor written from its rules: the
//    text, the position, the ending code, the bells, and the field's
//    visible characters on the screen.
#include <algorithm>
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

// The editor's rules, for one call, over the key script: the keys are
// taken until an ending code is set and no key is waiting (a pause or the
// end of the script).
struct Item {
  bool pause = false;
  int key = 0;  // a character, or platform::ExtendedKey(scan)
};

struct Model {
  std::string text;
  int length = 0, pos = 1, first = 1, width = 0, bells = 0;
  uint8_t code = 0;
  bool* insert = nullptr;

  void Right() {
    if (pos < length) {
      ++pos;
    } else {
      ++bells;
    }
    if (pos - first + 1 > width) ++first;
  }
  void Left() {
    if (pos > 1) --pos;
    if (pos < first) --first;
  }
  void Remove(int at) {
    text.erase(at - 1, 1);
    text += ' ';
  }
  void Key(int key) {
    if (key == 13 || key == 27) {
      code = static_cast<uint8_t>(key);
    } else if (key == 8) {
      if (pos == 1) {
        code = 8;
        return;
      }
      int column_before = pos - first + 1;
      --pos;
      if (first > 1 && column_before < width / 2) --first;
      if (pos < first) first = pos;  // fields of one to three columns
      Remove(pos);
    } else if (platform::IsExtendedKey(key)) {
      uint8_t s = static_cast<uint8_t>(key & 0xFF);
      if (s == platform::kScanRight) {
        Right();
      } else if (s == platform::kScanLeft) {
        Left();
      } else if (s == platform::kScanHome) {
        pos = first = 1;
      } else if (s == platform::kScanEnd) {
        size_t last = text.find_last_not_of(' ');
        pos = last == std::string::npos ? 1 : static_cast<int>(last) + 2;
        if (pos > length) {
          pos = length;
          ++bells;
        }
        first = pos <= width ? 1 : pos - width + 1;
      } else if (s == platform::kScanIns) {
        *insert = !*insert;
      } else if (s == platform::kScanDel) {
        Remove(pos);
      } else if ((s >= 59 && s <= 68) || s == 72 || s == 73 || s == 80 ||
                 s == 81) {
        code = s;
      }
    } else if (*insert) {
      if (text[length - 1] != ' ') {
        ++bells;
        return;
      }
      text.insert(text.begin() + (pos - 1), static_cast<char>(key));
      text.pop_back();
      Right();
    } else {
      text[pos - 1] = static_cast<char>(key);
      Right();
    }
  }
};

// Runs one call of the model from script position *at; returns the model.
Model RunModel(const std::vector<Item>& script, size_t* at,
               const std::string& value, int column, int length, int width,
               bool* insert) {
  Model m;
  m.length = length;
  m.width = width;
  m.insert = insert;
  m.text = value.substr(0, length);
  m.text.resize(length, ' ');
  m.pos = column < 1 ? 1 : (column > length ? length : column);
  m.first = m.pos > width ? m.pos - width + 1 : 1;
  while (*at < script.size()) {
    const Item& item = script[(*at)++];
    if (item.pause) {
      if (m.code != 0) break;
    } else {
      m.Key(item.key);
    }
  }
  while (!m.text.empty() && m.text.back() == ' ') m.text.pop_back();
  return m;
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
  bool uses_ctrl = false;
  std::vector<Item> script;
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
      script.push_back({false, platform::ExtendedKey(scan)});
      changes_text |= scan == platform::kScanDel;
    } else if (b == 0xFE) {
      flush();
      switch (in.Byte() % 3) {
        case 0:
          platform::HeadlessPushPause();
          script.push_back({true, 0});
          break;
        case 1:
          platform::HeadlessPushCtrl(true);
          uses_ctrl = true;
          break;
        case 2:
          platform::HeadlessPushCtrl(false);
          uses_ctrl = true;
          break;
      }
    } else {
      keys += static_cast<char>(b);
      script.push_back({false, b});
      changes_text |= b != 13 && b != 27;
    }
  }
  flush();
  if (uses_ctrl) platform::HeadlessPushCtrl(false);
  platform::HeadlessPushKeys("\r");
  script.push_back({false, 13});

  common::ShortString text(255, start_text);
  const std::string expected_unchanged =
      RightTrimmed(start_text.substr(0, max_len));
  const int field_col = x1 + field_x - 1;  // screen column
  const int field_row = y1 + field_y - 1;
  const int width = x2 - field_col;
  const bool modelled = !uses_ctrl && max_len >= 1 && width >= 1;
  bool model_insert = insert;
  size_t model_at = 0;
  for (int call = 0; platform::HeadlessItemsLeft() > 0; ++call) {
    const std::string value = text.str();
    const int column_in = column;
    const int bells_before = platform::HeadlessBellCount();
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
    if (modelled) {
      Model m = RunModel(script, &model_at, value, column_in, max_len, width,
                         &model_insert);
      FUZZ_CHECK(script.size() - model_at == platform::HeadlessItemsLeft(),
                 "call %d ended after %zu script items, the rules after %zu",
                 call, script.size() - platform::HeadlessItemsLeft(), model_at);
      FUZZ_CHECK(text.str() == m.text, "call %d: text '%s', the rules '%s'",
                 call, fuzz::Printable(text.str()).c_str(),
                 fuzz::Printable(m.text).c_str());
      FUZZ_CHECK(column == m.pos, "call %d: position %u, the rules %d", call,
                 column, m.pos);
      FUZZ_CHECK(key_code == m.code, "call %d: code %u, the rules %u", call,
                 key_code, m.code);
      FUZZ_CHECK(platform::HeadlessBellCount() - bells_before == m.bells,
                 "call %d: %d bells, the rules %d", call,
                 platform::HeadlessBellCount() - bells_before, m.bells);
      FUZZ_CHECK(screen::InsertMode() == model_insert, "insert mode");
      std::string shown = m.text;
      shown.resize(max_len, ' ');
      const int visible = std::min(width, max_len - m.first + 1);
      for (int k = 0; k < visible; ++k) {
        FUZZ_CHECK(platform::ReadCell(field_col + k, field_row).ch ==
                       static_cast<uint8_t>(shown[m.first - 1 + k]),
                   "call %d: field column %d shows '%c', the rules '%c' "
                   "(first %d)",
                   call, k + 1, platform::ReadCell(field_col + k, field_row).ch,
                   shown[m.first - 1 + k], m.first);
      }
    }
    if (key_code == screen::kEndCtrl) platform::HeadlessSetCtrl(false);
  }
  platform::StopScreen();
  return 0;
}
