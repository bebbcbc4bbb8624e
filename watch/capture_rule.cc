/*
 * Decides when a changed capture is due for a run, and puts what came of that run into one line of
 * text. NoteChange, Decide and NoteRun share a CaptureRule owned by the caller: a change sets
 * pending, and it stays set after Decide answers kRun until the caller reports the run with
 * NoteRun. RunText builds on RunOutcome, which picks the telling line out of the printed text, and
 * Lines folds a failure that repeats.
 */
#include "watch/capture_rule.h"

#include <algorithm>
#include <cstddef>

namespace watch {

void NoteChange(CaptureRule& rule, int64_t now_ms) {
  rule.pending = true;
  rule.last_change_ms = now_ms;
}

// A writer is looked at only once the quiet time is over, and then starts it again. With quiet_ms
// 2000, a change at 0 and a writer found at 2000, last_change_ms becomes 2000 and the earliest run
// is at 4000.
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

namespace {

// The lines of text without their line ends, trailing blanks, bells and
// carriage returns, empty lines left out.
std::vector<std::string_view> TextLines(std::string_view text) {
  // Views into text, not copies: they hold only as long as the caller's buffer.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() &&
           (line.back() == '\r' || line.back() == '\a' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::string RunOutcome(int exit_code, std::string_view output,
                       std::string_view help) {
  std::vector<std::string_view> lines = TextLines(output);
  const std::vector<std::string_view> help_lines = TextLines(help);
  // The help is taken off only as a whole block at the end. The size test has to come first, as
  // end() minus a longer help would point before begin().
  if (!help_lines.empty() && lines.size() >= help_lines.size() &&
      std::equal(help_lines.begin(), help_lines.end(),
                 lines.end() - static_cast<ptrdiff_t>(help_lines.size()))) {
    lines.resize(lines.size() - help_lines.size());
  }
  if (lines.empty()) return "(no output)";
  std::string_view last_error;
  std::string_view totals;
  bool processed = false;
  bool aborted = false;
  for (std::string_view line : lines) {
    if (line.substr(0, 3) == "***") last_error = line;
    if (line.substr(0, 12) == "Lines read: ") totals = line;
    if (line == "File has already been processed.") processed = true;
    if (line == "*** Conversion aborted.") aborted = true;
  }
  // The autoforward report may follow the totals of a complete run.
  if (exit_code == 0 && !totals.empty()) {
    std::string out(totals);
    if (processed) out += "  (already processed)";
    if (aborted) out += "  (aborted)";
    return out;
  }
  std::string_view last = lines.back();
  while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) {
    last.remove_prefix(1);
  }
  // An error that is itself the last line is shown once, not joined to itself.
  if (last_error.empty() || last_error == last) return std::string(last);
  return std::string(last_error) + "  --  " + std::string(last);
}

std::string RunText(std::string_view capture, int exit_code,
                    std::string_view output, std::string_view help) {
  return std::string(capture) + "  exit " + std::to_string(exit_code) + "  " +
         RunOutcome(exit_code, output, help);
}

std::vector<std::string> Lines::Add(std::string_view time_of_day,
                                    std::string_view text, bool failure) {
  if (failure && !failure_.empty() && text == failure_) {
    ++repeats_;
    last_time_ = time_of_day;
    return {};
  }
  // Finish clears failure_, so it has to run before the new one is stored; its count line also
  // goes ahead of the new line.
  std::vector<std::string> out = Finish();
  out.push_back(std::string(time_of_day) + "  " + std::string(text));
  failure_ = failure ? std::string(text) : std::string();
  first_time_ = time_of_day;
  return out;
}

std::vector<std::string> Lines::Finish() {
  std::vector<std::string> out;
  // repeats_ leaves out the first showing, hence the + 1: two folded lines give "3 times in all".
  if (repeats_ > 0) {
    out.push_back(last_time_ + "  the failure above " +
                  std::to_string(repeats_ + 1) + " times in all, since " +
                  first_time_);
  }
  repeats_ = 0;
  failure_.clear();
  return out;
}

}  // namespace watch
