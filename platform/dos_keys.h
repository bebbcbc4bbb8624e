// Keys in the form a DOS program reads them from the keyboard: an ordinary
// key is one character (code page 437); an extended key (function keys,
// arrows, Home, End, Ins, Del, PgUp, PgDn) is a zero character followed by
// its scan code.
#ifndef PLATFORM_DOS_KEYS_H_
#define PLATFORM_DOS_KEYS_H_

#include <cstdint>
#include <string>

namespace platform {

// Characters.
inline constexpr uint8_t kKeyBackspace = 8;
inline constexpr uint8_t kKeyTab = 9;
inline constexpr uint8_t kKeyEnter = 13;
inline constexpr uint8_t kKeyEsc = 27;

// Scan codes of the extended keys.
inline constexpr uint8_t kScanF1 = 59;  // F1 to F10 are 59 to 68
inline constexpr uint8_t kScanF2 = 60;
inline constexpr uint8_t kScanF3 = 61;
inline constexpr uint8_t kScanF4 = 62;
inline constexpr uint8_t kScanF5 = 63;
inline constexpr uint8_t kScanF6 = 64;
inline constexpr uint8_t kScanF7 = 65;
inline constexpr uint8_t kScanF8 = 66;
inline constexpr uint8_t kScanF9 = 67;
inline constexpr uint8_t kScanF10 = 68;
inline constexpr uint8_t kScanHome = 71;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanPgUp = 73;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanEnd = 79;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanPgDn = 81;
inline constexpr uint8_t kScanIns = 82;
inline constexpr uint8_t kScanDel = 83;

// A decoded key as one int: 0 to 255 for a character, kExtendedKey plus the
// scan code for an extended key, kNoKey for "nothing to deliver".
inline constexpr int kNoKey = -1;
inline constexpr int kExtendedKey = 0x100;
inline constexpr int ExtendedKey(uint8_t scan) {
  return kExtendedKey | scan;
}
inline constexpr bool IsExtendedKey(int key) {
  return key >= kExtendedKey && key <= (kExtendedKey | 0xFF);
}

// The bytes a program reads for an extended key: a zero and the scan code.
// Tests build key scripts with it: "ab" + ExtKey(kScanEnd) + "\r".
inline std::string ExtKey(uint8_t scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

}  // namespace platform

#endif  // PLATFORM_DOS_KEYS_H_
