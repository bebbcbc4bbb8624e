// The line console on Windows: the console the program was started in
// (CONOUT$ and CONIN$, which standard output's redirection does not
// touch), as the controlling terminal is on Linux. With no console (a
// program started detached, or whose console input is not a console)
// console output is dropped and no key is ever waiting.
//
// Keys are key events read with ReadConsoleInputW; the console's input
// mode is left as it is (events come whatever the mode), so Ctrl-C stays a
// control event. Ctrl-C and Ctrl-Break set the stop request, as SIGINT
// does on Linux; the console being closed, a log-off or a shut-down give
// the cursor back first and then let the program end.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/console_keys.h"
#include "platform/cursor.h"
#include "platform/line_console.h"
#include "platform/process.h"

namespace platform {
namespace internal {
bool status_pending = false;
}  // namespace internal

namespace {

// Status lines closer together than this are drawn only as the latest one.
constexpr int64_t kStatusIntervalNs = 40'000'000;
// The console is asked for keys at most this often; a key waits no longer.
constexpr int64_t kKeyPollIntervalNs = 2'000'000;

struct Console {
  bool started = false;
  HANDLE out = INVALID_HANDLE_VALUE;  // CONOUT$, or none
  HANDLE in = INVALID_HANDLE_VALUE;   // CONIN$, or none
  bool cursor_desired = true;
  bool cursor_emitted = true;  // what the console was last told
  std::string status;
  int64_t last_status_ns = INT64_MIN / 2;
  int64_t last_poll_ns = INT64_MIN / 2;
  // A key event with a repeat count gives its key that many times.
  int pending_key = -1;
  int pending_count = 0;
};

Console& C() {
  static Console console;
  return console;
}

std::atomic<bool> g_stop{false};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Writes all bytes to the console in its output code page (as standard
// output reaches it); failures are dropped.
void RawWrite(const char* data, size_t size) {
  Console& c = C();
  if (c.out == INVALID_HANDLE_VALUE) return;
  size_t done = 0;
  while (done < size) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 16384));
    DWORD written = 0;
    if (!::WriteConsoleA(c.out, data + done, chunk, &written, nullptr) ||
        written == 0) {
      return;
    }
    done += written;
  }
}

void Write(std::string_view text) {
  OutFlush();
  RawWrite(text.data(), text.size());
}

void ShowCursorNow(bool visible) {
  Console& c = C();
  CONSOLE_CURSOR_INFO info;
  if (c.out == INVALID_HANDLE_VALUE || !::GetConsoleCursorInfo(c.out, &info)) {
    return;
  }
  info.bVisible = visible ? TRUE : FALSE;
  ::SetConsoleCursorInfo(c.out, &info);
}

void OnCursor(bool visible) {
  Console& c = C();
  c.cursor_desired = visible;
  if (c.out == INVALID_HANDLE_VALUE || internal::status_pending ||
      c.cursor_emitted == visible) {
    return;
  }
  OutFlush();
  ShowCursorNow(visible);
  c.cursor_emitted = visible;
}

BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    g_stop.store(true);
    return TRUE;
  }
  // The console goes away: the cursor back, then the default (the end).
  if (!C().cursor_emitted) ShowCursorNow(true);
  return FALSE;
}

// The room for a status line: one less than the console's columns (80
// when it does not say).
size_t StatusWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  int columns = 0;
  if (::GetConsoleScreenBufferInfo(C().out, &info)) columns = info.dwSize.X;
  if (columns <= 0) columns = 80;
  return static_cast<size_t>(columns - 1);
}

