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
#include "watch/run_settings.h"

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

// The capture file watched, as the settings read last name it.
struct Watched {
  RunSettings settings;
  platform::FileWatch w;
  CaptureRule rule;
  platform::FileStamp stamp;
};

// The capture as lines show it: its name as written, and its host path
// where that is a DOS path.
std::string Named(const RunSettings& s) {
  return s.capture_display +
         (s.capture_dos ? " (" + s.capture_host + ")" : std::string());
}

// Watches the capture file that s names, as at the start: one already
// there may not have been converted yet (MAILCONV tells an already
// processed one itself).
void Follow(Watched& watched, const RunSettings& s) {
  watched.settings = s;
  platform::FileWatchStart(watched.w, s.capture_host);
  watched.rule = CaptureRule();
  watched.rule.quiet_ms = platform::FileWatchEvents(watched.w)
                              ? kQuietWithEventsMs
                              : kQuietPollingMs;
  watched.stamp = platform::StampOf(s.capture_host);
  if (watched.stamp.exists) NoteChange(watched.rule, platform::NowMs());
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
         "the same switches and prints the time, the capture file, the\n"
         "exit code and the totals of the run, or the last line of a run\n"
         "that ended otherwise; a failure that repeats is shown once, with\n"
         "a count. The settings are read again before each run and when\n"
         "their file changes; the capture file they name is the one\n"
         "watched. ESC, Ctrl-C or SIGTERM end the watch after the run in\n"
         "progress.\n"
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
  const std::string mailconv =
      platform::SplitPath(own).dir + platform::ProgramFileName("MAILCONV");
  if (own.empty() || !platform::Exists(mailconv)) {
    Line("*** Error: MAILCONV not found beside MCV_WATCH (" + mailconv + ").");
    return 1;
  }

  // The settings as MAILCONV reads them: the same configuration file
  // beside it and the same switches; an error ends here as it would end
  // MAILCONV.
  converter::SetProgramPath(mailconv);
  ServeSettingsCopies(args);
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

  // From here on the settings are read again before every run and when
  // their file changes, in a copy of the watch: an error there is one line
  // and the watch goes on.
  RunSettings now_set = ReadRunSettings(args);
  if (!now_set.ok) {
    platform::Out(now_set.output);
    platform::OutFlush();
    return 1;
  }
  const std::string help = MailconvHelpText(args);

  Line(std::string(kVersionLine) + ", running " + mailconv);
  for (const std::string& l : converter::DriveMapLines()) Line(l);

  platform::LineConsoleStart();
  Watched watched;
  Follow(watched, now_set);
  Line("Watching " + Named(watched.settings) + ", " +
       (platform::FileWatchEvents(watched.w)
            ? "converted 2 s after the last writer "
              "has closed it"
            : "converted 30 s after its last "
              "change (no file events here)") +
       "; ESC, Ctrl-C or SIGTERM end the watch.");
  platform::FileStamp config_stamp =
      platform::StampOf(watched.settings.config_host);

  Lines lines;
  auto say = [&lines](const std::string& text, bool failure) {
    for (const std::string& l :
         lines.Add(platform::TimeOfDay(), text, failure)) {
      Line(l);
    }
  };
  // The settings read again: an error is shown; another capture file is
  // watched from now on as at the start.
  enum class Read { kSame, kError, kOther };
  auto read_again = [&](bool before_run) {
    config_stamp = platform::StampOf(watched.settings.config_host);
    RunSettings s = ReadRunSettings(args);
    const std::string& shown = watched.settings.capture_display;
    if (!s.ok) {
      say(before_run
              ? shown + "  exit " + std::to_string(s.exit_code) + "  " +
                    RunOutcome(s.exit_code, s.output, help)
              : "settings changed: " + RunOutcome(s.exit_code, s.output, help) +
                    "; still watching " + shown,
          true);
      return Read::kError;
    }
    if (s.capture_host != watched.settings.capture_host) {
      const std::string before = shown;
      Follow(watched, s);
      config_stamp = platform::StampOf(watched.settings.config_host);
      say("settings changed: watching " + Named(watched.settings) +
              " instead of " + before,
          false);
      return Read::kOther;
    }
    watched.settings = s;
    if (!before_run) say("settings changed: still watching " + shown, false);
    return Read::kSame;
  };

  int missing_ticks = 0;
  while (!StopWanted()) {
    bool changed = platform::FileWatchWait(watched.w, kTickMs);
    if (!(platform::StampOf(watched.settings.config_host) == config_stamp)) {
      read_again(false);
      continue;
    }
    const std::string& host = watched.settings.capture_host;
    platform::FileStamp now_stamp = platform::StampOf(host);
    if (!now_stamp.exists && watched.settings.capture_dos &&
        ++missing_ticks % 4 == 0) {
      // Not there yet: folders made meanwhile may change its host path.
      converter::ResetDosPaths();
      converter::ResolvedPath again = converter::ResolveSettingPath(
          watched.settings.list_file, watched.settings.list_file_source);
      if (again.ok() && again.host != host) {
        watched.settings.capture_host = again.host;
        platform::FileWatchStart(watched.w, again.host);
        now_stamp = platform::StampOf(again.host);
        changed = changed || now_stamp.exists;
      }
    }
    if (!(now_stamp == watched.stamp)) changed = true;
    watched.stamp = now_stamp;
    const int64_t now = platform::NowMs();
    if (changed) NoteChange(watched.rule, now);
    // Who holds the capture open is only asked once it is due: the
    // answer means reading the process table.
    const bool due = watched.rule.pending &&
                     now - watched.rule.last_change_ms >= watched.rule.quiet_ms;
    if (Decide(watched.rule, now, watched.stamp.exists,
               due && platform::OpenForWriting(
                          watched.settings.capture_host)) != Verdict::kRun) {
      continue;
    }
    // The run converts what the settings name now: another capture file
    // is not run now but watched, and converted once it is ready itself;
    // with a settings error nothing is run until the next write.
    const Read read = read_again(true);
    if (read == Read::kOther) continue;
    NoteRun(watched.rule);
    if (read == Read::kError) continue;
    const std::string shown = watched.settings.capture_display;
    platform::ChildResult r = platform::RunChild(mailconv, args, DuringRun);
    if (!r.started) {
      say(shown + "  *** Error: MAILCONV cannot be started (" + mailconv + ").",
          true);
      continue;
    }
    // The run only reads the capture: a write meanwhile is someone
    // else's, seen on the next round against the stamp taken before it.
    // A run that failed may fail again the same way at the next write.
    say(RunText(shown, r.exit_code, r.output, help), r.exit_code != 0);
  }
  platform::FileWatchStop(watched.w);
  for (const std::string& l : lines.Finish()) Line(l);
  Line(platform::TimeOfDay() + "  watch ended");
  return 0;
}

}  // namespace watch
