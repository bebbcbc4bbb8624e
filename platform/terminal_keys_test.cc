/*
 * Checks the key decoding against written-out DOS values, so that a change to the scan constants
 * or to the code page lookup shows up here. Two tables of cases cover ncurses key codes and typed
 * characters, and a last test runs the extra escape sequences through the same decoder.
 */
#include "platform/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(TerminalKeysTest, FunctionKeysGiveTheirScanCodes) {
  struct Case {
    int curses_key;
    // Scan codes are given as numbers, not as the kScan names, so a wrong constant can't agree
    // with itself.
    int dos_key;
  } cases[] = {
      {KEY_F(1), ExtendedKey(59)},  {KEY_F(5), ExtendedKey(63)},
      {KEY_F(10), ExtendedKey(68)}, {KEY_UP, ExtendedKey(72)},
      {KEY_DOWN, ExtendedKey(80)},  {KEY_LEFT, ExtendedKey(75)},
      {KEY_RIGHT, ExtendedKey(77)}, {KEY_HOME, ExtendedKey(71)},
      {KEY_END, ExtendedKey(79)},   {KEY_IC, ExtendedKey(82)},
      {KEY_DC, ExtendedKey(83)},    {KEY_PPAGE, ExtendedKey(73)},
      {KEY_NPAGE, ExtendedKey(81)}, {KEY_A1, ExtendedKey(71)},
      {KEY_C1, ExtendedKey(79)},    {KEY_ENTER, 13},
      {KEY_BACKSPACE, 8},           {KEY_F(11), kNoKey},
      {KEY_F(12), kNoKey},          {KEY_BTAB, kNoKey},
      {KEY_MOUSE, kNoKey},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeTerminalKey(true, c.curses_key), c.dos_key)
        << "curses key " << c.curses_key;
  }
}

TEST(TerminalKeysTest, TypedCharacters) {
  struct Case {
    // Pairs cover the keys that fold together (10 and 13, 8 and 127), control characters kept as
    // they are, and characters the code page lacks.
    uint32_t code;
    int dos_key;
  } cases[] = {
      {'a', 'a'},       {'Z', 'Z'},
      {' ', ' '},       {13, 13},
      {10, 13},         {127, 8},
      {8, 8},           {9, 9},
      {27, 27},         {1, 1},
      {0, kNoKey},      {0xE4, 0x84},
      {0xE5, 0x86},     {0xF6, 0x94},
      {0xC4, 0x8E},     {0xC5, 0x8F},
      {0xD6, 0x99},     {0xE9, 0x82},
      {0xFC, 0x81},     {0xF8, kNoKey},
      {0x20AC, kNoKey}, {0x1F600, kNoKey},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeTerminalKey(false, c.code), c.dos_key)
        << "character U+" << std::hex << c.code;
  }
}

TEST(TerminalKeysTest, ExtraSequencesAreEscapeSequencesOfDecodedKeys) {
  ASSERT_FALSE(ExtraKeySequences().empty());
  for (const KeySequence& seq : ExtraKeySequences()) {
    std::string bytes = seq.bytes;
    // Messages leave out the first byte, since printing a raw ESC could upset the terminal.
    EXPECT_GE(bytes.size(), 3u) << bytes.substr(1);
    EXPECT_EQ(bytes[0], '\x1b') << bytes.substr(1);
    // Fails when a sequence names a key that has no row in the decoder's table.
    EXPECT_TRUE(IsExtendedKey(DecodeTerminalKey(true, seq.curses_key)))
        << bytes.substr(1);
  }
}

}  // namespace
}  // namespace platform