// The key of a key event in this console's form; -1 for an event that
// gives none (a release, a modifier alone).
int KeyOf(const KEY_EVENT_RECORD& key) {
  ConsoleKeyEvent event;
  event.key_down = key.bKeyDown != 0;
  event.virtual_key = key.wVirtualKeyCode;
  event.scan_code = key.wVirtualScanCode;
  event.ch = key.uChar.UnicodeChar;
  event.ctrl =
      (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  event.alt =
      (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  const int dos = DecodeConsoleKey(event);
  if (dos == kNoKey) return -1;
  return IsExtendedKey(dos) ? kKeyOther : dos;
}

// Takes the console's waiting events until one gives a key (kept as the
// pending key) or none is left; never waits.
void FetchKey() {
  Console& c = C();
  if (c.in == INVALID_HANDLE_VALUE || c.pending_count > 0) return;
  // A look at the handle (without waiting) makes a console that reads a
  // terminal behind it (wine's) take in what was typed; on Windows it only
  // tells whether events wait.
  ::WaitForSingleObject(c.in, 0);
  for (;;) {
    DWORD waiting = 0;
    if (!::GetNumberOfConsoleInputEvents(c.in, &waiting) || waiting == 0) {
      return;
    }
    INPUT_RECORD record;
    DWORD read = 0;
    if (!::ReadConsoleInputW(c.in, &record, 1, &read) || read == 0) return;
    if (record.EventType != KEY_EVENT) continue;
    const int key = KeyOf(record.Event.KeyEvent);
    if (key < 0) continue;
    c.pending_key = key;
    c.pending_count = std::max<int>(1, record.Event.KeyEvent.wRepeatCount);
    return;
  }
}

HANDLE OpenConsole(const wchar_t* name) {
  HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (h != INVALID_HANDLE_VALUE && !::GetConsoleMode(h, &mode)) {
    ::CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  return h;
}

}  // namespace

namespace internal {

void FlushStatus() {
  Console& c = C();
  status_pending = false;
  if (c.out == INVALID_HANDLE_VALUE) return;
  OutFlush();
  if (c.cursor_emitted) ShowCursorNow(false);
  std::string out = "\r";
  // Cut before the last column: a line that reaches it makes the console
  // wrap, and every later status line would land on a new row.
  out.append(c.status, 0, std::min(c.status.size(), StatusWidth()));
  RawWrite(out.data(), out.size());
  if (c.cursor_desired) ShowCursorNow(true);
  c.cursor_emitted = c.cursor_desired;
  c.last_status_ns = NowNs();
}

}  // namespace internal

void LineConsoleStart() {
  Console& c = C();
  if (c.started) return;
  c.started = true;
  ::SetConsoleCtrlHandler(OnControl, TRUE);
  c.out = OpenConsole(L"CONOUT$");
  if (c.out == INVALID_HANDLE_VALUE) return;
  c.in = OpenConsole(L"CONIN$");
  SetCursorHandler(OnCursor);
  AtExit(LineConsoleRestore);
}

void LineConsoleRestore() {
  Console& c = C();
  if (c.out == INVALID_HANDLE_VALUE) return;
  internal::status_pending = false;
  if (!c.cursor_emitted) ShowCursorNow(true);
  c.cursor_emitted = true;
  ::CloseHandle(c.out);
  c.out = INVALID_HANDLE_VALUE;
  if (c.in != INVALID_HANDLE_VALUE) ::CloseHandle(c.in);
  c.in = INVALID_HANDLE_VALUE;
  c.pending_count = 0;
  SetCursorHandler(nullptr);
}

bool ConsoleAvailable() {
  return C().out != INVALID_HANDLE_VALUE;
}

void ConsoleWrite(std::string_view text) {
  if (C().out == INVALID_HANDLE_VALUE) return;
  ConsoleSync();
  Write(text);
}

void ConsoleColumn1() {
  ConsoleWrite("\r");
}

void ConsoleStatus(std::string_view text) {
  Console& c = C();
  if (c.out == INVALID_HANDLE_VALUE) return;
  c.status.assign(text);
  internal::status_pending = true;
  if (NowNs() - c.last_status_ns >= kStatusIntervalNs) internal::FlushStatus();
}

bool ConsoleKeyPressed() {
  Console& c = C();
  if (c.in == INVALID_HANDLE_VALUE) return false;
  if (c.pending_count > 0) return true;
  const int64_t now = NowNs();
  if (now - c.last_poll_ns < kKeyPollIntervalNs) return false;
  c.last_poll_ns = now;
  FetchKey();
  return c.pending_count > 0;
}

int ConsoleReadKey() {
  if (!ConsoleKeyPressed()) return -1;
  Console& c = C();
  --c.pending_count;
  return c.pending_key;
}

bool ConsoleStopRequested() {
  return g_stop.load();
}

void SetConsoleStopRequested(bool stop) {
  g_stop.store(stop);
}

}  // namespace platform
