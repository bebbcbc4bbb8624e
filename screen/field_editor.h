// The single-line field editor of the installer's forms.
//
// The caller puts the cursor where the field begins, inside the current
// output area; the field reaches from there to the area's right edge, whose
// last column is never written (W, the visible width, is the number of
// columns from the field's first column to that edge, minus 1). The text
// keeps a fixed length (the maximum length, padded with blanks) while it is
// edited and scrolls sideways when it is longer than W.
//
// Keys: Left, Right, Home, End move; Ins flips InsertMode; Del removes the
// character under the cursor; Backspace removes the one before it (on the
// first character it ends the edit); any other character, Tab and other
// control characters included, is text, inserted or overwriting by
// InsertMode. Enter, ESC, F1 to F10, Up, Down, PgUp, PgDn and Backspace on
// the first character end the edit; keys already waiting are still applied
// before it ends, and the last ending key gives the code. While a Ctrl key
// is held, no key is read and the edit ends (code 0 if no ending key came).
// The bell sounds for Right at the last position, typing in insert mode
// when the last position holds a character, typing at the last position in
// overwrite mode, and End on a text that fills every position.
#ifndef SCREEN_FIELD_EDITOR_H_
#define SCREEN_FIELD_EDITOR_H_

#include <cstdint>

#include "common/short_string.h"
#include "platform/dos_keys.h"

namespace screen {

// Ending codes returned in key_code.
inline constexpr uint8_t kEndCtrl = 0;  // a Ctrl key held, no ending key
inline constexpr uint8_t kEndBackspace = platform::kKeyBackspace;  // 8
inline constexpr uint8_t kEndEnter = platform::kKeyEnter;          // 13
inline constexpr uint8_t kEndEsc = platform::kKeyEsc;              // 27
// F1 to F10 (59 to 68), Up 72, PgUp 73, Down 80, PgDn 81: the scan codes
// of platform/dos_keys.h.

// Run once at program start: InsertMode on.
void InitFieldEditor();

// One mode for the whole program; it lasts from call to call.
bool InsertMode();
void SetInsertMode(bool on);

// Edits text in the field at the cursor, drawn in the console's text
// attribute.
//   text     in: the value (longer than the maximum length: cut to it
//            first); out: the edited value without its trailing blanks
//            (leading and inner blanks kept), cut to text's own maximum.
//   column   in: the position in the text where the cursor starts (1 is
//            the first character; 0 counts as 1, beyond the maximum length
//            as the last position); out: the position when the edit ended.
//   key_code in: the maximum length (1 to 255; the forms pass 255); out:
//            the ending code (above, or a scan code).
// On return the output area is the one of the call, the cursor is back
// where the field begins and it is hidden. A maximum length of 0 edits
// nothing: every text key sounds the bell.
void EditField(common::ShortString& text, uint8_t& column, uint8_t& key_code);

}  // namespace screen

#endif  // SCREEN_FIELD_EDITOR_H_
