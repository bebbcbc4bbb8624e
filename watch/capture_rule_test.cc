#include "watch/capture_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace watch {
namespace {

// A timeline of what the watch sees; each step is checked for its verdict.
struct Step {
  int64_t at_ms;
  char what;  // 'c' change seen, '?' decide, 'r' run made
  bool exists = true;
  bool open = false;
  Verdict expect = Verdict::kWait;
};

TEST(CaptureRuleTest, Timelines) {
  struct Case {
    const char* name;
    int64_t quiet_ms;
    std::vector<Step> steps;
  } cases[] = {
      {"nothing changed", 2000, {{5000, '?'}}},
      {"quiet time passes",
       2000,
       {{0, 'c'}, {1999, '?'}, {2000, '?', true, false, Verdict::kRun}}},
      {"each change starts the quiet time again",
       2000,
       {{0, 'c'},
        {1500, 'c'},
        {3000, '?'},
        {3500, '?', true, false, Verdict::kRun}}},
      {"open for writing postpones, then quiet again after the close",
       2000,
       {{0, 'c'},
        {2000, '?', true, true},
        {3000, '?', true, false},
        {4000, '?', true, false, Verdict::kRun}}},
      {"a missing capture is waited for",
       2000,
       {{0, 'c'},
        {5000, '?', false},
        {6000, 'c'},
        {8000, '?', true, false, Verdict::kRun}}},
      {"converted once",
       2000,
       {{0, 'c'},
        {2000, '?', true, false, Verdict::kRun},
        {2100, 'r'},
        {9000, '?'}}},
      {"a change during the run makes another",
       2000,
       {{0, 'c'},
        {2000, '?', true, false, Verdict::kRun},
        {2100, 'r'},
        {2200, 'c'},
        {4200, '?', true, false, Verdict::kRun}}},
      {"without events, thirty seconds",
       kQuietPollingMs,
       {{0, 'c'}, {29999, '?'}, {30000, '?', true, false, Verdict::kRun}}},
  };
  for (const Case& c : cases) {
    CaptureRule rule;
    rule.quiet_ms = c.quiet_ms;
    for (const Step& s : c.steps) {
      if (s.what == 'c') NoteChange(rule, s.at_ms);
      if (s.what == 'r') NoteRun(rule);
      if (s.what == '?') {
        EXPECT_EQ(Decide(rule, s.at_ms, s.exists, s.open), s.expect)
            << c.name << " at " << s.at_ms;
      }
    }
  }
}

TEST(RunLineTest, Table) {
  struct Case {
    int exit_code;
    const char* output;
    const char* line;
  } cases[] = {
      {0,
       "FBB-List to TPK file-format converter V1.11\n\nConverting...\n"
       "Lines read: 5  New mails: 2  AutoFwd: 0  Excluded: 0  Private: 1\n",
       "07:41:03  exit 0  Lines read: 5  New mails: 2  AutoFwd: 0  Excluded: "
       "0  Private: 1"},
      {0,
       "File has already been processed.                        \n"
       "Lines read: 1  New mails: 0  AutoFwd: 0  Excluded: 0  Private: 0\n",
       "07:41:03  exit 0  Lines read: 1  New mails: 0  AutoFwd: 0  Excluded: "
       "0  Private: 0  (already processed)"},
      {1, "banner\n*** Error reading C:\\TPK\\CAPTURE\\MAIL.BBS\a\n",
       "07:41:03  exit 1  *** Error reading C:\\TPK\\CAPTURE\\MAIL.BBS"},
      {0, "", "07:41:03  exit 0  (no totals line)"},
      {0,
       "*** Conversion aborted.     \n"
       "Lines read: 9  New mails: 9  AutoFwd: 0  Excluded: 0  Private: 0\n",
       "07:41:03  exit 0  Lines read: 9  New mails: 9  AutoFwd: 0  Excluded: "
       "0  Private: 0  (aborted)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunLine("07:41:03", c.exit_code, c.output), c.line) << c.output;
  }
}

}  // namespace
}  // namespace watch
