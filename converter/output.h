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

// Text that came over the air (a line of the capture, or a column of it),
// as it may be shown: every control byte below 32 but TAB, and 127, in
// caret form (^[ for ESC, ^A for 1, ^@ for 0, ^? for 127), so that a line
// of radio text never reaches a terminal as a control sequence; bytes
// from 128 up (code page 437 text) and everything else stay as they are.
std::string Printable(std::string_view text);

// A line on standard error (in Printable form), after what standard
// output holds so far, at column 1 of the console (over the progress
// line, as SayLineAtColumn1). Standard output stays as it is: these lines
// only add to the messages there.
void SayOnStderr(std::string_view text);

// The line that follows a message about a file or folder that could not
// be opened: what was looked for on this system and what is wrong with
// it, "    looked for <full host path>: <what is wrong>", what is wrong
// being one of "no such folder <the first folder missing>", "<a folder
// of the path> is not a folder", "no such file", "not a regular file (a
// folder)", "not a regular file", "permission denied", "holds less than
// one record" or the system's text for the error. host_path is the name
// opened (for a DOS path the host path it was mapped to); error is the
// I/O result of the failed step, or 0 to find out from the name alone.
// Empty when nothing wrong can be found (error 0 and the file opens).
std::string WhyNotOpened(std::string_view host_path, int error);
// That line on standard error when Silent is below 3 and it is not empty.
void SayWhyNotOpened(std::string_view host_path, int error);

// text filled with blanks to 79 characters.
std::string Padded79(std::string_view text);

// The progress line, drawn with the cursor hidden.
void ShowProgress(std::string_view text);

// When a pass of the run (the conversion, the rescan) draws its progress
// line: only with Silent 0 and a console to draw on, and then before the
// first of its steps and before every tenth one after it (steps, the
// steps counted so far, a multiple of 10). Whether there is a console is
// asked once, when the condition is made at the start of the pass.
class ProgressCondition {
 public:
  ProgressCondition();
  // Whether the pass draws the line at all.
  bool Shown() const { return shown_; }
  bool Due(uint32_t steps) const { return shown_ && steps % 10 == 0; }

 private:
  bool shown_;
};
// A bell on the console.
void ConsoleBell();

// Decimal without leading blanks or zeros.
std::string Dec(int64_t value);

// Closes standard output and ends the program with the exit code.
[[noreturn]] void Fail(int code);

}  // namespace converter

#endif  // CONVERTER_OUTPUT_H_
