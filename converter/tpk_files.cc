/*
 * Converts header, counter, forward-mark and capture-state records between their structs and
 * fixed-size byte arrays. Numbers go through PutInt32 and GetInt32, low byte first, so the bytes
 * do not depend on the host. A header's struct already has the disk layout and its text is copied
 * in one block; the other records are placed field by field, so each encoder and its decoder must
 * keep the same offsets. Callers supply buffers of the full record size.
 */
#include "converter/tpk_files.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace converter {
namespace {

// Appends width bytes of a field to the output at *at.
// (Whole fields at once: the widths are constants, so each copy is a few
// moves; the conversion encodes every header it files.)
void PutBytes(uint8_t* out, size_t& at, const char* field, size_t width) {
  // The cursor moves on by width, so the order of the calls is the layout.
  std::memcpy(out + at, field, width);
  at += width;
}

void GetBytes(const uint8_t* in, size_t& at, char* field, size_t width) {
  std::memcpy(field, in + at, width);
  at += width;
}

}  // namespace

HeaderRecord::HeaderRecord() {
  ClearHeaderRecord(*this);
}

// The text fields follow each other without a gap from Number to the end
// of Subject, so they are blanked in one go.
static_assert(offsetof(HeaderRecord, Subject) + sizeof HeaderRecord::Subject -
                      offsetof(HeaderRecord, Number) ==
                  kHeaderSize - 1,
              "the text fields of a header are one run of bytes");

void ClearHeaderRecord(HeaderRecord& h) {
  h.Status = kStatusPlain;
  std::memset(reinterpret_cast<char*>(&h) + offsetof(HeaderRecord, Number), ' ',
              kHeaderSize - 1);
}

// The text fields stand in the record in the order and at the offsets of
// the on-disk layout, so that they are copied in one move.
static_assert(offsetof(HeaderRecord, Number) == 1 &&
                  offsetof(HeaderRecord, Type) == 8 &&
                  offsetof(HeaderRecord, Size) == 9 &&
                  offsetof(HeaderRecord, To) == 16 &&
                  offsetof(HeaderRecord, AtSign) == 23 &&
                  offsetof(HeaderRecord, AtBbs) == 24 &&
                  offsetof(HeaderRecord, From) == 31 &&
                  offsetof(HeaderRecord, Date) == 38 &&
                  offsetof(HeaderRecord, Subject) == 45,
              "the header's fields stand at their on-disk offsets");

void EncodeHeader(const HeaderRecord& h, uint8_t out[kHeaderSize]) {
  out[0] = h.Status;
  std::memcpy(out + 1, reinterpret_cast<const char*>(&h) + 1,
              kHeaderSize - 1);
}

void DecodeHeader(const uint8_t in[kHeaderSize], HeaderRecord& h) {
  h.Status = in[0];
  std::memcpy(reinterpret_cast<char*>(&h) + 1, in + 1, kHeaderSize - 1);
}

int32_t HeaderNumber(const HeaderRecord& h) {
  int32_t number = 0;
  // Text that ParseNumber refuses gives 0, whatever the call left in number; callers cannot tell
  // it from a real 0.
  if (!common::ParseNumber(FieldText(h.Number, 7), &number)) number = 0;
  return number;
}

// Leaves out the status byte, so headers that differ only in Status give the same text.
std::string HeaderText(const HeaderRecord& h) {
  uint8_t bytes[kHeaderSize];
  EncodeHeader(h, bytes);
  return std::string(reinterpret_cast<const char*>(bytes) + 1, kHeaderSize - 1);
}

// Writes no padding and no terminator: "AB" over "WXYZ" leaves "ABYZ", so a field must be blanked
// first if old text may show. Text longer than width is cut.
void SetField(char* field, size_t width, std::string_view text) {
  size_t n = std::min(width, text.size());
  for (size_t i = 0; i < n; ++i) field[i] = text[i];
}

