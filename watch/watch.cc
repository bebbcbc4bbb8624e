#include "watch/watch.h"

#include "cfgtool/cfgtool.h"
#include "converter/dos_paths.h"
#include "converter/output.h"
#include "converter/settings.h"
#include "platform/child_process.h"
#include "platform/file_watch.h"
#include "platform/fs.h"
#include "platform/line_console.h"
#include "platform/process.h"
#include "watch/capture_rule.h"

namespace watch {
namespace {

constexpr char kVersionLine[] = "MCV_WATCH V1.11";
// How often the keyboard, the signals and a missing capture are looked at.
constexpr int kTickMs = 250;

bool stop_after_run = false;

// ESC ends the watch once the run in progress is over; the signals also
// reach that run.
bool EscPressed() {
  bool esc = false;
  while (platform::ConsoleKeyPressed()) {
    if (platform::ConsoleReadKey() == platform::kKeyEsc) esc = true;
  }
  return esc;
}

bool DuringRun() {
  if (EscPressed()) stop_after_run = true;
  return platform::ConsoleStopRequested();
}

bool StopWanted() {
  if (EscPressed()) stop_after_run = true;
  return stop_after_run || platform::ConsoleStopRequested();
}

void Line(const std::string& text) {
  platform::OutLine(text);
  platform::OutFlush();
}

// A run of MAILCONV whose output goes straight through: how a settings
// error is reported exactly as MAILCONV reports it.
int RunThrough(const std::string& mailconv,
               const std::vector<std::string>& args) {
  platform::ChildResult r = platform::RunChild(mailconv, args, nullptr);
  platform::Out(r.output);
  platform::OutFlush();
  return r.started ? r.exit_code : 1;
}

}  // namespace

std::string UsageText() {
  return std::string(kVersionLine) +
         ": converts each capture once the terminal has closed it.\n"
         "\n"
         "Usage: MCV_WATCH <the switches of MAILCONV>\n"
         "\n"
         "Started in the folder that holds MAILCONV, it reads the settings\n"
         "as MAILCONV does, prints the drive map in force and waits. Each\n"
         "time the capture file has been written, closed by every writer\n"
         "and left unchanged for two seconds, it runs that MAILCONV with\n"
         "the same switches and prints the time, the exit code and the\n"
         "totals of the run. ESC, Ctrl-C or SIGTERM end the watch after\n"
         "the run in progress.\n"
         "\n"
         "--help, -h, /?, /H  This helptext.\n"
         "--version           The version.\n";
}

int WatchMain(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--version") {
      Line(kVersionLine);
      return 0;
    }
    if (a == "--help" || a == "-h" || a == "/?" || a == "/H" || a == "/h") {
      platform::Out(UsageText());
      return 0;
    }
  }
  const std::string own = platform::OwnPath();
  const std::string mailconv = platform::SplitPath(own).dir + "MAILCONV";
  if (own.empty() || !platform::Exists(mailconv)) {
    Line("*** Error: MAILCONV not found beside MCV_WATCH (" + mailconv + ").");
    return 1;
  }

  // The settings as MAILCONV reads them: the same configuration file
  // beside it and the same switches; an error ends here as it would end
  // MAILCONV.
  converter::SetProgramPath(mailconv);
  cfgtool::CfgInit();
  converter::SetDefaults();
  converter::ResetDosPaths();
  converter::LoadSettings(args);
  if (converter::ListFile.empty() || converter::ListDir.empty() ||
      converter::BBSCall.empty()) {
    RunThrough(mailconv, args);
    return 1;
  }
  converter::ResolvedPath capture = converter::ResolveSettingPath(
      converter::ListFile.str(), converter::ListFileSource());
  converter::ResolvedPath target = converter::ResolveSettingPath(
      converter::ListDir.str(), converter::ListDirSource());
  for (const converter::ResolvedPath* p : {&capture, &target}) {
    if (!p->ok()) {
      converter::SayError(p->error);
      platform::OutFlush();
      return 1;
    }
  }

  Line(std::string(kVersionLine) + ", running " + mailconv);
  for (const std::string& l : converter::DriveMapLines()) Line(l);

  platform::LineConsoleStart();
  platform::FileWatch w;
  platform::FileWatchStart(w, capture.host);
  CaptureRule rule;
  rule.quiet_ms =
      platform::FileWatchEvents(w) ? kQuietWithEventsMs : kQuietPollingMs;
  Line("Watching " + capture.display +
       (capture.dos ? " (" + capture.host + ")" : std::string()) + ", " +
       (platform::FileWatchEvents(w) ? "converted 2 s after the last writer "
                                       "has closed it"
                                     : "converted 30 s after its last "
                                       "change (no file events here)") +
       "; ESC, Ctrl-C or SIGTERM end the watch.");

  platform::FileStamp stamp = platform::StampOf(capture.host);
  // A capture already there may not have been converted yet: MAILCONV
  // tells an already processed one itself.
  if (stamp.exists) NoteChange(rule, platform::NowMs());
  int missing_ticks = 0;
  while (!StopWanted()) {
    bool changed = platform::FileWatchWait(w, kTickMs);
    platform::FileStamp now_stamp = platform::StampOf(capture.host);
    if (!now_stamp.exists && capture.dos && ++missing_ticks % 4 == 0) {
      // Not there yet: folders made meanwhile may change its host path.
      converter::ResetDosPaths();
      converter::ResolvedPath again = converter::ResolveSettingPath(
          converter::ListFile.str(), converter::ListFileSource());
      if (again.ok() && again.host != capture.host) {
        capture = again;
        platform::FileWatchStart(w, capture.host);
        now_stamp = platform::StampOf(capture.host);
        changed = changed || now_stamp.exists;
      }
    }
    if (!(now_stamp == stamp)) changed = true;
    stamp = now_stamp;
    const int64_t now = platform::NowMs();
    if (changed) NoteChange(rule, now);
    // Who holds the capture open is only asked once it is due: the
    // answer means reading the process table.
    const bool due = rule.pending && now - rule.last_change_ms >= rule.quiet_ms;
    if (Decide(rule, now, stamp.exists,
               due && platform::OpenForWriting(capture.host)) !=
        Verdict::kRun) {
      continue;
    }
    NoteRun(rule);
    platform::ChildResult r = platform::RunChild(mailconv, args, DuringRun);
    if (!r.started) {
      Line(platform::TimeOfDay() + "  *** Error: MAILCONV cannot be started (" +
           mailconv + ").");
      continue;
    }
    // The run only reads the capture: a write meanwhile is someone
    // else's, seen on the next round against the stamp taken before it.
    Line(RunLine(platform::TimeOfDay(), r.exit_code, r.output));
  }
  platform::FileWatchStop(w);
  Line(platform::TimeOfDay() + "  watch ended");
  return 0;
}

}  // namespace watch
