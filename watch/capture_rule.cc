#include "watch/capture_rule.h"

namespace watch {

void NoteChange(CaptureRule& rule, int64_t now_ms) {
  rule.pending = true;
  rule.last_change_ms = now_ms;
}

Verdict Decide(CaptureRule& rule, int64_t now_ms, bool exists,
               bool open_for_writing) {
  if (!rule.pending || !exists) return Verdict::kWait;
  if (now_ms - rule.last_change_ms < rule.quiet_ms) return Verdict::kWait;
  if (open_for_writing) {
    NoteChange(rule, now_ms);
    return Verdict::kWait;
  }
  return Verdict::kRun;
}

void NoteRun(CaptureRule& rule) {
  rule.pending = false;
}

std::string RunLine(std::string_view time_of_day, int exit_code,
                    std::string_view output) {
  std::string totals;
  std::string last_error;
  bool processed = false;
  bool aborted = false;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    while (!line.empty() &&
           (line.back() == '\r' || line.back() == '\a' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    if (line.substr(0, 12) == "Lines read: ") totals = line;
    if (line.substr(0, 3) == "***") last_error = line;
    if (line == "File has already been processed.") processed = true;
    if (line == "*** Conversion aborted.") aborted = true;
  }
  std::string out =
      std::string(time_of_day) + "  exit " + std::to_string(exit_code) + "  ";
  if (!totals.empty()) {
    out += totals;
  } else if (!last_error.empty()) {
    out += last_error;
  } else {
    out += "(no totals line)";
  }
  if (processed) out += "  (already processed)";
  if (aborted && !totals.empty()) out += "  (aborted)";
  return out;
}

}  // namespace watch
