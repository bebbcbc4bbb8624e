#include "converter/parser.h"

#include <cstring>
#include <string>

#include "common/helpers.h"
#include "converter/output.h"
#include "converter/settings.h"
#include "platform/process.h"

namespace converter {
namespace {

// Column letters by index.
enum Column { kN, kP, kI, kT, kB, kF, kY, kM, kD, kS, kColumns };
constexpr uint8_t kBlankCode = kColumns;
constexpr uint8_t kBadCode = kColumns + 1;
constexpr size_t kColumnMax = 80;

// ListFormat turned into one code per position, redone whenever the
// format text changes.
struct CompiledFormat {
  std::string source;
  bool valid = false;
  uint8_t code[255];
  size_t size = 0;
};

uint8_t CodeOf(char c) {
  switch (c) {
    case ' ':
      return kBlankCode;
    case 'N':
      return kN;
    case 'P':
      return kP;
    case 'I':
      return kI;
    case 'T':
      return kT;
    case 'B':
      return kB;
    case 'F':
      return kF;
    case 'Y':
      return kY;
    case 'M':
      return kM;
    case 'D':
      return kD;
    case 'S':
      return kS;
    default:
      return kBadCode;
  }
}

const CompiledFormat& Format() {
  static CompiledFormat f;
  const std::string& text = ListFormat.str();
  if (!f.valid || f.source != text) {
    f.source = text;
    f.size = text.size();
    for (size_t i = 0; i < f.size; ++i) f.code[i] = CodeOf(text[i]);
    f.valid = true;
  }
  return f;
}

struct Columns {
  char text[kColumns][kColumnMax];
  size_t size[kColumns];

  std::string_view operator[](int c) const {
    return std::string_view(text[c], size[c]);
  }
};

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool IsNumber(std::string_view text, int32_t* value) {
  return common::ParseInt32(TrimView(text), value);
}

ParserWarningSink warning_sink = nullptr;

bool Warning() {
  return warning_sink != nullptr || (Verbose && Talk(3));
}

void Warn(std::string_view text) {
  if (warning_sink != nullptr) {
    warning_sink(text);
    return;
  }
  SayLineAtColumn1(Padded79(text));
}

void TwoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + (value / 10) % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

void SetParserWarningSink(ParserWarningSink sink) {
  warning_sink = sink;
}

int32_t ParseListLine(std::string_view line, HeaderRecord& header) {
  const CompiledFormat& format = Format();
  Columns cols;
  for (size_t& s : cols.size) s = 0;
  const size_t limit = std::min(format.size, line.size());
  for (size_t i = 0; i < limit; ++i) {
    uint8_t c = format.code[i];
    if (c < kColumns) {
      if (cols.size[c] < kColumnMax) cols.text[c][cols.size[c]++] = line[i];
    } else if (c == kBadCode) {
      if (Talk(3)) {
        SayError(std::string("*** Error: Bad listformat-string (") +
                 ListFormat[i] + ").");
      }
      Fail(1);
    }
  }

  int32_t number = 0;
  if (!IsNumber(cols[kN], &number)) {
    if (Warning())
      Warn(std::string("*** Warning: Illegal messagenumber: ") +
           std::string(cols[kN]));
    return -1;
  }
  int32_t result = number;

  ClearHeaderRecord(header);
  SetField(header.Number, 7, cols[kN]);
  if (cols.size[kP] > 0) header.Type = cols.text[kP][0];

  // Size: right-aligned in its 7 bytes; a longer one keeps its first 7.
  {
    std::string_view size = cols[kI];
    if (size.size() < 7) {
      SetField(header.Size + (7 - size.size()), size.size(), size);
    } else {
      SetField(header.Size, 7, size);
    }
    int32_t ignored;
    if (!IsNumber(FieldText(header.Size, 7), &ignored)) {
      if (Warning())
        Warn("*** Warning: Illegal messagesize: " +
             std::string(FieldText(header.Size, 7)) + " (Msg: " + Dec(number) +
             ")");
      result = -1;
    }
  }

  SetField(header.To + 1, 6, cols[kT]);
  if (!TrimView(cols[kB]).empty()) header.AtSign = '@';
  SetField(header.AtBbs, 6, cols[kB]);
  SetField(header.From, 6, cols[kF]);

  const platform::Date today = platform::Today();
  if (cols.size[kY] > 0) {
    SetField(header.Date, 2, cols[kY]);
  } else {
    int year = today.year;
    int32_t month = 0;
    if (IsNumber(cols[kM], &month) && month > today.month) --year;
    TwoDigits(header.Date, ((year % 100) + 100) % 100);
  }
  if (cols.size[kM] > 0) {
    SetField(header.Date + 2, 2, cols[kM]);
  } else {
    TwoDigits(header.Date + 2, today.month);
  }
  if (cols.size[kD] > 0) {
    SetField(header.Date + 4, 2, cols[kD]);
  } else {
    TwoDigits(header.Date + 4, today.day);
  }
  {
    int32_t ignored;
    if (!IsNumber(FieldText(header.Date, 7), &ignored)) {
      if (Warning())
        Warn("*** Warning: Illegal dateformat: " +
             std::string(FieldText(header.Date, 7)) + " (Msg: " + Dec(result) +
             ")");
      result = -1;
    }
  }

  SetField(header.Subject, 35, cols[kS]);
  return result;
}

}  // namespace converter
