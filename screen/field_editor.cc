/*
 * Edits one line of text in place on the console. EditField copies the caller's text into a Field
 * of fixed length, then reads keys and passes them to handlers that change the text, the position
 * and the scroll offset and redraw what changed. The loop places the cursor after each key and
 * leaves when an ending code is set and no key waits, or when Ctrl is held. Only the insert mode
 * outlives a call.
 */
#include "screen/field_editor.h"

#include <string>

#include "common/helpers.h"
#include "platform/screen_console.h"

namespace screen {
namespace {

bool insert_mode = true;

// One EditField call. Positions (pos, first) count from 1 as the text's
// characters do; text[pos - 1] is the character at pos.
struct Field {
  std::string text;  // exactly length characters
  int length = 0;
  int pos = 1;
  // The character in the field's first column. The handlers keep first <= pos and, in a field with
  // visible columns, pos <= first + width - 1.
  int first = 1;
  int width = 0;    // W: visible columns
  int field_x = 1;  // the field's first column, in the output area
  int field_y = 1;
  uint8_t ending = 0;
};

bool IsEndingScan(uint8_t scan) {
  switch (scan) {
    case platform::kScanUp:
    case platform::kScanPgUp:
    case platform::kScanDown:
    case platform::kScanPgDn:
      return true;
    default:
      return scan >= platform::kScanF1 && scan <= platform::kScanF10;
  }
}

bool IsEndingCode(uint8_t code) {
  return code == kEndBackspace || code == kEndEnter || code == kEndEsc ||
         IsEndingScan(code);
}

// The output area starts at the field during an edit, so the column is relative to it: pos 60 with
// first 8 gives column 53.
void PlaceCursor(const Field& f) {
  int col = f.pos - f.first + 1;
  platform::GotoXY(col < 1 ? 1 : col, f.field_y);
}

// The visible part: characters first to first + W - 1 (those that exist).
void DrawText(const Field& f) {
  platform::GotoXY(f.field_x, f.field_y);
  if (f.width <= 0 || f.first > f.length) return;
  platform::ConWriteGlyphs(
      std::string_view(f.text).substr(f.first - 1, f.width));
}

void Redraw(const Field& f) {
  common::HideCursor();
  DrawText(f);
  common::ShowCursor();
}

void MoveRight(Field& f) {
  if (f.pos < f.length) {
    ++f.pos;
  } else {
    platform::Bell();
  }
  // pos grows by at most one per call, so scrolling by one is enough to keep it visible.
  if (f.pos - f.first + 1 > f.width && f.width > 0) {
    ++f.first;
    Redraw(f);
  }
}

void MoveLeft(Field& f) {
  if (f.pos > 1) --f.pos;
  if (f.pos < f.first) {
    --f.first;
    Redraw(f);
  }
}

// Removes the character at pos; a blank comes in at the end.
void RemoveAt(Field& f, int pos) {
  // With length 0, pos is still 1 and there is nothing to remove.
  if (pos < 1 || pos > f.length) return;
  f.text.erase(pos - 1, 1);
  f.text += ' ';
}

// Shows the text from its start if pos fits there, otherwise puts pos in the last visible column:
// pos 80 at width 53 gives first 28.
void FirstForPos(Field& f) {
  f.first = (f.pos > f.width && f.width > 0) ? f.pos - f.width + 1 : 1;
}

void ExtendedKey(Field& f, uint8_t scan) {
  switch (scan) {
    case platform::kScanRight:
      MoveRight(f);
      break;
    case platform::kScanLeft:
      MoveLeft(f);
      break;
    case platform::kScanHome:
      f.pos = 1;
      f.first = 1;
      Redraw(f);
      break;
    case platform::kScanEnd: {
      size_t last = f.text.find_last_not_of(' ');
      // last counts from 0, so + 2 is the position after the last non-blank: "abc" gives 2, then
      // 4. If length is 3 there is no such position, and the cursor stays on 3 with a bell.
      f.pos = last == std::string::npos ? 1 : static_cast<int>(last) + 2;
      if (f.pos > f.length) {
        f.pos = f.length > 0 ? f.length : 1;
        platform::Bell();
      }
      FirstForPos(f);
      Redraw(f);
      break;
    }
    case platform::kScanIns:
      insert_mode = !insert_mode;
      break;
    case platform::kScanDel:
      RemoveAt(f, f.pos);
      Redraw(f);
      break;
    default:
      if (IsEndingScan(scan)) f.ending = scan;
      break;
  }
}

void TextKey(Field& f, uint8_t c) {
  if (f.length == 0) {
    platform::Bell();
    return;
  }
  if (insert_mode) {
    // Inserting pushes the last character out, so it must be a blank; this keeps the length fixed
    // without losing text.
    if (f.text[f.length - 1] != ' ') {
      platform::Bell();
      return;
    }
    f.text.insert(f.text.begin() + (f.pos - 1), static_cast<char>(c));
    f.text.pop_back();
    Redraw(f);
    MoveRight(f);
  } else {
    // The glyph goes where the cursor stands, which the main loop has already set to pos.
    if (f.width > 0) {
      platform::ConWriteGlyphs(std::string(1, static_cast<char>(c)));
    }
    f.text[f.pos - 1] = static_cast<char>(c);
    MoveRight(f);
  }
}

void Backspace(Field& f) {
  if (f.pos == 1) {
    f.ending = kEndBackspace;
    return;
  }
  int column_before = f.pos - f.first + 1;
  --f.pos;
  // Scrolling along keeps text visible to the left. At width 53 the limit is 26: from column 20,
  // pos and first both drop by one and the cursor stays in column 20.
  if (f.first > 1 && column_before < f.width / 2) --f.first;
  // In a field of one to three columns the rule above cannot follow the
  // cursor; keep it inside the field.
  if (f.pos < f.first) f.first = f.pos;
  RemoveAt(f, f.pos);
  Redraw(f);
}

}  // namespace

void InitFieldEditor() {
  insert_mode = true;
}

bool InsertMode() {
  return insert_mode;
}
void SetInsertMode(bool on) {
  insert_mode = on;
}

void EditField(common::ShortString& text, uint8_t& column, uint8_t& key_code) {
  common::HideCursor();
  const int start_x = platform::WhereX();
  const int start_y = platform::WhereY();
  const platform::ScreenRect area = platform::OutputArea();

  platform::SetOutputArea(platform::CursorScreenColumn(),
                          platform::CursorScreenRow(), area.x2, area.y2);
  Field f;
  // The area's right column is left out: with x2 at 75 and the field starting in column 22, the
  // width is 53.
  f.width = area.x2 - platform::CursorScreenColumn();
  f.length = key_code;
  f.text = text.str().substr(0, f.length);
  f.text.resize(f.length, ' ');
  f.pos = column < 1 ? 1 : column;
  if (f.pos > f.length) f.pos = f.length > 0 ? f.length : 1;
  FirstForPos(f);

  DrawText(f);
  PlaceCursor(f);
  common::ShowCursor();

  for (;;) {
    // Waiting keys come before the check of the ending code, so in "A", Enter, "B" the B still
    // enters the text.
    if (platform::KeyPressed() && !platform::CtrlHeld()) {
      uint8_t c = platform::ReadKey();
      switch (c) {
        case platform::kKeyEnter:
          f.ending = kEndEnter;
          break;
        case platform::kKeyEsc:
          f.ending = kEndEsc;
          break;
        case platform::kKeyBackspace:
          Backspace(f);
          break;
        case 0:
          ExtendedKey(f, platform::ReadKey());
          break;
        default:
          TextKey(f, c);
          break;
      }
      PlaceCursor(f);
      continue;
    }
    if (IsEndingCode(f.ending) || platform::CtrlHeld()) break;
  }

  common::HideCursor();
  column = static_cast<uint8_t>(f.pos);
  key_code = f.ending;
  size_t end = f.text.find_last_not_of(' ');
  text = std::string_view(f.text).substr(
      0, end == std::string::npos ? 0 : end + 1);
  // The area goes back first, because start_x and start_y are relative to it.
  platform::SetOutputArea(area.x1, area.y1, area.x2, area.y2);
  platform::GotoXY(start_x, start_y);
}

}  // namespace screen
