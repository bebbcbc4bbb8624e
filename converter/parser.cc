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
  size_t kept[kColumns];   // the most of it a column keeps
  bool gathered[kColumns];
  bool any_gathered = false;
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

CompiledFormat& Compiled() {
  static CompiledFormat f;
  return f;
}

// The compiled format, brought up to date with ListFormat.
const CompiledFormat& Format() {
  CompiledFormat& f = Compiled();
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
    f.any_gathered = false;
    for (int c = 0; c < kColumns; ++c) {
      f.kept[c] = std::min(f.width[c], kColumnMax);
      f.any_gathered = f.any_gathered || f.gathered[c];
    }
    f.valid = true;
  }
  return f;
}

// The ten column texts of one line: pieces of the line, or of text for a
// letter found in several places. (Plain arrays, so that nothing is
// cleared for every line.)
struct Columns {
  const char* data[kColumns];
  size_t size[kColumns];
  char text[kColumns][kColumnMax];

  std::string_view operator[](int c) const {
    return std::string_view(data[c], size[c]);
  }
};

void CutColumns(const CompiledFormat& format, std::string_view line,
                size_t limit, Columns& cols) {
  for (int c = 0; c < kColumns; ++c) {
    // A letter in one run: the part of the run the line reaches.
    const size_t start = format.start[c];
    const size_t room = limit > start ? limit - start : 0;
    cols.data[c] = line.data() + start;
    cols.size[c] = room < format.kept[c] ? room : format.kept[c];
  }
  if (!format.any_gathered) return;
  for (int c = 0; c < kColumns; ++c) {
    if (!format.gathered[c]) continue;
    size_t n = 0;
    for (size_t i = format.start[c]; i < limit; ++i) {
      if (format.code[i] == c && n < kColumnMax) cols.text[c][n++] = line[i];
    }
    cols.data[c] = cols.text[c];
    cols.size[c] = n;
  }
}

// SetField, inline: copies up to width bytes of text into a field. A text
// that fills the field, as most columns do, is copied in one move.
template <size_t kWidth>
void Put(char* field, std::string_view text) {
  if (text.size() >= kWidth) {
    std::memcpy(field, text.data(), kWidth);
  } else if (!text.empty()) {
    std::memcpy(field, text.data(), text.size());
  }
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
  // The columns come from radio text: never a control byte on the screen.
  SayLineAtColumn1(Padded79(Printable(text)));
}

void TwoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + (value / 10) % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

void SetParserWarningSink(ParserWarningSink sink) {
  warning_sink = sink;
}

namespace {

// ParseListLine, and with kQuiet its worker-thread form: nothing is
// written and the program is never ended; a line that would show a warning
// or end the program sets *redo instead (the result then means nothing).
template <bool kQuiet>
int32_t Parse(const CompiledFormat& format, std::string_view line,
              HeaderRecord& header, bool* redo) {
  const size_t limit = std::min(format.size, line.size());
  if (format.first_bad < limit) {
    if constexpr (kQuiet) {
      *redo = true;
      return -1;
    }
    if (Talk(3)) {
      SayError(std::string("*** Error: Bad listformat-string (") +
               ListFormat[format.first_bad] + ").");
    }
    Fail(1);
  }
  Columns cols;
  CutColumns(format, line, limit, cols);

  int32_t number = 0;
  if (!common::ParseNumber(cols[kN], &number)) {
    if (Warning()) {
      if constexpr (kQuiet) {
        *redo = true;
        return -1;
      }
      Warn(std::string("*** Warning: Illegal messagenumber: ") +
           std::string(cols[kN]));
    }
    return -1;
  }
  int32_t result = number;

  ClearHeaderRecord(header);
  Put<7>(header.Number, cols[kN]);
  if (!cols[kP].empty()) header.Type = cols[kP][0];

  // Size: right-aligned in its 7 bytes; a longer one keeps its first 7.
  {
    std::string_view size = cols[kI];
    if (size.size() < 7) {
      if (!size.empty())
        std::memcpy(header.Size + (7 - size.size()), size.data(), size.size());
    } else {
      Put<7>(header.Size, size);
    }
    int32_t ignored;
    if (!common::ParseNumber(FieldText(header.Size, 7), &ignored)) {
      if (Warning()) {
        if constexpr (kQuiet) {
          *redo = true;
          return -1;
        }
        Warn("*** Warning: Illegal messagesize: " +
             std::string(FieldText(header.Size, 7)) + " (Msg: " + Dec(number) +
             ")");
      }
      result = -1;
    }
  }

  Put<6>(header.To + 1, cols[kT]);
  if (cols[kB].find_first_not_of(" \t") != std::string_view::npos) {
    header.AtSign = '@';
  }
  Put<6>(header.AtBbs, cols[kB]);
  Put<6>(header.From, cols[kF]);

  const platform::Date today = platform::Today();
  if (!cols[kY].empty()) {
    Put<2>(header.Date, cols[kY]);
  } else {
    int year = today.year;
    int32_t month = 0;
    if (common::ParseNumber(cols[kM], &month) && month > today.month) --year;
    TwoDigits(header.Date, ((year % 100) + 100) % 100);
  }
  if (!cols[kM].empty()) {
    Put<2>(header.Date + 2, cols[kM]);
  } else {
    TwoDigits(header.Date + 2, today.month);
  }
  if (!cols[kD].empty()) {
    Put<2>(header.Date + 4, cols[kD]);
  } else {
    TwoDigits(header.Date + 4, today.day);
  }
  {
    int32_t ignored;
    if (!common::ParseNumber(FieldText(header.Date, 7), &ignored)) {
      if (Warning()) {
        if constexpr (kQuiet) {
          *redo = true;
          return -1;
        }
        Warn("*** Warning: Illegal dateformat: " +
             std::string(FieldText(header.Date, 7)) + " (Msg: " + Dec(result) +
             ")");
      }
      result = -1;
    }
  }

  Put<35>(header.Subject, cols[kS]);
  return result;
}

}  // namespace

int32_t ParseListLine(std::string_view line, HeaderRecord& header) {
  return Parse<false>(Format(), line, header, nullptr);
}

void PrepareListFormat() {
  Format();
}

int32_t ParseListLineQuietly(std::string_view line, HeaderRecord& header,
                             bool* redo) {
  *redo = false;
  // Made ready by PrepareListFormat (no look at ListFormat per line).
  return Parse<true>(Compiled(), line, header, redo);
}

}  // namespace converter
