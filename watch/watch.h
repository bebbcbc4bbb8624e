// MCV_WATCH: converts each capture once the terminal has closed it, by
// running the MAILCONV beside it with the same switches, as a run by hand
// would be.
#ifndef WATCH_WATCH_H_
#define WATCH_WATCH_H_

#include <string>
#include <vector>

namespace watch {

// The program: args without the program name; returns the exit code (0
// after ESC, Ctrl-C or SIGTERM, 1 for a settings error).
int WatchMain(const std::vector<std::string>& args);

// The text of MCV_WATCH --help, "\n" at every line end.
std::string UsageText();

}  // namespace watch

#endif  // WATCH_WATCH_H_
