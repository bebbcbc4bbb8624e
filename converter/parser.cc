#include "converter/parser.h"

#include <algorithm>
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
// format text changes; with it, where each column stands: a letter whose
// positions form one run is cut out of the line where it stands, only a
// letter found in several places has its characters gathered.
struct CompiledFormat {
  std::string source;
  bool valid = false;
  uint8_t code[255];
  size_t size = 0;
  size_t first_bad = 0;  // the first bad letter's position, or size
  size_t start[kColumns];
  size_t width[kColumns];  // 0: the letter does not occur
  bool gathered[kColumns];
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
    f.first_bad = f.size;
    for (int c = 0; c < kColumns; ++c) {
      f.width[c] = 0;
      f.start[c] = 0;
      f.gathered[c] = false;
    }
    for (size_t i = 0; i < f.size; ++i) {
      const uint8_t c = CodeOf(text[i]);
      f.code[i] = c;
      if (c == kBadCode && f.first_bad == f.size) f.first_bad = i;
      if (c >= kColumns) continue;
      if (f.width[c] == 0) {
        f.start[c] = i;
      } else if (f.start[c] + f.width[c] != i) {
        f.gathered[c] = true;
      }
      ++f.width[c];
    }
    f.valid = true;
  }
  return f;
}

// The ten column texts of one line: views into the line, or into text for
// a letter found in several places.
struct Columns {
  std::string_view view[kColumns];
  char text[kColumns][kColumnMax];

  std::string_view operator[](int c) const { return view[c]; }
};

void CutColumns(const CompiledFormat& format, std::string_view line,
                size_t limit, Columns& cols) {
  for (int c = 0; c < kColumns; ++c) {
    if (format.gathered[c]) {
      size_t n = 0;
      for (size_t i = format.start[c]; i < limit; ++i) {
        if (format.code[i] == c && n < kColumnMax) cols.text[c][n++] = line[i];
      }
      cols.view[c] = std::string_view(cols.text[c], n);
    } else if (format.width[c] == 0 || format.start[c] >= limit) {
      cols.view[c] = std::string_view();
    } else {
      const size_t n =
          std::min({format.width[c], limit - format.start[c], kColumnMax});
      cols.view[c] = line.substr(format.start[c], n);
    }
  }
}

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool IsNumber(std::string_view text, int32_t* value) {
  text = TrimView(text);
  // Most numbers are a few plain digits, read here at once; everything
  // else goes by the full rule.
  if (!text.empty() && text.size() <= 9) {
    int32_t v = 0;
    size_t i = 0;
    for (; i < text.size(); ++i) {
      const unsigned digit = static_cast<unsigned char>(text[i]) - '0';
      if (digit > 9) break;
      v = v * 10 + static_cast<int32_t>(digit);
    }
    if (i == text.size()) {
      *value = v;
      return true;
    }
  }
  return common::ParseInt32(text, value);
}

// SetField, inline: copies up to width bytes of text into a field.
void Put(char* field, size_t width, std::string_view text) {
  const size_t n = std::min(width, text.size());
  if (n > 0) std::memcpy(field, text.data(), n);
}

bool Warning() {
  return Verbose && Talk(3);
}

void Warn(std::string_view text) {
  SayLineAtColumn1(Padded79(text));
}

void TwoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + (value / 10) % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

int32_t ParseListLine(std::string_view line, HeaderRecord& header) {
  const CompiledFormat& format = Format();
  const size_t limit = std::min(format.size, line.size());
  if (format.first_bad < limit) {
    if (Talk(3)) {
      SayError(std::string("*** Error: Bad listformat-string (") +
               ListFormat[format.first_bad] + ").");
    }
    Fail(1);
  }
  Columns cols;
  CutColumns(format, line, limit, cols);

  int32_t number = 0;
  if (!IsNumber(cols[kN], &number)) {
    if (Warning())
      Warn(std::string("*** Warning: Illegal messagenumber: ") +
           std::string(cols[kN]));
    return -1;
  }
  int32_t result = number;

  ClearHeaderRecord(header);
  Put(header.Number, 7, cols[kN]);
  if (!cols[kP].empty()) header.Type = cols[kP][0];

  // Size: right-aligned in its 7 bytes; a longer one keeps its first 7.
  {
    std::string_view size = cols[kI];
    if (size.size() < 7) {
      Put(header.Size + (7 - size.size()), size.size(), size);
    } else {
      Put(header.Size, 7, size);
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

  Put(header.To + 1, 6, cols[kT]);
  if (!TrimView(cols[kB]).empty()) header.AtSign = '@';
  Put(header.AtBbs, 6, cols[kB]);
  Put(header.From, 6, cols[kF]);

  const platform::Date today = platform::Today();
  if (!cols[kY].empty()) {
    Put(header.Date, 2, cols[kY]);
  } else {
    int year = today.year;
    int32_t month = 0;
    if (IsNumber(cols[kM], &month) && month > today.month) --year;
    TwoDigits(header.Date, ((year % 100) + 100) % 100);
  }
  if (!cols[kM].empty()) {
    Put(header.Date + 2, 2, cols[kM]);
  } else {
    TwoDigits(header.Date + 2, today.month);
  }
  if (!cols[kD].empty()) {
    Put(header.Date + 4, 2, cols[kD]);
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

  Put(header.Subject, 35, cols[kS]);
  return result;
}

}  // namespace converter
