/*
 * Turns one console key event into a DOS key by trying rules in turn: function keys, navigation
 * keys, Alt with a letter, ESC, keys that came without a character, and last the typed character.
 * The first rule that matches decides, so their order matters. Nothing is kept between calls.
 */
#include "platform/console_keys.h"

#include "platform/cp437.h"

namespace platform {
namespace {

// Virtual key codes of the Windows console (winuser.h's values).
constexpr uint16_t kVkBack = 0x08;
constexpr uint16_t kVkTab = 0x09;
constexpr uint16_t kVkReturn = 0x0D;
constexpr uint16_t kVkEscape = 0x1B;
constexpr uint16_t kVkF1 = 0x70;

struct VirtualKeyScan {
  uint16_t virtual_key;
  uint8_t scan;
};

constexpr VirtualKeyScan kExtended[] = {
    {0x21, kScanPgUp}, {0x22, kScanPgDn}, {0x23, kScanEnd},   {0x24, kScanHome},
    {0x25, kScanLeft}, {0x26, kScanUp},   {0x27, kScanRight}, {0x28, kScanDown},
    {0x2D, kScanIns},  {0x2E, kScanDel},
};

// The scan codes of the letter keys of a US keyboard, A to Z.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                     36, 37, 38, 50, 49, 24, 25, 16, 19,
                                     31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace

int DecodeConsoleKey(const ConsoleKeyEvent& event) {
  if (!event.key_down) return kNoKey;
  const uint16_t vk = event.virtual_key;
  // F10 is kVkF1 + 9 and gives scan code 59 + 9 = 68; F11 falls through and, having no character,
  // ends as kNoKey.
  if (vk >= kVkF1 && vk < kVkF1 + 10) {
    return ExtendedKey(static_cast<uint8_t>(kScanF1 + (vk - kVkF1)));
  }
  for (const VirtualKeyScan& k : kExtended) {
    if (k.virtual_key == vk) return ExtendedKey(k.scan);
  }
  // With Ctrl also down the typed character must win, so AltGr-Q goes on to give '@'. Alt-X takes
  // kLetterScan[23], which is 45.
  if (event.alt && !event.ctrl && vk >= 'A' && vk <= 'Z') {
    return ExtendedKey(kLetterScan[vk - 'A']);
  }
  if (vk == kVkEscape) return kKeyEsc;
  if (event.ch == 0) {
    switch (vk) {
      case kVkReturn:
        return kKeyEnter;
      case kVkBack:
        return kKeyBackspace;
      case kVkTab:
        return kKeyTab;
      default:
        return kNoKey;
    }
  }
  if (event.ch < 0x80) return static_cast<int>(event.ch);
  const int dos = UnicodeToCp437(event.ch);
  return dos >= 0 ? dos : kNoKey;
}

}  // namespace platform
