// The check value of the run's journal: a hash of a byte stream, taken
// eight bytes at a time as a little-endian word. A stream may be given in
// pieces of any size; the value depends only on the bytes.
#ifndef CONVERTER_JOURNAL_CHECK_H_
#define CONVERTER_JOURNAL_CHECK_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace converter {

class JournalCheck {
 public:
  void Add(std::string_view bytes) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    // A rescan's journal takes the whole list through here: whole words
    // are taken at once where the bytes stand in memory as the word does.
    if constexpr (std::endian::native == std::endian::little) {
      while (p < end && fill_ != 0) AddByte(*p++);
      // The state stays in registers through the loop.
      uint64_t h = h_;
      for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = Mixed(h, word);
      }
      h_ = h;
    }
    while (p < end) AddByte(*p++);
  }
  uint64_t Value() {
    if (fill_ > 0) Mix();
    uint64_t h = h_ ^ (h_ >> 29);
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
  }

 private:
  void AddByte(char c) {
    word_ |= static_cast<uint64_t>(static_cast<uint8_t>(c)) << (8 * fill_);
    if (++fill_ == 8) Mix();
  }
  static uint64_t Mixed(uint64_t h, uint64_t word) {
    h ^= word + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0x94D049BB133111EBull;
    return std::rotl(h, 27);
  }
  void Mix() {
    h_ = Mixed(h_, word_);
    word_ = 0;
    fill_ = 0;
  }
  uint64_t h_ = 0x6A09E667F3BCC908ull;
  uint64_t word_ = 0;
  int fill_ = 0;
};

}  // namespace converter

#endif  // CONVERTER_JOURNAL_CHECK_H_
