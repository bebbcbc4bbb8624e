/*
 * Opens framed, shadowed windows on the console screen and puts back what they covered when they
 * close. One shared Module holds the slots, the current window, the colours and the status of the
 * last operation; slot 0 stands for the whole screen. OpenWindow saves the cells, draws the window
 * and returns its number but leaves the earlier window current, so the caller has to select the
 * new one. SelectWindow switches output area, attribute and cursor, and CloseWindow goes back to
 * the window that was current at opening. AskQuestion runs through all three steps for a one-line
 * prompt.
 */
#include "screen/win.h"

#include <new>
#include <string>

#include "common/helpers.h"
#include "common/short_string.h"
#include "platform/process.h"
#include "platform/screen_console.h"

namespace screen {
namespace {

constexpr uint8_t kShadowAttr = 0x08;  // dark grey on black
constexpr uint8_t kTopLeft = 201;      // ╔
constexpr uint8_t kTopRight = 187;     // ╗
constexpr uint8_t kBottomLeft = 200;   // ╚
constexpr uint8_t kBottomRight = 188;  // ╝
constexpr uint8_t kHorizontal = 205;   // ═
constexpr uint8_t kVertical = 186;     // ║

struct Colours {
  uint8_t text_fg = 0;
  uint8_t text_bg = 0;
  uint8_t frame_fg = 0;
  uint8_t frame_bg = 0;
};

struct Module {
  WindowSlot slots[kMaxWindows + 1];
  uint8_t current = 0;
  int16_t status = kWinDone;
  bool initialised = false;
  bool monochrome = false;
  Colours colours;
  // In bytes, compared with the saved area of a single window; without a value there is no limit.
  std::optional<size_t> memory_limit;
};

Module& Win() {
  static Module module;
  return module;
}

// X1 can serve as the mark because an open window has X1 of at least 2 and the whole screen has 1.
bool IsFree(const WindowSlot& slot) {
  return slot.X1 == 0;
}

// IsFree depends on a default slot having X1 at 0. The saved cells go too, so a slot must be
// restored to the screen before it is freed.
void FreeSlot(WindowSlot& slot) {
  slot = WindowSlot{};
  slot.Saved.shrink_to_fit();
}

// The position is relative to the output area, so this has to run before the area changes.
void StoreCursor(uint8_t n) {
  WindowSlot& slot = Win().slots[n];
  slot.CursorX = static_cast<uint8_t>(platform::WhereX());
  slot.CursorY = static_cast<uint8_t>(platform::WhereY());
}

std::string Repeat(uint8_t c, int count) {
  return std::string(count > 0 ? count : 0, static_cast<char>(c));
}

[[noreturn]] void OutOfMemory() {
  platform::ConWriteLine();
  platform::ConWrite("Out of memory! (WIN)\a");
  platform::ConWriteLine();
  platform::Exit(1);
}

// Saves the rectangle (x1, y1)-(x2, y2) into slot.Saved.
void SaveArea(WindowSlot& slot, int x1, int y1, int x2, int y2) {
  // Two bytes per cell, character and attribute. A window (10, 5)-(20, 7) saves (9, 4)-(23, 9): 15
  // * 6 * 2 = 180 bytes.
  size_t size = static_cast<size_t>(x2 - x1 + 1) * (y2 - y1 + 1) * 2;
  if (Win().memory_limit && size > *Win().memory_limit) OutOfMemory();
  try {
    slot.Saved.resize(size);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
  size_t i = 0;
  for (int row = y1; row <= y2; ++row) {
    for (int col = x1; col <= x2; ++col) {
      platform::ScreenCell cell = platform::ReadCell(col, row);
      slot.Saved[i++] = cell.ch;
      slot.Saved[i++] = cell.attr;
    }
  }
}

// The bounds and the row-by-row order must match the SaveArea call in OpenWindow: one frame cell
// to the left and above, frame and two shadow columns to the right, frame and one shadow row
// below.
void RestoreArea(const WindowSlot& slot) {
  size_t i = 0;
  for (int row = slot.Y1 - 1; row <= slot.Y2 + 2; ++row) {
    for (int col = slot.X1 - 1; col <= slot.X2 + 3; ++col) {
      platform::WriteCell(col, row, {slot.Saved[i], slot.Saved[i + 1]});
      i += 2;
    }
  }
}

// Changes only the attribute, so the text under the shadow stays readable.
void Shadow(int col, int row) {
  platform::ScreenCell cell = platform::ReadCell(col, row);
  cell.attr = kShadowAttr;
  platform::WriteCell(col, row, cell);
}

}  // namespace

void StartWindowModule() {
  Win().monochrome = platform::ScreenMonochrome();
  common::ShowCursor();
}

// Forgets open windows without restoring their cells, and takes the present attribute and cursor
// as those of window 0.
void InitWindows() {
  Module& m = Win();
  for (WindowSlot& slot : m.slots) FreeSlot(slot);
  WindowSlot& screen = m.slots[0];
  screen.X1 = 1;
  screen.Y1 = 1;
  screen.X2 = platform::kScreenColumns;
  screen.Y2 = platform::kScreenRows;
  screen.TextAttr = platform::TextAttr();
  screen.FrameAttr = 0;
  screen.CursorX = static_cast<uint8_t>(platform::WhereX());
  screen.CursorY = static_cast<uint8_t>(platform::WhereY());
  screen.Previous = 0;
  m.current = 0;
  // The video memory is the console's one screen, colour or monochrome.
  m.initialised = true;
}

void SetWindowColors(uint8_t text_fg, uint8_t text_bg, uint8_t frame_fg,
                     uint8_t frame_bg) {
  Win().colours = Colours{text_fg, text_bg, frame_fg, frame_bg};
}

uint8_t WindowAttr(uint8_t fg, uint8_t bg, bool monochrome) {
  // Backgrounds 8 to 15 fold onto 0 to 7. Foreground 14 on background 4 gives 14 + 64 = 0x4E; on a
  // monochrome display the same pair gives 0x60 + 0x0E = 0x6E.
  if (!monochrome) return static_cast<uint8_t>(fg + (bg % 8) * 16);
  // A background above 15 is not a colour a monochrome display knows; it
  // is read as the bright backgrounds 8 to 15 are.
  uint8_t base = bg == 0 ? 0x00 : (bg <= 7 ? 0x60 : 0x70);
  uint8_t addend = (fg == 0 || fg > 15) ? 0x00 : (fg <= 7 ? 0x0F : 0x0E);
  return static_cast<uint8_t>(base + addend);
}

uint8_t OpenWindow(std::string_view title, int16_t x1, int16_t y1, int16_t x2,
                   int16_t y2) {
  Module& m = Win();
  if (!m.initialised) InitWindows();
  int n = 1;
  while (n <= kMaxWindows && !IsFree(m.slots[n])) ++n;
  if (n > kMaxWindows) {
    m.status = kWinNoSlot;
    return 0;
  }
  // The limits leave room for frame and shadow: x1 - 1 is at least 1, x2 + 3 at most 80, y2 + 2 at
  // most 25.
  if (x1 < 2 || y1 < 2 || x2 > 77 || y2 > 23 || x2 < x1 || y2 < y1) {
    m.status = kWinBadArgument;
    return 0;
  }

  StoreCursor(m.current);
  // The frame lies outside the window's own area and is drawn in screen coordinates.
  platform::SetOutputArea(1, 1, platform::kScreenColumns,
                          platform::kScreenRows);
  uint8_t console_attr = platform::TextAttr();

  WindowSlot& slot = m.slots[n];
  slot.CursorX = 1;
  slot.CursorY = 1;
  slot.TextAttr =
      WindowAttr(m.colours.text_fg, m.colours.text_bg, m.monochrome);
  slot.FrameAttr =
      WindowAttr(m.colours.frame_fg, m.colours.frame_bg, m.monochrome);
  slot.X1 = x1;
  slot.Y1 = y1;
  slot.X2 = x2;
  slot.Y2 = y2;
  slot.Previous = m.current;
  SaveArea(slot, x1 - 1, y1 - 1, x2 + 3, y2 + 2);

  const int width = x2 - x1;
  platform::SetTextAttr(slot.FrameAttr);
  platform::GotoXY(x1 - 1, y1 - 1);
  platform::ConWrite(Repeat(kTopLeft, 1) + Repeat(kHorizontal, width + 1) +
                     Repeat(kTopRight, 1));

  // A title cut to nothing still gets its two blanks, except in a window
  // one column wide, where they would cover the frame's top-left corner.
  common::ShortString cut(common::kShortStringMax, title);
  // width is one less than the inner columns, so width - 1 characters and the two blanks just fill
  // the space between the corners.
  std::string shown = cut.str().substr(0, width - 1 > 0 ? width - 1 : 0);
  if (!cut.empty() && width > 0) {
    int len = static_cast<int>(shown.size());
    // Centres the title with its blanks: for x1 10, x2 20 and four characters, 10 + 5 + 0 - 1 - 2
    // = 12, so the title itself covers columns 13 to 16.
    platform::GotoXY(x1 + width / 2 + width % 2 - 1 - len / 2, y1 - 1);
    platform::ConWriteGlyphs(" " + shown + " ");
  }

  for (int row = y1; row <= y2; ++row) {
    platform::GotoXY(x1 - 1, row);
    platform::SetTextAttr(slot.FrameAttr);
    platform::ConWrite(Repeat(kVertical, 1));
    platform::SetTextAttr(slot.TextAttr);
    platform::ConWrite(Repeat(' ', width + 1));
    platform::SetTextAttr(slot.FrameAttr);
    platform::ConWrite(Repeat(kVertical, 1));
    Shadow(x2 + 2, row);
    Shadow(x2 + 3, row);
  }
  platform::GotoXY(x1 - 1, y2 + 1);
  platform::ConWrite(Repeat(kBottomLeft, 1) + Repeat(kHorizontal, width + 1) +
                     Repeat(kBottomRight, 1));
  Shadow(x2 + 2, y2 + 1);
  Shadow(x2 + 3, y2 + 1);
  for (int col = x1 + 1; col <= x2 + 3; ++col) Shadow(col, y2 + 2);

  // Brings back the area and the cursor stored above. As the number is already current,
  // SelectWindow does not store the drawing cursor over it. It does set the window's own
  // attribute, so the caller's is put back afterwards.
  SelectWindow(m.current);
  platform::SetTextAttr(console_attr);
  m.status = kWinDone;
  return static_cast<uint8_t>(n);
}

void SelectWindow(uint8_t n) {
  Module& m = Win();
  if (!m.initialised) {
    m.status = kWinNotSetUp;
    return;
  }
  if (n > kMaxWindows) {
    m.status = kWinBadArgument;
    return;
  }
  if (IsFree(m.slots[n])) {
    m.status = kWinNotOpen;
    return;
  }
  // Selecting the current window again skips the store and returns the cursor to its last stored
  // place.
  if (n != m.current) {
    StoreCursor(m.current);
    m.current = n;
  }
  const WindowSlot& slot = m.slots[n];
  platform::SetOutputArea(slot.X1, slot.Y1, slot.X2, slot.Y2);
  platform::SetTextAttr(slot.TextAttr);
  platform::GotoXY(slot.CursorX, slot.CursorY);
  m.status = kWinDone;
}

void CloseWindow(uint8_t n) {
  Module& m = Win();
  if (!m.initialised) {
    m.status = kWinNotSetUp;
    return;
  }
  // SelectWindow below reloads the stored cursor; without this, closing another window would move
  // the current one's cursor back to an old place.
  StoreCursor(m.current);
  // Window 0 has no saved area: closing it changes nothing.
  if (n == 0 || n > kMaxWindows || IsFree(m.slots[n])) {
    m.status = kWinNotOpen;
    return;
  }
  WindowSlot& slot = m.slots[n];
  // These cells date from the opening, so whatever was drawn in the rectangle since is
  // overwritten.
  RestoreArea(slot);
  // Read before FreeSlot clears it.
  uint8_t previous = slot.Previous;
  FreeSlot(slot);
  m.status = kWinDone;
  if (n == m.current) {
    // The window that was current when this one opened may have been
    // closed since (windows closed out of order); then the whole screen
    // takes over rather than a free slot.
    m.current = IsFree(m.slots[previous]) ? 0 : previous;
  }
  SelectWindow(m.current);
}

int16_t WinStatus() {
  return Win().status;
}

bool AskQuestion(std::string_view question, std::string_view keys) {
  Module& m = Win();
  common::ShortString text(common::kShortStringMax, question);
  common::ShortString accepted(common::kShortStringMax, keys);
  std::string with_esc = accepted.str() + static_cast<char>(platform::kKeyEsc);

  Colours saved = m.colours;
  SetWindowColors(14, 4, 14, 4);
  // Twenty characters give columns 29 to 51, which is 23 for the leading blank and the text. From
  // 74 characters on, 41 + half exceeds 77 and OpenWindow returns 0.
  const int half = static_cast<int>(text.size()) / 2;
  uint8_t n = OpenWindow({}, static_cast<int16_t>(39 - half), 11,
                         static_cast<int16_t>(41 + half), 11);
  // The slot already holds its attributes, so the caller's colours can return at once.
  m.colours = saved;

  // A question too long for a window is asked at the cursor instead, so
  // that window 0 is never closed.
  if (n != 0) SelectWindow(n);
  platform::ConWrite(" " + text.str());

  uint8_t key = 0;
  for (;;) {
    key = platform::ReadKey();
    // The zero of an extended key is no answer; its scan code comes as the
    // next character and is looked up like any other.
    if (key == 0) continue;
    // Only the typed key is changed to upper case, so letters in keys have to be capitals to
    // match.
    key = static_cast<uint8_t>(common::UpperCaseAscii(static_cast<char>(key)));
    if (with_esc.find(static_cast<char>(key)) != std::string::npos) break;
  }
  // Only the first of keys means yes: with "YN", Y gives true, N and ESC false. With empty keys,
  // ESC alone ends the question.
  bool yes = !accepted.empty() && key == static_cast<uint8_t>(accepted[0]);

  if (n != 0) {
    CloseWindow(n);
  } else {
    platform::ConWriteLine();
  }
  return yes;
}

uint8_t CurrentWindow() {
  return Win().current;
}
bool WindowsInitialised() {
  return Win().initialised;
}

const WindowSlot& WindowSlotAt(int n) {
  // A number out of range yields window 0, so the reference is valid for any n.
  return Win().slots[n >= 0 && n <= kMaxWindows ? n : 0];
}

bool WindowsMonochrome() {
  return Win().monochrome;
}
void SetWindowsMonochrome(bool monochrome) {
  Win().monochrome = monochrome;
}

void SetWindowMemoryLimitForTesting(std::optional<size_t> limit) {
  Win().memory_limit = limit;
}

// Clears the state only; cells of open windows stay on the screen as drawn.
void ResetWindowsForTesting() {
  Module& m = Win();
  for (WindowSlot& slot : m.slots) FreeSlot(slot);
  m.current = 0;
  m.status = kWinDone;
  m.initialised = false;
  m.monochrome = false;
  m.colours = Colours{};
  m.memory_limit.reset();
}

}  // namespace screen
