// Fuzz target: the list-line parser under several column layouts.
//
// Input: a layout byte (one of the fixed layouts below, or a layout made
// from the input: bytes up to 0xFF, each mapped to one of the eleven
// layout characters), a date byte (today's month and day; January 2000 or
// a day of 2026), a flags byte (Verbose), then the line, cut to 255
// characters as the reader cuts it. Only valid layouts are made: a bad
// layout letter ends the program, which the bad-input suite checks on the
// built program.
//
// Properties:
//  - the result is the number column's value, or -1;
//  - when the number column is no number the header is left untouched;
//  - otherwise the header is a cleared one filled by the layout: 80 bytes
//    with Status 0, the fixed blanks blank, the "@" exactly when the route
//    column holds a character, the Number field the column as collected;
//  - a result other than -1 comes with a size and a date that are numbers;
//  - without a year column the year is today's or, for a later month than
//    today's, last year's.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/helpers.h"
#include "converter/parser.h"
#include "converter/settings.h"
#include "converter/tpk_files.h"
#include "platform/process.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

const char* const kLayouts[] = {
    converter::kDefaultListFormat,
    // A BBS that lists the year and puts the date first.
    "NNNNN YYMMDD PIIIII TTTTTT BBBBBB FFFFFF SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
    // Letters in several places: their characters are joined.
    "NN NN P IIII TTTBBBFFF SSSS SSSS DDMM NN II TTT BBB FFF",
    // No number column: no line is a message line.
    "PPPP IIII TTTTTT SSSSSSSSSS",
    // No size column: no line is a message line.
    "NNNNNN TTTTTT BBBBBB FFFFFF MMDD SSSSSSSSSS",
    "NPITBFYMDS",
    // Columns longer than the longest field, and than 80.
    "NNNNNNNNNNNNIIIIIIIIIIIIYYYYMMMMDDDD"
    "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"
    "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
};
constexpr size_t kFixed = sizeof kLayouts / sizeof kLayouts[0];
constexpr char kLetters[] = " NPITBFYMDS";

// The text the layout collects for one letter, at most 80 characters.
std::string Column(const std::string& layout, const std::string& line,
                   char letter) {
  std::string out;
  const size_t n = std::min(layout.size(), line.size());
  for (size_t i = 0; i < n; ++i)
    if (layout[i] == letter && out.size() < 80) out += line[i];
  return out;
}

std::string Field(const char* f, size_t width) {
  return std::string(f, width);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace converter;
  fuzz::Input in(data, size);
  const uint8_t which = in.Byte();
  std::string layout;
  if (which % (kFixed + 1) < kFixed) {
    layout = kLayouts[which % (kFixed + 1)];
  } else {
    for (char c : in.Until('\xFF'))
      layout += kLetters[static_cast<uint8_t>(c) % (sizeof kLetters - 1)];
    layout = layout.substr(0, 255);
  }
  const uint8_t date = in.Byte();
  platform::Date today =
      (date & 0x80) ? platform::Date{2000, 1, 1 + date % 31}
                    : platform::Date{2026, 1 + date % 12, 1 + date % 28};
  platform::SetTodayForTesting(today);
  const uint8_t flags = in.Byte();
  const std::string line = in.Rest().substr(0, 255);

  SetDefaults();
  ListFormat = layout;
  Verbose = flags & 1;
  Silent = flags >> 1;

  HeaderRecord h;
  std::memset(&h.Number, 'x', sizeof h.Number);
  h.Status = 0x55;
  std::memset(h.Subject, 'x', sizeof h.Subject);
  uint8_t before[kHeaderSize];
  EncodeHeader(h, before);

  const int32_t rc = ParseListLine(line, h);
  uint8_t after[kHeaderSize];
  EncodeHeader(h, after);

  const std::string n_col = Column(layout, line, 'N');
  int32_t number = 0;
  if (!common::ParseNumber(n_col, &number)) {
    FUZZ_CHECK(rc == -1, "no number '%s', result %d",
               fuzz::Printable(n_col).c_str(), rc);
    FUZZ_CHECK(std::memcmp(before, after, kHeaderSize) == 0,
               "header changed for a line without a number");
    return 0;
  }
  FUZZ_CHECK(rc == number || rc == -1, "number %d, result %d", number, rc);
  FUZZ_CHECK(after[0] == 0, "Status %u", after[0]);
  std::string number_field = n_col.substr(0, 7);
  number_field.resize(7, ' ');
  FUZZ_CHECK(Field(h.Number, 7) == number_field, "Number field");
  FUZZ_CHECK(h.To[0] == ' ' && h.AtBbs[6] == ' ' && h.From[6] == ' ' &&
                 h.Date[6] == ' ',
             "a fixed blank is not blank");
  const bool routed = !common::Trim(Column(layout, line, 'B')).empty();
  FUZZ_CHECK(h.AtSign == (routed ? '@' : ' '), "AtSign '%c'", h.AtSign);
  std::string subject = Column(layout, line, 'S').substr(0, 35);
  subject.resize(35, ' ');
  FUZZ_CHECK(Field(h.Subject, 35) == subject, "Subject field");
  if (rc != -1) {
    int32_t v;
    FUZZ_CHECK(common::ParseNumber(Field(h.Size, 7), &v), "size no number");
    FUZZ_CHECK(common::ParseNumber(Field(h.Date, 7), &v), "date no number");
  }
  if (Column(layout, line, 'Y').empty()) {
    int32_t month = 0;
    bool later = common::ParseNumber(Column(layout, line, 'M'), &month) &&
                 month > today.month;
    int year = (today.year - (later ? 1 : 0)) % 100;
    char yy[3];
    std::snprintf(yy, sizeof yy, "%02d", year);
    FUZZ_CHECK(Field(h.Date, 2) == yy, "year '%s', expected %s",
               Field(h.Date, 2).c_str(), yy);
  }
  return 0;
}
