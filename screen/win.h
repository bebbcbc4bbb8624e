// The window module WIN: framed pop-up windows on the 80 x 25 text screen
// (platform/screen_console.h), each drawn over a saved screen area that
// closing puts back, and a one-line question box built on them.
//
// A table of 21 slots: slot 0 is the whole screen, slots 1 to 20 hold open
// windows. The inside of a window is X1..X2, Y1..Y2 (screen columns and
// rows); a double-line frame runs one cell around it, a shadow (attribute
// 0x08, characters kept) covers columns X2 + 2 and X2 + 3 of rows Y1 to
// Y2 + 1 and row Y2 + 2 from column X1 + 1 to X2 + 3. The saved area is the
// rectangle X1 - 1..X2 + 3, Y1 - 1..Y2 + 2.
//
// Calls with a bad window number or corners, on a free slot, or before any
// window was opened change nothing and only set WinStatus (no message).
#ifndef SCREEN_WIN_H_
#define SCREEN_WIN_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace screen {

inline constexpr int kMaxWindows = 20;

// WinStatus values.
inline constexpr int16_t kWinDone = 0;
inline constexpr int16_t kWinBadArgument = -1;  // number > 20 or bad corners
inline constexpr int16_t kWinNoSlot = -2;       // 20 windows are open
inline constexpr int16_t kWinNotOpen = -3;      // the slot is free (or 0)
inline constexpr int16_t kWinNotSetUp = -4;     // no window opened yet

struct WindowSlot {
  int16_t X1 = 0;  // 0 marks a free slot
  int16_t Y1 = 0;
  int16_t X2 = 0;
  int16_t Y2 = 0;
  uint8_t TextAttr = 0;
  uint8_t FrameAttr = 0;
  // The saved cells, row by row from the top left, each as character then
  // attribute; (X2 - X1 + 5) * (Y2 - Y1 + 4) * 2 bytes while open.
  std::vector<uint8_t> Saved;
  uint8_t CursorX = 0;
  uint8_t CursorY = 0;
  uint8_t Previous = 0;
};

// Module start-up, run once when the program starts (after the field
// editor's): takes the monochrome flag from the console's text mode and
// shows the cursor. The console must be started.
void StartWindowModule();

// Sets up the table: slot 0 is the whole screen with the console's current
// text attribute and cursor, slots 1 to 20 free, window 0 current. The
// first OpenWindow runs it; it is not needed otherwise.
void InitWindows();

// Colours for the following OpenWindow calls (the installer: 15, 7, 15, 7).
void SetWindowColors(uint8_t text_fg, uint8_t text_bg, uint8_t frame_fg,
                     uint8_t frame_bg);

// Opens a window with the inside (x1, y1)-(x2, y2): saves the area, draws
// the frame in the frame colours with title (cut to x2 - x1 - 1
// characters) centred on the top line between two blanks (a window one
// column wide gets no title, so that its corner stays), clears the
// inside in the text colours and draws the shadow. Returns its number (the
// lowest free slot, 1 to 20) or 0 with WinStatus -2 (no free slot, tested
// first) or -1 (corners outside x1 >= 2, y1 >= 2, x2 <= 77, y2 <= 23,
// x2 >= x1, y2 >= y1). The current window, the console's output area,
// cursor and text attribute stay as they were: SelectWindow makes the new
// window current. When the saved area cannot be had, writes an empty line
// and "Out of memory! (WIN)", a bell and a line end on the console and
// ends the program with exit code 1.
uint8_t OpenWindow(std::string_view title, int16_t x1, int16_t y1, int16_t x2,
                   int16_t y2);

// Makes window n current: its inside becomes the output area, with its
// text attribute and the cursor where it was left in it (window 0: the
// whole screen, the attribute InitWindows found, the cursor last stored).
// WinStatus -4 before any window was opened, -1 for n > 20, -3 for a free
// slot; 0 when done.
void SelectWindow(uint8_t n);

// Closes window n (1 to 20): puts its saved area back, frees the slot; if
// it was current, the window that was current when it was opened becomes
// current (the whole screen, window 0, if that one has been closed since);
// the current window is selected again. WinStatus -4 before any
// window was opened, -3 for a free slot, n = 0 or n > 20 (screen and
// memory untouched), 0 when done. Windows closed in reverse order of
// opening restore the screen exactly.
void CloseWindow(uint8_t n);

// The result of the last OpenWindow, SelectWindow or CloseWindow.
int16_t WinStatus();

// Asks a question in a one-row window (yellow on red, inside from column
// 39 - L div 2 to 41 + L div 2 on row 11, L the question's length): writes
// a blank and the question, reads keys, upper-cased (a to z), until one is
// in keys or is ESC, closes the window. keys lists the accepted keys in
// upper case, the first meaning yes. True only for the first key of keys;
// ESC and every other accepted key give false; other keys are ignored. An
// extended key gives a zero, never accepted, and then its scan code as the
// next character (the scan codes of F1-F10, the arrows, Home, End, PgUp,
// PgDn, Ins and Del read as ";" to "D" and "G" to "S"). A question too long for
// a window (more than 73 characters), or no free slot: the question is written
// at the cursor of the current output area and the key read the same way; then
// a line end. The window colours for OpenWindow are the same afterwards.
bool AskQuestion(std::string_view question, std::string_view keys);

// ---- Inspection and tests.
uint8_t CurrentWindow();
bool WindowsInitialised();
// Slot n (0 to 20) as it stands.
const WindowSlot& WindowSlotAt(int n);
// The attribute rule for a new window's text or frame pair.
uint8_t WindowAttr(uint8_t fg, uint8_t bg, bool monochrome);
// The monochrome flag that StartWindowModule took (tests may set it).
bool WindowsMonochrome();
void SetWindowsMonochrome(bool monochrome);
// Tests: treat a saved area larger than limit bytes as "no memory" (so the
// out-of-memory end can be reached); nullopt: no limit.
void SetWindowMemoryLimitForTesting(std::optional<size_t> limit);
// Tests: back to the state at program start (not initialised, colours 0,
// no window); releases saved areas without restoring them.
void ResetWindowsForTesting();

}  // namespace screen

#endif  // SCREEN_WIN_H_
