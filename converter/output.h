// The converter's two output channels and its quiet levels.
//
// Messages, help, banner, totals and reports go to standard output (which
// may be redirected); the live progress line and one bell go to the
// console. A line "at column 1" first moves the console cursor to column 1
// so that on screen it overwrites the progress line; standard output gets
// the line alone.
#ifndef CONVERTER_OUTPUT_H_
#define CONVERTER_OUTPUT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace converter {

inline constexpr char kBell = '\a';

// True when Silent is below level: Talk(1) at level 0, Talk(2) at 0 and 1,
// Talk(3) at 0 to 2.
bool Talk(int level);

void Say(std::string_view text);
void SayLine(std::string_view text = {});
void SayLineAtColumn1(std::string_view text);
// An error line with its bell: text + bell + line end.
void SayError(std::string_view text);

// text filled with blanks to 79 characters.
std::string Padded79(std::string_view text);

// The progress line, drawn with the cursor hidden.
void ShowProgress(std::string_view text);
// A bell on the console.
void ConsoleBell();

// Decimal without leading blanks or zeros.
std::string Dec(int64_t value);

// Closes standard output and ends the program with the exit code.
[[noreturn]] void Fail(int code);

}  // namespace converter

#endif  // CONVERTER_OUTPUT_H_
