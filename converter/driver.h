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

// The totals line of a conversion from a run's counters (TPKDUMP's dry
// run shows it too).
struct RunCounters;
std::string TotalsLine(const RunCounters& counters);

// Tests: every write of the conversion made as its step comes, also with
// no progress line drawn (no writing behind).
void SetWriteAtOnceForTesting(bool on);

}  // namespace converter

#endif  // CONVERTER_DRIVER_H_
