#include "converter/journal_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "tests/test_seed.h"

namespace converter {
namespace {

// The check read plainly: every byte put into its word one at a time.
uint64_t PlainCheck(const std::string& bytes) {
  uint64_t h = 0x6A09E667F3BCC908ull;
  uint64_t word = 0;
  int fill = 0;
  auto mix = [&] {
    h ^= word + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0x94D049BB133111EBull;
    h = (h << 27) | (h >> 37);
    word = 0;
    fill = 0;
  };
  for (char c : bytes) {
    word |= static_cast<uint64_t>(static_cast<uint8_t>(c)) << (8 * fill);
    if (++fill == 8) mix();
  }
  if (fill > 0) mix();
  uint64_t v = h ^ (h >> 29);
  v *= 0xBF58476D1CE4E5B9ull;
  return v ^ (v >> 32);
}

TEST(JournalCheckTest, WholeWordsAgreeWithAPlainReadingInPiecesOfAnySize) {
  // Journals written before whole words were taken at once are read back
  // with the same values: random streams cut into random pieces, against
  // the byte-by-byte reading.
  std::mt19937 rng(testing_support::TestSeed("streams and pieces"));
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(rng() % 200, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() % 256);
    JournalCheck check;
    for (size_t at = 0; at < bytes.size();) {
      const size_t piece = std::min<size_t>(rng() % 20, bytes.size() - at);
      check.Add(std::string_view(bytes).substr(at, piece));
      at += piece;
    }
    ASSERT_EQ(check.Value(), PlainCheck(bytes)) << "round " << round;
  }
  EXPECT_EQ(JournalCheck().Value(), PlainCheck(""));
}

}  // namespace
}  // namespace converter
