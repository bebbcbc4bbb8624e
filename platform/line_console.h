// The line console: the converter's screen, apart from standard output.
//
// The console is the controlling terminal (/dev/tty; on Windows the
// console the program runs in, CONOUT$ and CONIN$). Standard output may
// be redirected; the console never is. Standard output is flushed before
// anything is written to the console, and console output is written out
// before the caller writes to standard output again (ConsoleSync), so that
// the two interleave on screen as they were written.
//
// While the console is started the terminal is in non-canonical, no-echo
// mode, so that keys can be polled without waiting; the terminal's mode and
// cursor are restored on every way out: a normal end, Exit, a fatal I/O
// error, and the signals that end the program. A job stopped with Ctrl-Z
// gives the terminal its mode back and takes polling mode again at the
// first key poll once it is in the foreground. With no controlling
// terminal (or while the program runs in the background) console output
// is dropped and no key is ever waiting.
//
// SIGINT and SIGTERM do not end the program: they set a stop request that
// the program polls (ConsoleStopRequested) and honours at a safe point.
// SIGPIPE is ignored: a write to a closed pipe fails as a write.
#ifndef PLATFORM_LINE_CONSOLE_H_
#define PLATFORM_LINE_CONSOLE_H_

#include <string_view>

#include "platform/dos_keys.h"  // kKeyEsc

namespace platform {

// Any key that arrives as an escape sequence (arrows, function keys...).
inline constexpr int kKeyOther = 0x100;

// Opens the controlling terminal, switches it to key polling, installs the
// cursor handler (common::HideCursor / ShowCursor act on this console) and
// the signal handlers, and registers the restore. Calling it again does
// nothing.
void LineConsoleStart();
// Restores the terminal's mode and cursor and closes it; also run at exit.
void LineConsoleRestore();

// True when the console is a terminal the program can write to.
bool ConsoleAvailable();

// Writes text at the cursor.
void ConsoleWrite(std::string_view text);
// Moves the cursor to column 1 of its row.
void ConsoleColumn1();
// A status line: column 1, then text cut before the terminal's last
// column (so that it never wraps), drawn with the cursor hidden. Each
// status line replaces the one before on screen, so lines that come faster
// than the eye can follow are drawn at most a few dozen times a second;
// the latest one always reaches the screen before any other output.
void ConsoleStatus(std::string_view text);
// Writes out a status line still held back. Call before writing to
// standard output.
inline void ConsoleSync();

// True when a key is waiting; never waits. The terminal itself is asked
// at most every 2 ms, so that polling once per line stays cheap.
bool ConsoleKeyPressed();
// The next key: a character code, kKeyEsc for a lone ESC, kKeyOther for an
// escape sequence; -1 when none is waiting.
int ConsoleReadKey();

// True once SIGINT or SIGTERM has arrived.
bool ConsoleStopRequested();
// Tests: sets or clears the stop request as the signals would.
void SetConsoleStopRequested(bool stop);

namespace internal {
extern bool status_pending;
void FlushStatus();
}  // namespace internal

inline void ConsoleSync() {
  if (internal::status_pending) internal::FlushStatus();
}

}  // namespace platform

#endif  // PLATFORM_LINE_CONSOLE_H_
