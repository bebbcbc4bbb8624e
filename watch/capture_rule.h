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

// The line printed for one run of MAILCONV: the time, the exit code and
// the run's totals line ("Lines read: ..."); where the run printed none,
// its last "***" line; a note when the capture was already processed or
// the run was aborted.
std::string RunLine(std::string_view time_of_day, int exit_code,
                    std::string_view output);

}  // namespace watch

#endif  // WATCH_CAPTURE_RULE_H_
