// The full-screen console on the Windows console: the 80 x 25 cells drawn
// with one WriteConsoleOutputW at the top left of the console's window,
// the DOS attribute byte being the console's own (the blink bit left out:
// the console cannot blink, and as a bright background it would change the
// colours), code page 437 shown as Unicode; keys from ReadConsoleInputW's
// key events in the DOS form (platform/console_keys.h), the Ctrl state
// from the input events.
//
// The console is given back on every way out: StopScreen (a normal end,
// platform::Exit, a fatal I/O error) and the console's Ctrl-C, Ctrl-Break
// and close events (the program then ends as it would have). The last
// screen stays in the console; the cursor goes to the row below it.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/console_keys.h"
#include "platform/cp437.h"
#include "platform/process.h"
#include "platform/screen_terminal.h"
#include "platform/screen_start_fail.h"

namespace platform {
namespace {

using screen_start::Fail;
using screen_start::FailTooSmall;
using screen_start::TooSmall;

// How long a look at the keyboard waits for a key when none is there, so
// that polling loops (the field editor) do not spin.
constexpr DWORD kPollMs = 10;

struct Console {
  bool active = false;
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  DWORD saved_in_mode = 0;
  CONSOLE_CURSOR_INFO saved_cursor{};
  ScreenCell cells[kScreenColumns * kScreenRows];
  CHAR_INFO drawn[kScreenColumns * kScreenRows];
  int cursor_col = 1;
  int cursor_row = 1;
  bool cursor_visible = true;
  bool ctrl = false;
  int repeat_key = kNoKey;  // a key event's further repeats
  int repeat_count = 0;
};

Console& Con() {
  static Console console;
  return console;
}

// The console's window: its top left cell in the screen buffer, its size.
bool Window(HANDLE out, COORD& origin, int& cols, int& rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(out, &info)) return false;
  origin = {info.srWindow.Left, info.srWindow.Top};
  cols = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return true;
}

// Blanks the console's window in the DOS default attribute, so that what
// it showed before does not stay beside a screen smaller than the window.
void ClearWindow() {
  Console& c = Con();
  COORD origin{0, 0};
  int cols = 0;
  int rows = 0;
  if (!Window(c.out, origin, cols, rows)) return;
  for (int r = 0; r < rows; ++r) {
    const COORD at{origin.X, static_cast<SHORT>(origin.Y + r)};
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(c.out, L' ', static_cast<DWORD>(cols), at,
                                  &done);
    ::FillConsoleOutputAttribute(c.out, kDefaultTextAttr,
                                 static_cast<DWORD>(cols), at, &done);
  }
}

void Draw() {
  Console& c = Con();
  COORD origin{0, 0};
  int cols = 0;
  int rows = 0;
  if (!Window(c.out, origin, cols, rows)) return;
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
    c.drawn[i].Char.UnicodeChar =
        static_cast<WCHAR>(Cp437ToUnicode(c.cells[i].ch));
    c.drawn[i].Attributes = static_cast<WORD>(c.cells[i].attr & 0x7F);
  }
  SMALL_RECT region{origin.X, origin.Y,
                    static_cast<SHORT>(origin.X + kScreenColumns - 1),
                    static_cast<SHORT>(origin.Y + kScreenRows - 1)};
  ::WriteConsoleOutputW(c.out, c.drawn, COORD{kScreenColumns, kScreenRows},
                        COORD{0, 0}, &region);
  CONSOLE_CURSOR_INFO cursor = c.saved_cursor;
  if (cursor.dwSize == 0) cursor.dwSize = 25;
  cursor.bVisible = c.cursor_visible ? TRUE : FALSE;
  ::SetConsoleCursorInfo(c.out, &cursor);
  ::SetConsoleCursorPosition(
      c.out, COORD{static_cast<SHORT>(origin.X + c.cursor_col - 1),
                   static_cast<SHORT>(origin.Y + c.cursor_row - 1)});
}

void Present(const ScreenCell* cells, int cursor_col, int cursor_row,
             bool cursor_visible) {
  Console& c = Con();
  if (!c.active) return;
  std::memcpy(c.cells, cells, sizeof c.cells);
  c.cursor_col = cursor_col;
  c.cursor_row = cursor_row;
  c.cursor_visible = cursor_visible;
  Draw();
}

