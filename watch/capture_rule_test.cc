/*
 * Checks the capture rule and the run lines with plain numbers and strings, so that no clock, file
 * or child process is needed. The timelines feed one CaptureRule step by step, since the order of
 * calls decides each verdict. The outcome table goes through RunText with one shared help text,
 * and the last test keeps a single Lines object, so its expectations depend on the calls before
 * them.
 */
#include "watch/capture_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace watch {
namespace {

// A timeline of what the watch sees; each step is checked for its verdict.
struct Step {
  int64_t at_ms;
  char what;  // 'c' change seen, '?' decide, 'r' run made
  // exists, open and expect count only at '?' steps; the defaults stand for a closed capture that
  // is there and has to wait.
  bool exists = true;
  bool open = false;
  Verdict expect = Verdict::kWait;
};

// The times sit on both sides of the limit: after a change at 0, 1999 still waits and 2000 runs,
// as Decide waits only while the difference is below quiet_ms. After the run at 2100 nothing is
// pending, so 9000 waits, while a change at 2200 makes 4200 the next run.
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
    // A new rule for each case, so that no pending change carries over into the next.
    CaptureRule rule;
    rule.quiet_ms = c.quiet_ms;
    for (const Step& s : c.steps) {
      if (s.what == 'c') NoteChange(rule, s.at_ms);
      if (s.what == 'r') NoteRun(rule);
      if (s.what == '?') {
        // Decide can move last_change_ms, so a '?' step may affect later ones: the one at 2000
        // with open set is why 3000 still waits.
        EXPECT_EQ(Decide(rule, s.at_ms, s.exists, s.open), s.expect)
            << c.name << " at " << s.at_ms;
      }
    }
  }
}

TEST(RunTextTest, Table) {
  // The blank line drops out, which leaves two lines to match against the end of each output. In
  // the last case four lines remain, two errors and two of help; once the help is off, the
  // BBS-call error is both last line and last error and so stands alone.
  const char* help =
      "Usage: MAILCONV <options>\n\n/? or /H     - This helptext.\n";
  struct Case {
    // Decides which line wins: the same totals are shown at 0 but passed over at 1 for the last
    // line.
    int exit_code;
    const char* output;
    const char* text;
  } cases[] = {
      {0,
       "FBB-List to TPK file-format converter V1.11\n\nConverting...\n"
       "Lines read: 5  New mails: 2  AutoFwd: 0  Excluded: 0  Private: 1\n",
       "C:\\MAIL.BBS  exit 0  Lines read: 5  New mails: 2  AutoFwd: 0  "
       "Excluded: 0  Private: 1"},
      {0,
       "File has already been processed.                        \n"
       "Lines read: 1  New mails: 0  AutoFwd: 0  Excluded: 0  Private: 0\n",
       "C:\\MAIL.BBS  exit 0  Lines read: 1  New mails: 0  AutoFwd: 0  "
       "Excluded: 0  Private: 0  (already processed)"},
      {1, "banner\n*** Error reading C:\\TPK\\CAPTURE\\MAIL.BBS\a\n",
       "C:\\MAIL.BBS  exit 1  *** Error reading C:\\TPK\\CAPTURE\\MAIL.BBS"},
      {0, "", "C:\\MAIL.BBS  exit 0  (no output)"},
      {0,
       "Lines read: 5  New mails: 2  AutoFwd: 1  Excluded: 0  Private: 1\n"
       "\n>SAT   1\n",
       "C:\\MAIL.BBS  exit 0  Lines read: 5  New mails: 2  AutoFwd: 1  "
       "Excluded: 0  Private: 1"},
      {0,
       "*** Conversion aborted.     \n"
       "Lines read: 9  New mails: 9  AutoFwd: 0  Excluded: 0  Private: 0\n",
       "C:\\MAIL.BBS  exit 0  Lines read: 9  New mails: 9  AutoFwd: 0  "
       "Excluded: 0  Private: 0  (aborted)"},
      // A run that ends otherwise: its last line, after its last error.
      {28,
       "Converting...\nRuntime error 28: write x: No space left on device\n",
       "C:\\MAIL.BBS  exit 28  Runtime error 28: write x: No space left on "
       "device"},
      {137, "Converting...\nDestinationfile  : C:\\L\\Q.LST\n\n",
       "C:\\MAIL.BBS  exit 137  Destinationfile  : C:\\L\\Q.LST"},
      {1, "*** Error reading C:\\M.BBS\a\n    /c/m.bbs: no such file\n",
       "C:\\MAIL.BBS  exit 1  *** Error reading C:\\M.BBS  --  /c/m.bbs: no "
       "such file"},
      {1,
       "Lines read: 9  New mails: 9  AutoFwd: 0  Excluded: 0  Private: 0\n"
       "Runtime error 5: close x: I/O error\n",
       "C:\\MAIL.BBS  exit 1  Runtime error 5: close x: I/O error"},
      // The help after a settings error is left out; so are its blank lines.
      {1,
       "*** Error: Target directory ?\n\n*** Error: BBS-call ?\n\n"
       "Usage: MAILCONV <options>\n\n/? or /H     - This helptext.\n",
       "C:\\MAIL.BBS  exit 1  *** Error: BBS-call ?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunText("C:\\MAIL.BBS", c.exit_code, c.output, help), c.text)
        << c.output;
  }
}

TEST(LinesTest, ARepeatedFailureIsShownOnceWithItsCount) {
  Lines lines;
  using V = std::vector<std::string>;
  EXPECT_EQ(lines.Add("08:00:00", "M  exit 0  ok", false),
            V{"08:00:00  M  exit 0  ok"});
  // Successes are never folded.
  EXPECT_EQ(lines.Add("08:00:05", "M  exit 0  ok", false),
            V{"08:00:05  M  exit 0  ok"});
  EXPECT_EQ(lines.Add("08:01:00", "M  exit 1  bad", true),
            V{"08:01:00  M  exit 1  bad"});
  EXPECT_EQ(lines.Add("08:02:00", "M  exit 1  bad", true), V{});
  EXPECT_EQ(lines.Add("08:03:00", "M  exit 1  bad", true), V{});
  // A different failure closes the group: one showing and two folded lines make 3, timed by the
  // last repeat at 08:03:00. The parentheses around V keep the macro from splitting its arguments
  // at the comma between the strings.
  EXPECT_EQ(lines.Add("08:04:00", "M  exit 1  worse", true),
            (V{"08:03:00  the failure above 3 times in all, since 08:01:00",
               "08:04:00  M  exit 1  worse"}));
  // A failure shown once has no count line.
  EXPECT_EQ(lines.Add("08:05:00", "M  exit 0  ok", false),
            V{"08:05:00  M  exit 0  ok"});
  // The same text as at 08:01:00 is printed in full again, because the lines between have replaced
  // the remembered failure.
  EXPECT_EQ(lines.Add("08:06:00", "M  exit 1  bad", true),
            V{"08:06:00  M  exit 1  bad"});
  EXPECT_EQ(lines.Add("08:07:00", "M  exit 1  bad", true), V{});
  EXPECT_EQ(lines.Finish(),
            V{"08:07:00  the failure above 2 times in all, since 08:06:00"});
  EXPECT_EQ(lines.Finish(), V{});
}

}  // namespace
}  // namespace watch
