/*
 * Checks the conversions between code page 437 and Unicode in both directions and the UTF-8 made
 * from them, using sample glyphs, a full round trip and characters that have no counterpart.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Cp437Test, GlyphsOfKnownCharacters) {
  struct Case {
    uint8_t c;
    char32_t u;
  } cases[] = {
      {'A', U'A'},      {' ', U' '},      {0, U' '},        {1, U'\u263A'},
      {9, U'\u25CB'},   {127, U'\u2302'}, {132, U'\u00E4'}, {134, U'\u00E5'},
      {142, U'\u00C4'}, {143, U'\u00C5'}, {148, U'\u00F6'}, {153, U'\u00D6'},
      {130, U'\u00E9'}, {176, U'\u2591'}, {186, U'\u2551'}, {187, U'\u2557'},
      {188, U'\u255D'}, {200, U'\u255A'}, {201, U'\u2554'}, {205, U'\u2550'},
      {225, U'\u00DF'}, {254, U'\u25A0'}, {255, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.c), c.u) << "character " << int(c.c);
  }
}

TEST(Cp437Test, EveryUpperHalfCharacterComesBack) {
  // This holds only if the 128 glyphs all differ: of two characters sharing one, just one could
  // come back.
  for (int c = 128; c < 256; ++c) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(c))), c)
        << "character " << c;
  }
  // The way back leaves ASCII alone even where the glyph differs: 9 shows as U+25CB, yet a typed 9
  // stays 9.
  for (int c = 0; c < 128; ++c) EXPECT_EQ(UnicodeToCp437(c), c);
}

TEST(Cp437Test, CharactersTheCodePageLacks) {
  // U+263A and U+2302 are the glyphs of 1 and 127, but must not turn into them.
  for (char32_t u :
       {U'\u00F8', U'\u0152', U'\u20AC', U'\u263A', U'\u2302', U'\U0001F600'}) {
    EXPECT_EQ(UnicodeToCp437(u), -1) << "U+" << std::hex << uint32_t(u);
  }
}

TEST(Cp437Test, Utf8OfAText) {
  EXPECT_EQ(Cp437ToUtf8("A\x84\xc9\xcd\xbb"),
            "A\xC3\xA4\xE2\x95\x94"
            "\xE2\x95\x90\xE2\x95\x97");
  std::string out;
  AppendUtf8(out, U'\U0001F600');
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace platform
