// The terminal backend of the full-screen console (ncursesw): the virtual
// screen shown in the terminal (code page 437 as Unicode, the 16 DOS
// foreground and 8 background colours, blink, the cursor and its
// visibility) and keys read from it in the DOS form. Linked only into the
// program that uses the full-screen console.
#ifndef PLATFORM_SCREEN_TERMINAL_H_
#define PLATFORM_SCREEN_TERMINAL_H_

#include "platform/screen_console.h"

namespace platform {

// Starts the full-screen console on the terminal of standard input.
// Standard output is flushed first. When standard input is not a terminal,
// the terminal is smaller than 80 x 25, cannot move its cursor to a given
// place (TERM=dumb) or cannot be driven at all, writes one
// line "*** Error: ..." to standard error and ends the program with exit
// code 1 (platform::Exit).
//
// The terminal is given back on every way out: StopScreen, a normal end of
// main, platform::Exit, a fatal I/O error, and SIGINT, SIGTERM, SIGHUP and
// SIGQUIT (the signal then ends the program as it would have). When it is
// given back, the last screen is written to the terminal as text, so that
// it stays readable after the program ends.
//
// Keys: F1-F10, the arrows, Home, End, Ins, Del, PgUp, PgDn give their
// extended keys; Enter 13, Backspace 8, Tab 9; a lone ESC (no sequence
// following within a short delay) 27; typed letters outside ASCII that code
// page 437 has are translated to it, others are ignored. A resize of the
// terminal redraws the screen. The Ctrl state always reads "not held".
void StartTerminalScreen();

}  // namespace platform

#endif  // PLATFORM_SCREEN_TERMINAL_H_