void PutInt32(uint8_t* out, int32_t value) {
  // Shifted as unsigned, so negative values keep their bit pattern: 258 gives 02 01 00 00, -2
  // gives FE FF FF FF.
  uint32_t u = static_cast<uint32_t>(value);
  out[0] = static_cast<uint8_t>(u & 0xFF);
  out[1] = static_cast<uint8_t>((u >> 8) & 0xFF);
  out[2] = static_cast<uint8_t>((u >> 16) & 0xFF);
  out[3] = static_cast<uint8_t>((u >> 24) & 0xFF);
}

int32_t GetInt32(const uint8_t* in) {
  // Each byte is widened before its shift; as a plain int, a high byte of 0x80 or more would reach
  // the sign bit.
  uint32_t u = static_cast<uint32_t>(in[0]) |
               (static_cast<uint32_t>(in[1]) << 8) |
               (static_cast<uint32_t>(in[2]) << 16) |
               (static_cast<uint32_t>(in[3]) << 24);
  return static_cast<int32_t>(u);
}

void EncodeCounter(const CounterRecord& c, uint8_t out[kCounterSize]) {
  PutInt32(out, c.LastNumber);
  PutInt32(out + 4, c.Value2);
  PutInt32(out + 8, c.Value3);
}

void DecodeCounter(const uint8_t in[kCounterSize], CounterRecord& c) {
  c.LastNumber = GetInt32(in);
  c.Value2 = GetInt32(in + 4);
  c.Value3 = GetInt32(in + 8);
}

ForwardMark::ForwardMark() {
  std::memset(Bbs, ' ', sizeof Bbs);
  std::memset(ListName, ' ', sizeof ListName);
}

// Blanks the field first, because SetField leaves the tail beyond a short text untouched.
void SetName9(char field[9], std::string_view text) {
  std::memset(field, ' ', 9);
  SetField(field, 9, text);
}

// Status is at 0, Bbs at 1, ListName at 10; the cursor then stands at 19, so the numbers go to 19
// and 23 and the record ends after 27 bytes.
void EncodeForwardMark(const ForwardMark& m, uint8_t out[kForwardMarkSize]) {
  size_t at = 0;
  out[at++] = m.Status;
  PutBytes(out, at, m.Bbs, 9);
  PutBytes(out, at, m.ListName, 9);
  PutInt32(out + at, m.MsgNumber);
  PutInt32(out + at + 4, m.RecordNo);
}

void DecodeForwardMark(const uint8_t in[kForwardMarkSize], ForwardMark& m) {
  size_t at = 0;
  m.Status = in[at++];
  GetBytes(in, at, m.Bbs, 9);
  GetBytes(in, at, m.ListName, 9);
  m.MsgNumber = GetInt32(in + at);
  m.RecordNo = GetInt32(in + at + 4);
}

void EncodeCaptureState(const CaptureState& s, uint8_t out[kCaptureStateSize]) {
  // Zeroed first, so the bytes behind a short marker are the same on every save and not leftovers
  // of the buffer.
  std::memset(out, 0, kCaptureStateSize);
  PutInt32(out, s.LastFiled);
  const std::string& marker = s.CaptureMarker.str();
  // The marker is stored as a length byte at 4 and up to 80 characters from 5 on; a longer one is
  // cut.
  size_t n = std::min<size_t>(marker.size(), 80);
  out[4] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) out[5 + i] = static_cast<uint8_t>(marker[i]);
}

void DecodeCaptureState(const uint8_t in[kCaptureStateSize], CaptureState& s) {
  s.LastFiled = GetInt32(in);
  // The length byte could say up to 255; capping it at 80 keeps the read inside the marker's place
  // when the bytes are damaged.
  size_t n = std::min<size_t>(in[4], 80);
  s.CaptureMarker = std::string_view(reinterpret_cast<const char*>(in) + 5, n);
}

}  // namespace converter
