/*
 * Checks DecodeConsoleKey against one table of events and the keys expected from them. Plain
 * events are built in the table by a small helper, while those that need a release, Ctrl or Alt
 * are prepared before it. A row that fails prints its description and the loop goes on with the
 * next.
 */
#include "platform/console_keys.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Virtual key codes as the Windows console gives them.
constexpr uint16_t kVkReturn = 0x0D;
constexpr uint16_t kVkShift = 0x10;
constexpr uint16_t kVkControl = 0x11;
constexpr uint16_t kVkEscape = 0x1B;
constexpr uint16_t kVkHome = 0x24;
constexpr uint16_t kVkF1 = 0x70;

// Flags keep the defaults of ConsoleKeyEvent, so the result is a press without Ctrl or Alt, and
// Key(0) is a press with neither a key code nor a character.
ConsoleKeyEvent Key(uint16_t vk, char32_t ch = 0, uint16_t scan = 0) {
  ConsoleKeyEvent e;
  e.virtual_key = vk;
  e.ch = ch;
  e.scan_code = scan;
  return e;
}

TEST(ConsoleKeysTest, KeysOfTheEvents) {
  struct Case {
    const char* what;
    ConsoleKeyEvent event;
    int key;
  };
  ConsoleKeyEvent released = Key('A', U'a');
  released.key_down = false;
  // The event carries the control character 1, not 'a', and the decoder passes it on like other
  // ASCII.
  ConsoleKeyEvent ctrl_a = Key('A', 1);
  ctrl_a.ctrl = true;
  ConsoleKeyEvent alt_x = Key('X', U'x', 45);
  alt_x.alt = true;
  // With Alt alone this event would give the extended key 16, the scan code of Q; Ctrl beside it
  // makes the character count.
  ConsoleKeyEvent alt_gr = Key('Q', U'@', 16);
  alt_gr.alt = true;
  alt_gr.ctrl = true;
  // The decoder does not look at Ctrl for the navigation keys, so the result equals that of Home
  // alone.
  ConsoleKeyEvent ctrl_home = Key(kVkHome, 0, 71);
  ctrl_home.ctrl = true;
  const Case cases[] = {
      {"a letter", Key('A', U'a', 30), 'a'},
      {"a capital", Key('A', U'A', 30), 'A'},
      {"released", released, kNoKey},
      {"Shift alone", Key(kVkShift, 0, 42), kNoKey},
      {"Ctrl alone", Key(kVkControl, 0, 29), kNoKey},
      {"Ctrl-A", ctrl_a, 1},
      {"Alt-X", alt_x, ExtendedKey(45)},
      {"AltGr-Q", alt_gr, '@'},
      {"Enter", Key(kVkReturn, U'\r', 28), kKeyEnter},
      {"Enter without a character", Key(kVkReturn), kKeyEnter},
      {"Backspace", Key(0x08, 8, 14), kKeyBackspace},
      {"Tab", Key(0x09, 9, 15), kKeyTab},
      {"ESC", Key(kVkEscape, 27, 1), kKeyEsc},
      {"ESC without a character", Key(kVkEscape), kKeyEsc},
      {"F1", Key(kVkF1, 0, 59), ExtendedKey(kScanF1)},
      {"F10", Key(kVkF1 + 9, 0, 68), ExtendedKey(kScanF10)},
      {"F11 has no DOS key here", Key(kVkF1 + 10, 0, 87), kNoKey},
      {"Home with its scan code", Key(kVkHome, 0, 71), ExtendedKey(kScanHome)},
      {"Home without one", Key(kVkHome), ExtendedKey(kScanHome)},
      {"Ctrl-Home", ctrl_home, ExtendedKey(kScanHome)},
      {"End", Key(0x23), ExtendedKey(kScanEnd)},
      {"PgUp", Key(0x21), ExtendedKey(kScanPgUp)},
      {"PgDn", Key(0x22), ExtendedKey(kScanPgDn)},
      {"Left", Key(0x25), ExtendedKey(kScanLeft)},
      {"Up", Key(0x26), ExtendedKey(kScanUp)},
      {"Right", Key(0x27), ExtendedKey(kScanRight)},
      {"Down", Key(0x28), ExtendedKey(kScanDown)},
      {"Ins", Key(0x2D), ExtendedKey(kScanIns)},
      {"Del", Key(0x2E), ExtendedKey(kScanDel)},
      {"a umlaut", Key(0xDE, U'\u00E4'), 132},
      {"a character code page 437 lacks", Key(0, U'\u20AC'), kNoKey},
      {"nothing", Key(0), kNoKey},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeConsoleKey(c.event), c.key) << c.what;
  }
}

}  // namespace
}  // namespace platform
