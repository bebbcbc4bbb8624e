// TPKDUMP: shows the TPK list files of a target directory as text.
//
//   TPKDUMP [<directory>]   the view of that directory; without one the
//                           current one, or when that holds no list files
//                           the ListDir of MAILCONV's default settings
//   TPKDUMP /?  or  /H      the usage (also --help and -h)
//   TPKDUMP --version       the program's name and version
//   TPKDUMP /E ...          the explanations of viewer/explain.h
//   TPKDUMP /J [/C<file>]   takes away a journal MAILCONV stops on
//                           (viewer/journal_view.h)
//   TPKDUMP /M [<MAILCONV.CFG>]
//                           the drive map and where the settings of that
//                           configuration file lead
//
// A word is an option only when it is one of these (/C<file> being every
// word that starts with /C); every other word is a name, an absolute path
// included. A name that would read as an option is written another way
// (./cfg.txt, /./cfg/lists).
//
// Exit code 0 when every file was read and is consistent, 1 for a wrong
// command line or a directory that does not exist, 2 when the view flags
// a problem ("***" lines).
#include <optional>
#include <string>
#include <vector>

#include "common/kit_version.h"
#include "converter/dos_paths.h"
#include "converter/settings.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "viewer/drive_view.h"
#include "viewer/explain.h"
#include "viewer/journal_view.h"
#include "viewer/tpk_dump.h"

namespace {

bool IsMapOption(const std::string& arg) {
  return arg == "/M" || arg == "/m";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // /M /C<file> names the settings as /M <file> does.
  const bool map_with_c = args.size() == 2 && IsMapOption(args[0]) &&
                          viewer::IsConfigOption(args[1]);
  if (viewer::WantsJournalDrop(args)) {
    platform::Exit(viewer::DropJournalMain(args));
  }
  if (!map_with_c && viewer::WantsExplanation(args)) {
    platform::Exit(viewer::ExplainMain(args));
  }
  std::string dir = ".";
  std::string source = "the directory argument";
  if (!args.empty() && args.size() <= 2 && IsMapOption(args[0])) {
    std::string config = "MAILCONV.CFG";
    if (args.size() == 2) config = map_with_c ? args[1].substr(2) : args[1];
    viewer::DriveView view = viewer::ShowDriveMap(config, platform::Out);
    platform::Exit(view.problems == 0 ? 0 : 2);
  }
  if (argc > 2) {
    platform::OutLine("*** Error: Only one directory can be shown.");
    platform::OutLine();
    platform::Out(viewer::UsageText());
    platform::Exit(1);
  }
  if (argc == 2) {
    std::string arg = argv[1];
    if (arg == "/?" || arg == "/H" || arg == "/h" || arg == "--help" ||
        arg == "-h") {
      platform::Out(viewer::UsageText());
      platform::Exit(0);
    }
    if (arg == "--version") {
      platform::OutLine(std::string("TPKDUMP ") + common::kKitVersion);
      platform::Exit(0);
    }
    dir = arg;
  } else if (!viewer::HoldsTpkFiles(dir)) {
    // No list files here: the lists MAILCONV's default settings name.
    if (std::optional<viewer::SettingsListDir> settings =
            viewer::DefaultListDir()) {
      std::string here = platform::FullPath(".");
      platform::EndWithSeparator(here);
      platform::OutLine("No TPK list files in " + here + ": showing ListDir " +
                        settings->list_dir + " of " + settings->config);
      dir = settings->list_dir;
      source = converter::ListDirSource();
    }
  }
  // As for the converter's target directory, a backslash counts as a
  // separator, and a DOS drive path goes through the drive map.
  converter::ResolvedPath mapped = converter::ResolveSettingPath(dir, source);
  if (!mapped.ok()) {
    platform::OutLine(mapped.error);
    platform::Exit(1);
  }
  if (!platform::IsDirectory(platform::FullPath(mapped.host))) {
    platform::OutLine("*** Error: Directory not found (" + dir + ").");
    platform::Exit(1);
  }
  viewer::DumpResult result =
      viewer::DumpTpkFiles(platform::FullPath(mapped.host), platform::Out);
  platform::Exit(result.problems == 0 ? 0 : 2);
}
