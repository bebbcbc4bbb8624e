/*
 * Turns what ncurses reads into DOS key values, and lists further escape sequences to be taught to
 * ncurses. Key codes are looked up in one table that pairs them with scan codes, while typed
 * characters go through code page 437. Both tables speak in ncurses key codes, so a sequence from
 * the second one arrives as a code the first one can decode.
 */
#include "platform/terminal_keys.h"

#include <curses.h>

#include "platform/cp437.h"

namespace platform {
namespace {

struct FunctionKey {
  int curses_key;
  uint8_t scan;
};

// Searched from the top. Keys without a row, such as KEY_F(11), become kNoKey; the keypad corners
// share the scan codes of Home, PgUp, End and PgDn.
const FunctionKey kFunctionKeys[] = {
    {KEY_F(1), kScanF1},    {KEY_F(2), kScanF2},     {KEY_F(3), kScanF3},
    {KEY_F(4), kScanF4},    {KEY_F(5), kScanF5},     {KEY_F(6), kScanF6},
    {KEY_F(7), kScanF7},    {KEY_F(8), kScanF8},     {KEY_F(9), kScanF9},
    {KEY_F(10), kScanF10},  {KEY_UP, kScanUp},       {KEY_DOWN, kScanDown},
    {KEY_LEFT, kScanLeft},  {KEY_RIGHT, kScanRight}, {KEY_HOME, kScanHome},
    {KEY_END, kScanEnd},    {KEY_IC, kScanIns},      {KEY_DC, kScanDel},
    {KEY_PPAGE, kScanPgUp}, {KEY_NPAGE, kScanPgDn},  {KEY_A1, kScanHome},
    {KEY_A3, kScanPgUp},    {KEY_C1, kScanEnd},      {KEY_C3, kScanPgDn},
};

// Each key code used here needs a row in kFunctionKeys, or its sequence would decode to kNoKey.
const KeySequence kExtraSequences[] = {
    {"\x1b[A", KEY_UP},      {"\x1b[B", KEY_DOWN},   {"\x1b[C", KEY_RIGHT},
    {"\x1b[D", KEY_LEFT},    {"\x1bOA", KEY_UP},     {"\x1bOB", KEY_DOWN},
    {"\x1bOC", KEY_RIGHT},   {"\x1bOD", KEY_LEFT},   {"\x1b[H", KEY_HOME},
    {"\x1b[F", KEY_END},     {"\x1bOH", KEY_HOME},   {"\x1bOF", KEY_END},
    {"\x1b[1~", KEY_HOME},   {"\x1b[4~", KEY_END},   {"\x1b[7~", KEY_HOME},
    {"\x1b[8~", KEY_END},    {"\x1b[2~", KEY_IC},    {"\x1b[3~", KEY_DC},
    {"\x1b[5~", KEY_PPAGE},  {"\x1b[6~", KEY_NPAGE}, {"\x1bOP", KEY_F(1)},
    {"\x1bOQ", KEY_F(2)},    {"\x1bOR", KEY_F(3)},   {"\x1bOS", KEY_F(4)},
    {"\x1b[11~", KEY_F(1)},  {"\x1b[12~", KEY_F(2)}, {"\x1b[13~", KEY_F(3)},
    {"\x1b[14~", KEY_F(4)},  {"\x1b[15~", KEY_F(5)}, {"\x1b[17~", KEY_F(6)},
    {"\x1b[18~", KEY_F(7)},  {"\x1b[19~", KEY_F(8)}, {"\x1b[20~", KEY_F(9)},
    {"\x1b[21~", KEY_F(10)}, {"\x1b[[A", KEY_F(1)},  {"\x1b[[B", KEY_F(2)},
    {"\x1b[[C", KEY_F(3)},   {"\x1b[[D", KEY_F(4)},  {"\x1b[[E", KEY_F(5)},
};

}  // namespace

int DecodeTerminalKey(bool function_key, uint32_t code) {
  if (function_key) {
    // Enter and Backspace are plain characters in the DOS form, so they are answered before the
    // table, which yields extended keys.
    if (code == static_cast<uint32_t>(KEY_ENTER)) return kKeyEnter;
    if (code == static_cast<uint32_t>(KEY_BACKSPACE)) return kKeyBackspace;
    for (const FunctionKey& key : kFunctionKeys) {
      if (static_cast<uint32_t>(key.curses_key) == code) {
        return ExtendedKey(key.scan);
      }
    }
    return kNoKey;
  }
  if (code == 10 || code == 13) return kKeyEnter;
  if (code == 8 || code == 127) return kKeyBackspace;
  if (code == 0) return kNoKey;  // a DOS key byte 0 means "extended"
  // Negative means the code page lacks the character: U+00E4 gives 0x84, U+20AC gives kNoKey.
  int cp437 = UnicodeToCp437(static_cast<char32_t>(code));
  return cp437 < 0 ? kNoKey : cp437;
}

std::span<const KeySequence> ExtraKeySequences() {
  return kExtraSequences;
}

}  // namespace platform
