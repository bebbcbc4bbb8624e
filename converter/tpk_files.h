// The records of the terminal program's list files and of the converter's
// capture state file, with their byte layouts.
//
// Every record is kept in memory as a plain record of fields and turned
// into its exact on-disk bytes by Encode / Decode, byte by byte and
// little-endian, never by copying a struct's memory. Text fields are
// fixed-width runs of code page 437 bytes without length or terminator,
// filled with blanks.
//
//   HeaderRecord   80 bytes  one message header (<BBS>.LST, MSG_PRIV.LST,
//                            EXCLUDE.LST)
//   CounterRecord  12 bytes  the single record of a .NUM file
//   ForwardMark    27 bytes  one message to fetch (RXMSG.TPK)
//   CaptureState   85 bytes  the converter's own state (MAILCONV.BIN)
#ifndef CONVERTER_TPK_FILES_H_
#define CONVERTER_TPK_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/helpers.h"
#include "common/short_string.h"

namespace converter {

inline constexpr size_t kHeaderSize = 80;
inline constexpr size_t kCounterSize = 12;
inline constexpr size_t kForwardMarkSize = 27;
inline constexpr size_t kCaptureStateSize = 85;

// Status values the converter writes; any other value is the terminal
// program's own and is copied unchanged.
inline constexpr uint8_t kStatusPlain = 0;
inline constexpr uint8_t kStatusMarked = 4;

// One message header. Shown as text, bytes 1 to 79 (Number to Subject)
// are the list line the terminal program displays.
struct HeaderRecord {
  uint8_t Status = kStatusPlain;  // offset 0
  char Number[7];                 // offset 1: message number as listed
  char Type;                      // offset 8
  char Size[7];                   // offset 9: right-aligned
  char To[7];                     // offset 16: byte 16 blank, call in 17-22
  char AtSign;                    // offset 23: "@" when routed
  char AtBbs[7];                  // offset 24: route in 24-29, 30 blank
  char From[7];                   // offset 31: call in 31-36, 37 blank
  char Date[7];                   // offset 38: YYMMDD, 44 blank
  char Subject[35];               // offset 45

  HeaderRecord();
};

// Status 0 and every text byte blank. A default-made HeaderRecord is
// already clear.
void ClearHeaderRecord(HeaderRecord& h);

void EncodeHeader(const HeaderRecord& h, uint8_t out[kHeaderSize]);
void DecodeHeader(const uint8_t in[kHeaderSize], HeaderRecord& h);

// The 79 text bytes (Number to Subject) as one string.
std::string HeaderText(const HeaderRecord& h);

// A fixed-width field as text of its full width (blanks included).
inline std::string_view FieldText(const char* field, size_t width) {
  return std::string_view(field, width);
}
// Whether a field, trimmed of blanks and tabs, is text (byte for byte).
inline bool TrimmedFieldIs(const char* field, size_t width,
                           std::string_view text) {
  const std::string_view trimmed = common::TrimView(FieldText(field, width));
  if (trimmed.size() != text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (trimmed[i] != text[i]) return false;
  }
  return true;
}
// The message number a header's Number field holds, read back by the
// number rule (common::ParseNumber: blanks and tabs around it, decimal or
// "$" and hexadecimal, the 32-bit signed range); 0 for a field that holds
// no number. Every reader of a filed header's number goes through here.
int32_t HeaderNumber(const HeaderRecord& h);
// Copies up to width bytes of text into a field from its start; the rest
// of the field is left as it is.
void SetField(char* field, size_t width, std::string_view text);

// The record of a .NUM file.
struct CounterRecord {
  int32_t LastNumber = 0;  // offset 0
  int32_t Value2 = 0;      // offset 4: the terminal program's own
  int32_t Value3 = 0;      // offset 8: likewise
};

void EncodeCounter(const CounterRecord& c, uint8_t out[kCounterSize]);
void DecodeCounter(const uint8_t in[kCounterSize], CounterRecord& c);

// One message marked to be fetched.
struct ForwardMark {
  uint8_t Status = 0;     // offset 0
  char Bbs[9];            // offset 1: BBS call, blank-filled
  char ListName[9];       // offset 10: list file name without extension
  int32_t MsgNumber = 0;  // offset 19: message number on the BBS
  int32_t RecordNo = 0;   // offset 23: 1-based record of the entry

  ForwardMark();
};

void EncodeForwardMark(const ForwardMark& m, uint8_t out[kForwardMarkSize]);
void DecodeForwardMark(const uint8_t in[kForwardMarkSize], ForwardMark& m);

// Fills a 9-byte name field: the text blank-filled, a longer one cut.
void SetName9(char field[9], std::string_view text);

// The converter's capture state.
struct CaptureState {
  int32_t LastFiled = 0;                  // offset 0
  common::ShortString CaptureMarker{80};  // offset 4: length, 5: text
};

// The bytes after the marker's text are written as zeros. A length byte
// above 80 in a damaged file is read as 80.
void EncodeCaptureState(const CaptureState& s, uint8_t out[kCaptureStateSize]);
void DecodeCaptureState(const uint8_t in[kCaptureStateSize], CaptureState& s);

// Little-endian 32-bit signed values.
void PutInt32(uint8_t* out, int32_t value);
int32_t GetInt32(const uint8_t* in);

}  // namespace converter

#endif  // CONVERTER_TPK_FILES_H_
