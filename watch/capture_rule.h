// When a capture file is ready to be converted: the pure rule MCV_WATCH
// follows, apart from the clock and the file system so that a table of
// cases tests it.
//
// A capture is ready once it has changed since the last run, no change
// has been seen for the quiet time (two seconds when the system tells
// every write and close, thirty when changes are only found by comparing
// size and time), and no process holds it open for writing. A capture
// still open for writing is never ready: the terminal may write more, and
// a run now would mark the rest as already processed.
#ifndef WATCH_CAPTURE_RULE_H_
#define WATCH_CAPTURE_RULE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace watch {

inline constexpr int64_t kQuietWithEventsMs = 2000;
inline constexpr int64_t kQuietPollingMs = 30000;

struct CaptureRule {
  int64_t quiet_ms = kQuietWithEventsMs;
  bool pending = false;  // changed since the last run
  int64_t last_change_ms = 0;
};

// A write, close, creation or replacement of the capture was seen at now.
void NoteChange(CaptureRule& rule, int64_t now_ms);

enum class Verdict { kWait, kRun };

// Whether to run now. A capture found open for writing when it would be
// due counts as changed now, so that it gets its quiet time again after
// the last writer has closed it.
Verdict Decide(CaptureRule& rule, int64_t now_ms, bool exists,
               bool open_for_writing);

// The run was made: nothing is pending.
void NoteRun(CaptureRule& rule);

// What one run of MAILCONV came to, from its exit code and all it printed
// (standard output and standard error as written): for a complete run
// (exit code 0) its totals line ("Lines read: ..."), with a note when the
// capture was already processed or the run was aborted; for every other
// run the last line it printed, after its last "***" line where that came
// earlier ("*** Error reading ...  --  <the last line>"). help, the help
// text MAILCONV adds to a settings error, does not count as the run's
// last lines.
std::string RunOutcome(int exit_code, std::string_view output,
                       std::string_view help);

// What the line of one run says after its time: the capture file
// converted, the exit code and the run's outcome.
std::string RunText(std::string_view capture, int exit_code,
                    std::string_view output, std::string_view help);

// The watch's lines with a failure that repeats shown once: the same
// failure line again (the same text after the time) is only counted, and
// the count is shown in one line once another line comes or the watch
// ends.
class Lines {
 public:
  // The lines to print now for a line at time_of_day with text; failure
  // marks a line that may repeat.
  std::vector<std::string> Add(std::string_view time_of_day,
                               std::string_view text, bool failure);
  // The count line still owed, if any.
  std::vector<std::string> Finish();

 private:
  std::string failure_;  // the last failure printed, "" after other lines
  std::string first_time_;
  std::string last_time_;
  int repeats_ = 0;
};

}  // namespace watch

#endif  // WATCH_CAPTURE_RULE_H_
