// The list-line parser: cuts a line of the capture file into a message
// header by the column layout ListFormat.
//
// Character i of ListFormat says what character i of a list line is: N
// number, P type, I size, T addressee, B route, F sender, Y year, M month,
// D day, S subject, blank ignored. Only positions up to the shorter of
// format and line are looked at.
#ifndef CONVERTER_PARSER_H_
#define CONVERTER_PARSER_H_

#include <cstdint>
#include <string_view>

#include "converter/tpk_files.h"

namespace converter {

// The message number of a list line, or -1 for a line that is no usable
// message line. The header is filled when the number column holds a
// number (also when the size or date then makes the result -1) and left
// untouched otherwise. An absent year, month or day is completed from
// today's date. Warnings for a bad number, size or date are written when
// Verbose is on and Silent below 3. A format character other than blank
// and the ten letters, met within the line's length, is reported and ends
// the program (exit code 1).
int32_t ParseListLine(std::string_view line, HeaderRecord& header);

// ParseListLine for a thread other than the main one: the same result
// and header, but nothing is written and the program is not ended. A line
// for which ParseListLine would write a warning or end the program sets
// *redo (the result and header then mean nothing): the main thread parses
// it again with ParseListLine. The format must have been made ready with
// PrepareListFormat, and ListFormat, Verbose, Silent and the warning sink
// must not change while other threads parse.
int32_t ParseListLineQuietly(std::string_view line, HeaderRecord& header,
                             bool* redo);
void PrepareListFormat();

// With a sink, every warning's text (not filled to 79 characters) goes to
// it instead of standard output, whatever Verbose and Silent hold: for a
// dry run that names the warning a line would give. nullptr: back to
// standard output.
using ParserWarningSink = void (*)(std::string_view warning);
void SetParserWarningSink(ParserWarningSink sink);

}  // namespace converter

#endif  // CONVERTER_PARSER_H_
