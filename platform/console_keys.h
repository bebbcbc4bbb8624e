// Keys read from the Windows console (ReadConsoleInputW's key events) in
// the DOS form: a pure function of the event's fields, kept apart from
// the loop that reads the console, so that it is the same on every system.
#ifndef PLATFORM_CONSOLE_KEYS_H_
#define PLATFORM_CONSOLE_KEYS_H_

#include <cstdint>

#include "platform/dos_keys.h"

namespace platform {

// The fields of a console key event that decide its DOS key.
struct ConsoleKeyEvent {
  bool key_down = true;
  uint16_t virtual_key = 0;  // VK_ code
  uint16_t scan_code = 0;    // the keyboard's own (often 0 under wine)
  char32_t ch = 0;           // the typed character, 0 for none
  bool ctrl = false;         // a Ctrl key is down
  bool alt = false;          // an Alt key is down
};

// The DOS key of the event, or kNoKey for one that gives none (a release,
// a Shift, Ctrl or Alt key alone, keys without a DOS form, characters code
// page 437 lacks):
//   F1..F10, the arrows, Home, End, Ins, Del, PgUp, PgDn -> their extended
//   keys, told by the virtual key (the scan code is not needed);
//   a typed character -> itself when ASCII, else code page 437 where it
//   has it; Enter 13, Backspace 8, Tab 9, ESC 27 (also when the event
//   carries VK_ESCAPE without a character); Ctrl with a letter gives its
//   control character (1 to 26) as the console does;
//   Alt with a letter (and no Ctrl: Ctrl and Alt together is AltGr) -> the
//   extended key of the letter's scan code, as the BIOS gives it.
int DecodeConsoleKey(const ConsoleKeyEvent& event);

}  // namespace platform

#endif  // PLATFORM_CONSOLE_KEYS_H_
