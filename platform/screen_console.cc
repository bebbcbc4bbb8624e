/*
 * Keeps one virtual text screen and its console state in a single static record that the functions
 * here share. Output changes cells and cursor and marks the record dirty, but nothing is shown
 * until the keyboard is looked at: FetchKey first calls Present, then asks the backend for a key.
 * Keys become bytes in a queue, which ReadKey empties one byte at a time. StartScreen resets the
 * state and attaches a backend; StopScreen detaches it and leaves the cells readable.
 */
#include "platform/screen_console.h"

#include <deque>

#include "platform/cp437.h"
#include "platform/cursor.h"
#include "platform/process.h"

namespace platform {
namespace {

// The cursor is kept in screen positions and stays inside area: whatever moves it wraps, stops at
// the edge or refuses. The drawing code relies on this and does not check its positions again.
struct Console {
  bool started = false;
  ScreenBackend backend{};
  ScreenCell cells[kScreenColumns * kScreenRows];
  ScreenRect area;
  int col = 1;  // cursor, screen position
  int row = 1;
  uint8_t attr = kDefaultTextAttr;
  bool cursor_visible = true;
  bool monochrome = false;
  // Bytes of keys already taken from the backend: the second byte of an
  // extended key, and keys KeyPressed looked at.
  std::deque<uint8_t> typeahead;
  // Set when something visible changes and cleared by Present, so polling for keys does not redraw
  // an unchanged screen.
  bool dirty = true;
};

Console& Con() {
  static Console console;
  return console;
}

bool OnScreen(int col, int row) {
  return col >= 1 && col <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

// Cells are stored row by row: (1, 1) is index 0 and (80, 25) is 24 * 80 + 79 = 1999. The position
// is not checked, so callers must pass one on the screen.
ScreenCell& CellAt(int col, int row) {
  return Con().cells[(row - 1) * kScreenColumns + (col - 1)];
}

void ResetState(bool monochrome) {
  Console& c = Con();
  for (ScreenCell& cell : c.cells) cell = ScreenCell{};
  c.area = ScreenRect{};
  c.col = 1;
  c.row = 1;
  c.attr = kDefaultTextAttr;
  c.cursor_visible = true;
  c.monochrome = monochrome;
  c.typeahead.clear();
  c.dirty = true;
}

void ScreenCursorHandler(bool visible) {
  SetScreenCursorVisible(visible);
}

// Rows are copied from the top down, so each is read before it is overwritten. In an area one row
// high the copy loop does not run and the row is just blanked.
void ScrollAreaUp() {
  Console& c = Con();
  for (int r = c.area.y1; r < c.area.y2; ++r) {
    for (int x = c.area.x1; x <= c.area.x2; ++x) {
      CellAt(x, r) = CellAt(x, r + 1);
    }
  }
  for (int x = c.area.x1; x <= c.area.x2; ++x) {
    CellAt(x, c.area.y2) = ScreenCell{' ', c.attr};
  }
}

void LineFeed() {
  Console& c = Con();
  if (c.row < c.area.y2) {
    ++c.row;
  } else {
    ScrollAreaUp();
  }
}

void PutGlyph(uint8_t ch) {
  Console& c = Con();
  CellAt(c.col, c.row) = ScreenCell{ch, c.attr};
  // The wrap comes as soon as the last column is filled, not with the next character, so a glyph
  // in the area's bottom right cell scrolls at once.
  if (++c.col > c.area.x2) {
    c.col = c.area.x1;
    LineFeed();
  }
}

void WriteBytes(std::string_view text, bool control) {
  Console& c = Con();
  for (char byte : text) {
    // A plain char may be signed; the cast keeps bytes from 0x80 up as their code page 437 values.
    uint8_t ch = static_cast<uint8_t>(byte);
    if (control && ch == 7) {
      Bell();
    } else if (control && ch == 8) {
      if (c.col > c.area.x1) --c.col;
    } else if (control && ch == 10) {
      LineFeed();
    } else if (control && ch == 13) {
      c.col = c.area.x1;
    } else {
      PutGlyph(ch);
    }
  }
  c.dirty = true;
}

void Present() {
  Console& c = Con();
  if (!c.started || !c.dirty) return;
  c.dirty = false;
  if (c.backend.present) {
    c.backend.present(c.cells, c.col, c.row, c.cursor_visible);
  }
}

// Takes the next key from the backend into the type-ahead.
void FetchKey(bool wait) {
  Console& c = Con();
  if (!c.started || !c.backend.next_key) return;
  Present();
  int key = c.backend.next_key(wait);
  if (key == kNoKey) return;
  if (IsExtendedKey(key)) {
    // Both bytes are queued together, so between them KeyPressed is true without asking the
    // backend.
    c.typeahead.push_back(0);
    c.typeahead.push_back(static_cast<uint8_t>(key & 0xFF));
  } else {
    c.typeahead.push_back(static_cast<uint8_t>(key));
  }
}

void StopAtExit() {
  StopScreen();
}

}  // namespace

void StartScreen(const ScreenBackend& backend, bool monochrome) {
  static bool registered = false;
  // Stopping comes before the reset because the old backend's stop is given the cells, which
  // ResetState blanks.
  if (Con().started) StopScreen();
  ResetState(monochrome);
  Con().backend = backend;
  Con().started = true;
  SetCursorHandler(ScreenCursorHandler);
  // The flag outlives restarts, so the exit handler is registered once however often the screen is
  // started.
  if (!registered) {
    registered = true;
    AtExit(StopAtExit);
  }
}

void StopScreen() {
  Console& c = Con();
  if (!c.started) return;
  // Cleared before the backend's stop runs, so a StopScreen reached from inside it returns at
  // once.
  c.started = false;
  SetCursorHandler(nullptr);
  if (c.backend.stop) c.backend.stop(c.cells);
  c.backend = ScreenBackend{};
}

bool ScreenStarted() {
  return Con().started;
}

bool ScreenMonochrome() {
  return Con().monochrome;
}
void SetScreenMonochrome(bool monochrome) {
  Con().monochrome = monochrome;
}

ScreenCell ReadCell(int col, int row) {
  if (!OnScreen(col, row)) return ScreenCell{};
  return CellAt(col, row);
}

void WriteCell(int col, int row, ScreenCell cell) {
  if (!OnScreen(col, row)) return;
  CellAt(col, row) = cell;
  Con().dirty = true;
}

std::string ScreenRowText(int row) {
  std::string text;
  if (row < 1 || row > kScreenRows) return text;
  for (int col = 1; col <= kScreenColumns; ++col) {
    text += static_cast<char>(CellAt(col, row).ch);
  }
  return text;
}

std::string ScreenTextUtf8() {
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line = ScreenRowText(row);
    size_t end = line.find_last_not_of(' ');
    line.resize(end == std::string::npos ? 0 : end + 1);
    out += Cp437ToUtf8(line);
    if (row < kScreenRows) out += '\n';
  }
  return out;
}

void SetOutputArea(int x1, int y1, int x2, int y2) {
  if (!OnScreen(x1, y1) || !OnScreen(x2, y2) || x2 < x1 || y2 < y1) return;
  Console& c = Con();
  c.area = ScreenRect{x1, y1, x2, y2};
  c.col = x1;
  c.row = y1;
  c.dirty = true;
}

ScreenRect OutputArea() {
  return Con().area;
}

void GotoXY(int x, int y) {
  Console& c = Con();
  int col = c.area.x1 + x - 1;
  int row = c.area.y1 + y - 1;
  // In an area starting at column 10, x = 3 gives column 12. x = 0 would give column 9, on the
  // screen but left of the area, hence the separate test for values below 1.
  if (x < 1 || y < 1 || col > c.area.x2 || row > c.area.y2) return;
  c.col = col;
  c.row = row;
  c.dirty = true;
}

int WhereX() {
  return Con().col - Con().area.x1 + 1;
}
int WhereY() {
  return Con().row - Con().area.y1 + 1;
}
int CursorScreenColumn() {
  return Con().col;
}
int CursorScreenRow() {
  return Con().row;
}

void SetScreenCursorVisible(bool visible) {
  Con().cursor_visible = visible;
  Con().dirty = true;
}

bool ScreenCursorVisible() {
  return Con().cursor_visible;
}

void SetTextAttr(uint8_t attr) {
  Con().attr = attr;
}
uint8_t TextAttr() {
  return Con().attr;
}

void ConWrite(std::string_view text) {
  WriteBytes(text, true);
}

void ConWriteLine(std::string_view text) {
  WriteBytes(text, true);
  WriteBytes("\r\n", true);
}

void ConWriteGlyphs(std::string_view text) {
  WriteBytes(text, false);
}

void ClearArea() {
  Console& c = Con();
  for (int r = c.area.y1; r <= c.area.y2; ++r) {
    for (int x = c.area.x1; x <= c.area.x2; ++x) {
      CellAt(x, r) = ScreenCell{' ', c.attr};
    }
  }
  c.col = c.area.x1;
  c.row = c.area.y1;
  c.dirty = true;
}

void ClearToLineEnd() {
  Console& c = Con();
  for (int x = c.col; x <= c.area.x2; ++x) {
    CellAt(x, c.row) = ScreenCell{' ', c.attr};
  }
  c.dirty = true;
}

void Bell() {
  Console& c = Con();
  // Sounds at once, while text written before it waits for the next look at the keyboard to be
  // shown.
  if (c.started && c.backend.bell) c.backend.bell();
}

bool KeyPressed() {
  Console& c = Con();
  // The backend is asked only when the queue is empty, so repeated looks take no more than one key
  // ahead.
  if (c.typeahead.empty()) FetchKey(false);
  return !c.typeahead.empty();
}

uint8_t ReadKey() {
  Console& c = Con();
  if (c.typeahead.empty()) FetchKey(true);
  // Without a keyboard (no console started) every wait ends as ESC would
  // end it, so that nothing hangs.
  if (c.typeahead.empty()) return kKeyEsc;
  uint8_t byte = c.typeahead.front();
  c.typeahead.pop_front();
  return byte;
}

bool CtrlHeld() {
  Console& c = Con();
  return c.started && c.backend.ctrl_held && c.backend.ctrl_held();
}

}  // namespace platform
