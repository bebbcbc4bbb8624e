// The converter's main sequence: settings, capture state, the required
// settings, the terminal program's files, the optional rescan, the
// conversion of the capture file, and the closing.
#ifndef CONVERTER_DRIVER_H_
#define CONVERTER_DRIVER_H_

#include <string>
#include <vector>

namespace converter {

// Runs the converter with the program's arguments (without the program
// name). Returns 0 after a complete run (also after ESC, Ctrl-C or an
// already processed capture file); every reported failure ends the program
// with exit code 1 before returning, a fatal I/O error with the error's
// number.
int ConverterMain(const std::vector<std::string>& args);

// Pieces of the run for the programs of the kit that take the converter's
// settings as a run does (TPKDUMP's explanations), after LoadSettings:
// the test of the three required settings (each missing one reported,
// then the help, exit code 1); the upper-casing of the pattern lists,
// BBSCall and MyCall; the totals line of a conversion from the run
// counters.
void CheckRunSettings();
void UpperCaseSettings();
std::string TotalsLine();

// Tests: every write of the conversion made as its step comes, also with
// no progress line drawn (no writing behind).
void SetWriteAtOnceForTesting(bool on);

}  // namespace converter

#endif  // CONVERTER_DRIVER_H_
