// Keys read from a terminal through ncurses, in the DOS form: pure table
// functions, kept apart from the loop that reads the terminal.
#ifndef PLATFORM_TERMINAL_KEYS_H_
#define PLATFORM_TERMINAL_KEYS_H_

#include <cstdint>
#include <span>

#include "platform/dos_keys.h"

namespace platform {

// What get_wch gave: function_key true for an ncurses KEY_ code, else code
// is a typed Unicode character. Returns the DOS key (a character or
// ExtendedKey(scan)), or kNoKey for what a DOS keyboard could not deliver
// (keys without a DOS form, characters code page 437 lacks):
//   KEY_F(1)..KEY_F(10) -> F1..F10; arrows, Home, End, Ins (KEY_IC), Del
//   (KEY_DC), PgUp (KEY_PPAGE), PgDn (KEY_NPAGE) and the keypad corners
//   (KEY_A1 Home, KEY_A3 PgUp, KEY_C1 End, KEY_C3 PgDn) -> extended keys;
//   KEY_ENTER, 13 and 10 -> Enter (13); KEY_BACKSPACE, 8 and 127 ->
//   Backspace (8); 9 Tab, 27 ESC, other control characters and ASCII as
//   they are; other characters -> code page 437 where it has them.
int DecodeTerminalKey(bool function_key, uint32_t code);

// Escape sequences that common terminals send for these keys, taught to
// ncurses besides what the terminal description lists, so that Home, End
// and the function keys work in more terminals.
struct KeySequence {
  const char* bytes;
  int curses_key;
};
std::span<const KeySequence> ExtraKeySequences();

}  // namespace platform

#endif  // PLATFORM_TERMINAL_KEYS_H_
