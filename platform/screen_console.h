// The full-screen console: a virtual text screen of 80 x 25 cells standing
// for the video memory of a DOS text mode, with the console operations a
// DOS program used on it and its keyboard.
//
// The screen: columns and rows count from 1; each cell holds a character
// (code page 437) and an attribute byte (low 4 bits foreground 0 to 15,
// bits 4 to 6 background 0 to 7, bit 7 blink). A fresh screen is all
// blanks in attribute 0x07 (light grey on black).
//
// The console: an output area (a rectangle of the screen, the whole screen
// at start), a cursor inside it, a text attribute (0x07 at start) and a
// cursor visibility flag (shown at start). Positions given to and read from
// the cursor operations are relative to the output area, (1, 1) being its
// top left cell; the area's corners are screen positions.
//
// Where the screen is shown and the keys come from is a backend (a plain
// record of function pointers) chosen once at start-up: the terminal
// (platform/screen_terminal.h) for the program, the headless one
// (platform/screen_headless.h) for tests. Every operation below works the
// same on both. Before every look at the keyboard the backend is given the
// screen to show, so a person always sees the screen the program waits on.
//
// Before StartScreen (and after StopScreen) the screen and the console
// state still work, but nothing is shown, no key is ever waiting and
// ReadKey gives ESC at once, so that nothing can hang.
//
// Nothing here is thread-safe; the programs have one thread.
#ifndef PLATFORM_SCREEN_CONSOLE_H_
#define PLATFORM_SCREEN_CONSOLE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_keys.h"

namespace platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr uint8_t kDefaultTextAttr = 0x07;

struct ScreenCell {
  uint8_t ch = ' ';
  uint8_t attr = kDefaultTextAttr;
  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

struct ScreenRect {
  int x1 = 1;  // left column
  int y1 = 1;  // top row
  int x2 = kScreenColumns;
  int y2 = kScreenRows;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// What the console shows and reads through.
struct ScreenBackend {
  // Shows the whole screen: kScreenColumns * kScreenRows cells row by row
  // from the top left, the cursor's screen position and whether it is
  // shown. Called before the keyboard is looked at, when something changed.
  void (*present)(const ScreenCell* cells, int cursor_col, int cursor_row,
                  bool cursor_visible);
  // The next key as a DOS key (see platform/dos_keys.h: a character, or
  // ExtendedKey(scan)). wait = false: kNoKey when none is waiting (it may
  // pause a few milliseconds so that polling loops do not spin). wait =
  // true: blocks until a key comes.
  int (*next_key)(bool wait);
  // Whether a Ctrl key is held down now.
  bool (*ctrl_held)();
  // Sounds the bell.
  void (*bell)();
  // Gives the terminal back; called once by StopScreen. May be nullptr.
  void (*stop)(const ScreenCell* cells);
};

// Starts the console on backend: a fresh screen and console state, the
// cursor handler of platform/cursor.h pointed at this screen's cursor (so
// common::HideCursor/ShowCursor act on it), and StopScreen registered with
// platform::AtExit. monochrome is the text mode flag (see
// ScreenMonochrome). A console already started is stopped first.
void StartScreen(const ScreenBackend& backend, bool monochrome = false);
// Stops the backend (the terminal is given back) and uninstalls the cursor
// handler. Safe to call more than once and when not started.
void StopScreen();
bool ScreenStarted();

// The text mode found at start-up: true for the monochrome mode (mode 7).
// A terminal is a colour display. The setter is for tests.
bool ScreenMonochrome();
void SetScreenMonochrome(bool monochrome);

// ---- Video memory: direct cell access, not through the output area.
// Positions outside the screen read as a blank in 0x07 and are not
// written. Writing a cell does not move the cursor.
ScreenCell ReadCell(int col, int row);
void WriteCell(int col, int row, ScreenCell cell);
// The 80 characters of a row as code page 437 bytes (attributes left out).
std::string ScreenRowText(int row);
// The whole screen as UTF-8 text (code page 437 shown as its glyphs),
// rows joined by "\n", trailing blanks of each row removed: for test
// failure messages and the last screen left in the terminal.
std::string ScreenTextUtf8();

// ---- Output area.
// Makes the rectangle (x1, y1)-(x2, y2), screen positions, the output area
// and puts the cursor at its top left. Corners outside the screen or
// crossed (x2 < x1, y2 < y1) leave area and cursor unchanged.
void SetOutputArea(int x1, int y1, int x2, int y2);
ScreenRect OutputArea();

// ---- Cursor, relative to the output area.
// Moves the cursor; a position outside the area is ignored.
void GotoXY(int x, int y);
int WhereX();
int WhereY();
// The cursor's screen position.
int CursorScreenColumn();
int CursorScreenRow();
// Cursor visibility of this screen (also reached through
// platform::SetCursorVisible / common::HideCursor and ShowCursor).
void SetScreenCursorVisible(bool visible);
bool ScreenCursorVisible();

// ---- Text attribute used by the writes below and by clearing.
void SetTextAttr(uint8_t attr);
uint8_t TextAttr();

// ---- Writing at the cursor, as the DOS console does: each character is
// put in the cell at the cursor in the text attribute and the cursor moves
// right; past the area's right edge it goes to column 1 of the next row;
// below the area's bottom row the area scrolls up one row (the new bottom
// row blank in the text attribute) and the cursor stays on the bottom row.
// Control characters: 7 sounds the bell, 8 moves one column left (not past
// column 1), 10 moves one row down (scrolling at the bottom), 13 moves to
// column 1; all other bytes are shown as their code page 437 glyphs.
void ConWrite(std::string_view text);
// ConWrite(text), then a line end (13, 10).
void ConWriteLine(std::string_view text = {});
// Like ConWrite, but every byte, control characters included, is shown as
// its glyph (for field contents, where a typed Ctrl-G is text, not a bell).
void ConWriteGlyphs(std::string_view text);
// Fills the output area with blanks in the text attribute; cursor to (1, 1).
void ClearArea();
// Blanks from the cursor to the area's right edge; the cursor stays.
void ClearToLineEnd();
// Sounds the bell (same as writing character 7).
void Bell();

// ---- Keyboard. The screen is shown first (see ScreenBackend::present).
// True when a key is waiting; the key is not taken.
bool KeyPressed();
// One character: waits for a key. An extended key gives 0 and, on the next
// call, its scan code.
uint8_t ReadKey();
// True while a Ctrl key is held down (the BIOS shift state's Ctrl bit). A
// terminal cannot tell, so there it is always false.
bool CtrlHeld();

}  // namespace platform

#endif  // PLATFORM_SCREEN_CONSOLE_H_