bool CtrlIn(DWORD state) {
  return (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
}

// Takes the console's waiting input events until one gives a key;
// kNoKey when none is left. Never waits.
int TakeEvents() {
  Console& c = Con();
  for (;;) {
    DWORD waiting = 0;
    if (!::GetNumberOfConsoleInputEvents(c.in, &waiting) || waiting == 0) {
      return kNoKey;
    }
    INPUT_RECORD record;
    DWORD read = 0;
    if (!::ReadConsoleInputW(c.in, &record, 1, &read) || read == 0) {
      return kNoKey;
    }
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      ClearWindow();
      Draw();
      continue;
    }
    if (record.EventType == MOUSE_EVENT) {
      c.ctrl = CtrlIn(record.Event.MouseEvent.dwControlKeyState);
      continue;
    }
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    c.ctrl = CtrlIn(key.dwControlKeyState);
    ConsoleKeyEvent event;
    event.key_down = key.bKeyDown != 0;
    event.virtual_key = key.wVirtualKeyCode;
    event.scan_code = key.wVirtualScanCode;
    event.ch = key.uChar.UnicodeChar;
    event.ctrl = c.ctrl;
    event.alt =
        (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    const int dos = DecodeConsoleKey(event);
    if (dos == kNoKey) continue;
    if (key.wRepeatCount > 1) {
      c.repeat_key = dos;
      c.repeat_count = key.wRepeatCount - 1;
    }
    return dos;
  }
}

int NextKey(bool wait) {
  Console& c = Con();
  if (!c.active) return kKeyEsc;
  if (c.repeat_count > 0) {
    --c.repeat_count;
    return c.repeat_key;
  }
  for (;;) {
    int key = TakeEvents();
    if (key != kNoKey) return key;
    DWORD woke = ::WaitForSingleObject(c.in, wait ? INFINITE : kPollMs);
    if (woke == WAIT_FAILED) return wait ? kKeyEsc : kNoKey;
    if (!wait) return TakeEvents();
  }
}

// The Ctrl state as the console knows it now: that of the last input
// event, read or still waiting (the waiting ones are left in place, so
// that a Ctrl key let go after a key is seen before the key is taken).
bool CtrlHeld() {
  Console& c = Con();
  if (!c.active) return false;
  bool held = c.ctrl;
  ::WaitForSingleObject(c.in, 0);  // wine's console reads its terminal
  INPUT_RECORD records[64];
  DWORD count = 0;
  if (!::PeekConsoleInputW(c.in, records, 64, &count)) return held;
  for (DWORD i = 0; i < count; ++i) {
    if (records[i].EventType == KEY_EVENT) {
      held = CtrlIn(records[i].Event.KeyEvent.dwControlKeyState);
    } else if (records[i].EventType == MOUSE_EVENT) {
      held = CtrlIn(records[i].Event.MouseEvent.dwControlKeyState);
    }
  }
  return held;
}

void Beep() {
  Console& c = Con();
  if (!c.active) return;
  DWORD written = 0;
  ::WriteConsoleW(c.out, L"\a", 1, &written, nullptr);
}

// Gives the console back: its input mode and cursor as they were, the
// cursor on the row below the last screen's text.
void Restore() {
  Console& c = Con();
  if (!c.active) return;
  c.active = false;
  // Quick edit and insert mode come back only with the extended flags.
  DWORD mode = c.saved_in_mode;
  if (mode & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE)) {
    mode |= ENABLE_EXTENDED_FLAGS;
  }
  ::SetConsoleMode(c.in, mode);
  COORD origin{0, 0};
  int cols = 0;
  int rows = 0;
  if (Window(c.out, origin, cols, rows)) {
    int last_row = 0;
    for (int r = 0; r < kScreenRows; ++r) {
      for (int col = 0; col < kScreenColumns; ++col) {
        const uint8_t ch = c.cells[r * kScreenColumns + col].ch;
        if (ch != ' ' && ch != 0 && ch != 0xFF) last_row = r + 1;
      }
    }
    const bool scroll = last_row >= kScreenRows;
    if (scroll) last_row = kScreenRows - 1;
    ::SetConsoleTextAttribute(c.out, kDefaultTextAttr);
    ::SetConsoleCursorPosition(
        c.out, COORD{origin.X, static_cast<SHORT>(origin.Y + last_row)});
    if (scroll) {
      DWORD written = 0;
      ::WriteConsoleW(c.out, L"\r\n", 2, &written, nullptr);
    }
  }
  CONSOLE_CURSOR_INFO cursor = c.saved_cursor;
  if (cursor.dwSize == 0) cursor.dwSize = 25;
  cursor.bVisible = TRUE;
  ::SetConsoleCursorInfo(c.out, &cursor);
}

void Stop(const ScreenCell* cells) {
  Console& c = Con();
  if (!c.active) return;
  // The last screen may not have been shown yet (no key was looked for
  // since it was written): it stays in the console.
  std::memcpy(c.cells, cells, sizeof c.cells);
  Draw();
  Restore();
  ::CloseHandle(c.out);
  c.out = INVALID_HANDLE_VALUE;
}

// Ctrl-C, Ctrl-Break, the console closed: the console back, then what the
// system does by default (the program ends).
BOOL WINAPI OnControl(DWORD) {
  Restore();
  return FALSE;
}

const ScreenBackend kConsole = {Present, NextKey, CtrlHeld, Beep, Stop};

}  // namespace

void StartTerminalScreen() {
  Console& c = Con();
  if (c.active) return;
  OutFlush();
  c.in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (c.in == INVALID_HANDLE_VALUE || c.in == nullptr ||
      !::GetConsoleMode(c.in, &c.saved_in_mode)) {
    Fail(
        "standard input is not a terminal; the full-screen console needs "
        "one");
  }
  // The console itself, wherever standard output goes.
  c.out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  COORD origin{0, 0};
  int cols = 0;
  int rows = 0;
  if (c.out == INVALID_HANDLE_VALUE || !Window(c.out, origin, cols, rows)) {
    if (c.out != INVALID_HANDLE_VALUE) ::CloseHandle(c.out);
    c.out = INVALID_HANDLE_VALUE;
    Fail("cannot open the terminal for output");
  }
  if (TooSmall(cols, rows)) {
    ::CloseHandle(c.out);
    c.out = INVALID_HANDLE_VALUE;
    FailTooSmall(cols, rows);
  }
  if (!::GetConsoleCursorInfo(c.out, &c.saved_cursor)) c.saved_cursor = {};
  // Keys as events, unechoed, with no editing of lines and no selection
  // by mouse; Ctrl-C stays the console's control event.
  ::SetConsoleMode(c.in, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT |
                             ENABLE_EXTENDED_FLAGS);
  c.ctrl = false;
  c.repeat_count = 0;
  c.active = true;
  ClearWindow();
  ::SetConsoleCtrlHandler(OnControl, TRUE);
  StartScreen(kConsole, false);
}

}  // namespace platform
