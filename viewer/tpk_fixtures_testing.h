// For tests only: TPK list files written with the converter's record
// module, so that fixtures hold exactly the bytes the converter writes.
#ifndef VIEWER_TPK_FIXTURES_TESTING_H_
#define VIEWER_TPK_FIXTURES_TESTING_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/helpers.h"
#include "converter/tpk_files.h"

namespace viewer_testing {

// Tests set these by designated initializers, which must follow the order of declaration, so
// moving a field breaks them. The views own no text: it must live until Header() has copied it
// into the record.
struct HeaderFields {
  uint8_t status = 0;
  std::string_view number = {};
  std::string_view to = {};
  std::string_view route = {};  // empty: no "@"
  std::string_view from = {};
  std::string_view date = {};  // YYMMDD
  std::string_view subject = {};
  char type = 'B';
  std::string_view size = "100";
};

inline converter::HeaderRecord Header(const HeaderFields& f) {
  converter::HeaderRecord h;
  h.Status = f.status;
  converter::SetField(h.Number, 7, f.number);
  h.Type = f.type;
  std::string size(f.size);
  // Right-aligns the size: "100" becomes four blanks and "100".
  common::PadLeft(size, ' ', 7);
  converter::SetField(h.Size, 7, size);
  // The text starts at the second byte of To; the first keeps its default.
  converter::SetField(h.To + 1, 6, f.to);
  if (!f.route.empty()) h.AtSign = '@';
  converter::SetField(h.AtBbs, 6, f.route);
  converter::SetField(h.From, 6, f.from);
  converter::SetField(h.Date, 6, f.date);
  converter::SetField(h.Subject, 35, f.subject);
  return h;
}

inline std::string Bytes(const converter::HeaderRecord& h) {
  uint8_t out[converter::kHeaderSize];
  converter::EncodeHeader(h, out);
  // Built from a byte range, not as a C string, so zero bytes are kept.
  return std::string(out, out + sizeof out);
}

// Records follow each other without separators, so the first header given is record 1, the number
// a mark uses.
inline std::string Headers(std::initializer_list<HeaderFields> headers) {
  std::string bytes;
  for (const HeaderFields& f : headers) bytes += Bytes(Header(f));
  return bytes;
}

inline std::string Counter(int32_t last, int32_t second, int32_t third) {
  converter::CounterRecord c{last, second, third};
  uint8_t out[converter::kCounterSize];
  converter::EncodeCounter(c, out);
  return std::string(out, out + sizeof out);
}

// One mark with its default status. The numbers are not checked, so marks pointing nowhere, such
// as record -7, can be written.
inline std::string Mark(std::string_view bbs, std::string_view list,
                        int32_t msg_number, int32_t record_no) {
  converter::ForwardMark m;
  converter::SetName9(m.Bbs, bbs);
  converter::SetName9(m.ListName, list);
  m.MsgNumber = msg_number;
  m.RecordNo = record_no;
  uint8_t out[converter::kForwardMarkSize];
  converter::EncodeForwardMark(m, out);
  return std::string(out, out + sizeof out);
}

// The content of a private-mail stub holding message number n.
inline std::string Stub(int32_t n) {
  // The number's line and three empty ones; ReadStub() reads just the first.
  return std::to_string(n) + "\r\n\r\n\r\n\r\n";
}

}  // namespace viewer_testing

#endif  // VIEWER_TPK_FIXTURES_TESTING_H_
