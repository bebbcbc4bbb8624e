/*
 * Pins the on-disk byte layouts by encoding records with known values and comparing whole buffers
 * against literal bytes, so a moved offset, a swapped byte order or a missing blank fails a test.
 * Decoding is checked by encoding the result again or by reading fields back. Everything happens
 * in memory, in buffers sized by the record constants.
 */
#include "converter/tpk_files.h"

#include <gtest/gtest.h>

#include <string>

namespace converter {
namespace {

// The explicit length keeps zero bytes, which a conversion from a C string would stop at.
std::string Bytes(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

TEST(TpkFilesTest, HeaderFieldsSitAtTheirOffsets) {
  HeaderRecord h;
  h.Status = 4;
  SetField(h.Number, 7, "512");
  h.Type = 'P';
  SetField(h.Size, 7, "    678");
  // Starts one byte into To because byte 16 stays blank; the call lands at offsets 17 to 22.
  SetField(h.To + 1, 6, "QQ0ZZ");
  h.AtSign = '@';
  SetField(h.AtBbs, 6, "QQ0BBS");
  SetField(h.From, 6, "QQ1AA");
  SetField(h.Date, 6, "260426");
  SetField(h.Subject, 35, "Hello");
  uint8_t out[kHeaderSize];
  EncodeHeader(h, out);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(Bytes(out + 1, 79),
            "512    P    678 QQ0ZZ @QQ0BBS QQ1AA  260426 Hello" +
                std::string(30, ' '));
  EXPECT_EQ(HeaderText(h), Bytes(out + 1, 79));

  HeaderRecord back;
  DecodeHeader(out, back);
  uint8_t again[kHeaderSize];
  EncodeHeader(back, again);
  EXPECT_EQ(Bytes(again, kHeaderSize), Bytes(out, kHeaderSize));
}

TEST(TpkFilesTest, ClearHeaderBlanksEverythingButStatus) {
  HeaderRecord h;
  h.Status = 9;
  SetField(h.Subject, 35, std::string(40, 'x'));  // cut to the field
  ClearHeaderRecord(h);
  uint8_t out[kHeaderSize];
  EncodeHeader(h, out);
  EXPECT_EQ(Bytes(out, kHeaderSize),
            std::string(1, '\0') + std::string(79, ' '));
}

TEST(TpkFilesTest, CounterIsLittleEndianSigned) {
  CounterRecord c{-2, 0x01020304, 1};
  uint8_t out[kCounterSize];
  EncodeCounter(c, out);
  // -2 is FFFFFFFE in two's complement, stored low byte first. The length 12 is passed because the
  // literal contains zeros.
  EXPECT_EQ(Bytes(out, kCounterSize),
            std::string("\xFE\xFF\xFF\xFF\x04\x03\x02\x01\x01\0\0\0", 12));
  CounterRecord back;
  DecodeCounter(out, back);
  EXPECT_EQ(back.LastNumber, -2);
  EXPECT_EQ(back.Value2, 0x01020304);
  EXPECT_EQ(back.Value3, 1);
}

TEST(TpkFilesTest, ForwardMarkNamesAreBlankFilledAndCut) {
  ForwardMark m;
  SetName9(m.Bbs, "QQ0ZZ");
  SetName9(m.ListName, "ABCDEFGHIJK");
  m.MsgNumber = 512;
  m.RecordNo = 3;
  uint8_t out[kForwardMarkSize];
  EncodeForwardMark(m, out);
  // 512 is 0x200, hence 00 02 00 00; the eleven-letter list name keeps its first nine letters.
  EXPECT_EQ(Bytes(out, kForwardMarkSize),
            std::string("\0QQ0ZZ    ABCDEFGHI\x00\x02\0\0\x03\0\0\0", 27));
  ForwardMark back;
  DecodeForwardMark(out, back);
  EXPECT_EQ(back.MsgNumber, 512);
  EXPECT_EQ(back.RecordNo, 3);
  EXPECT_EQ(std::string(back.ListName, 9), "ABCDEFGHI");
}

TEST(TpkFilesTest, CaptureStateLayout) {
  CaptureState s;
  uint8_t out[kCaptureStateSize];
  EncodeCaptureState(s, out);
  EXPECT_EQ(Bytes(out, kCaptureStateSize), std::string(85, '\0'));

  s.LastFiled = 105;
  s.CaptureMarker = "[File captured: x]";
  EncodeCaptureState(s, out);
  // 0x69 is 105 and 0x12 is 18, the marker's length: 4 + 1 + 18 gives the 23 bytes.
  std::string want("\x69\0\0\0\x12[File captured: x]", 23);
  want += std::string(85 - want.size(), '\0');
  EXPECT_EQ(Bytes(out, kCaptureStateSize), want);

  out[4] = 200;  // damaged length byte
  CaptureState back;
  DecodeCaptureState(out, back);
  EXPECT_EQ(back.LastFiled, 105);
  EXPECT_EQ(back.CaptureMarker.size(), 80u);
}

}  // namespace
}  // namespace converter
