/*
 * Handles TPKDUMP /J from the option test to the exit code. DropJournalMain sorts the arguments,
 * takes the list directory from the settings, and holds the run lock while it looks at each place
 * a journal can be. A whole journal is reported and kept, while a damaged or conflicting one is
 * explained first and then removed. The settings must be loaded before the places are asked for,
 * because one of them depends on ListDir.
 */
#include "viewer/journal_view.h"

#include <cerrno>

#include "cfgtool/cfgtool.h"
#include "common/helpers.h"
#include "converter/capture_state.h"
#include "converter/dos_paths.h"
#include "converter/journal.h"
#include "converter/settings.h"
#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/io_error.h"
#include "platform/process.h"

namespace viewer {
namespace {

// Matches the whole word in either case, so /j counts as /J but /JX does not.
bool IsLetter(const std::string& arg, char letter) {
  return arg.size() == 2 && arg[0] == '/' &&
         common::UpperCaseAscii(arg.substr(1)) == std::string(1, letter);
}

// Needs at least one character after /C: "/cmy.cfg" passes and names my.cfg, while a bare "/C"
// ends up as an unknown option.
bool IsConfig(const std::string& arg) {
  return arg.size() > 2 && arg[0] == '/' &&
         common::UpperCaseAscii(arg.substr(1, 1)) == "C";
}

}  // namespace

// One /J anywhere among the words is enough; the other words are checked later, in
// DropJournalMain.
bool WantsJournalDrop(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (IsLetter(arg, 'J')) return true;
  }
  return false;
}

std::string JournalUsageText() {
  return "\n"
         "Usage: TPKDUMP /J [/C<filename>]\n"
         "\n"
         "/J           - Take away a journal of an interrupted MAILCONV run\n"
         "               that MAILCONV stops on (damaged, or its undoing\n"
         "               would undo a later write of the terminal program).\n"
         "               An intact journal is left for MAILCONV to roll "
         "back.\n";
}

int DropJournalMain(const std::vector<std::string>& args) {
  std::vector<std::string> settings_args;
  for (const std::string& arg : args) {
    if (IsLetter(arg, 'J')) continue;
    if (IsConfig(arg)) {
      settings_args.push_back(arg);
      continue;
    }
    platform::OutLine("*** Error: Unknown option (" + arg + ").");
    platform::Out(JournalUsageText());
    return 1;
  }
  // The journal's places as MAILCONV beside TPKDUMP finds them.
  const platform::PathParts own = platform::SplitPath(platform::OwnPath());
  // Must come before ProgramPath() is used below, so that the default .CFG is looked for under
  // MAILCONV's name and not TPKDUMP's.
  converter::SetProgramPath(own.dir + "MAILCONV");
  std::string dir;
  const std::string config =
      settings_args.empty()
          ? converter::FileBesideProgram(converter::ProgramPath(), ".CFG")
          : settings_args.back().substr(2);
  // A file named with /C is loaded without a test that it exists. A missing default file is no
  // error: dir then stays empty, as it does when ListDir is empty or does not resolve.
  if (!settings_args.empty() || platform::Exists(config)) {
    cfgtool::CfgInit();
    converter::SetDefaults();
    converter::LoadSettings(settings_args);
    if (!converter::ListDir.empty()) {
      const converter::ResolvedPath target = converter::ResolveSettingPath(
          converter::ListDir.str(), converter::ListDirSource());
      if (target.ok()) dir = converter::NamesOfTargetDir(target).host;
    }
  }
  // Not while a run goes on: its journal is live.
  platform::RunLock lock;
  if (platform::TryRunLock(lock, converter::LockFileName()) == EWOULDBLOCK) {
    platform::OutLine("*** Error: MAILCONV is running (" +
                      converter::LockFileName() +
                      " is locked); try again when it has ended.");
    return 1;
  }
  // Once set to 1 it stays so, but a failure at one place does not keep the later places from
  // being handled.
  int code = 0;
  bool any = false;
  for (const std::string& place : converter::JournalPlaces(dir)) {
    converter::JournalReport report;
    if (!converter::InspectJournal(place, &report)) continue;
    any = true;
    // Both conditions are needed: an undamaged journal with a conflict text still goes on to
    // removal.
    if (!report.damaged && report.conflict.empty()) {
      platform::OutLine("The journal " + place +
                        " is whole: the next MAILCONV run rolls the "
                        "interrupted run back. Nothing was removed.");
      continue;
    }
    if (report.damaged) {
      platform::OutLine("The journal " + place + " is damaged (" +
                        report.problem + ").");
    } else {
      platform::OutLine("The journal " + place + ": " + report.conflict + ".");
    }
    platform::OutLine(
        "Without it, what the interrupted run wrote stays as it is: its "
        "headers,");
    platform::OutLine(
        "marks and stubs cannot be checked, and the next MAILCONV run may "
        "file");
    platform::OutLine(
        "the same messages again, so that they stand in the lists twice");
    platform::OutLine("(TPKDUMP /E shows them).");
    int64_t size = 0;
    if (platform::FileByteSize(place, &size) != 0) {
      platform::OutLine("*** Error: " + place +
                        " is not a file; remove it by hand.");
      code = 1;
      continue;
    }
    // A nonzero result is the error number shown in the message.
    if (int e = converter::RemoveJournal(place)) {
      platform::OutLine("*** Error: could not remove " + place + " (" +
                        platform::IoErrorText(e) + ").");
      code = 1;
      continue;
    }
    platform::OutLine("Removed " + place + ".");
  }
  if (!any) platform::OutLine("No journal of an interrupted MAILCONV run.");
  platform::ReleaseRunLock(lock);
  return code;
}

}  // namespace viewer
