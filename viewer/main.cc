// TPKDUMP: shows the TPK list files of a target directory as text.
//
//   TPKDUMP [<directory>]   the view of that directory (default: the
//                           current one)
//   TPKDUMP /?  or  /H      the usage (also --help and -h)
//   TPKDUMP --version       the program's name and version
//   TPKDUMP /E ...          the explanations of viewer/explain.h
//   TPKDUMP /J [/C<file>]   takes away a journal MAILCONV stops on
//                           (viewer/journal_view.h)
//   TPKDUMP /M [<MAILCONV.CFG>]
//                           the drive map and where the settings of that
//                           configuration file lead
//
// Exit code 0 when every file was read and is consistent, 1 for a wrong
// command line or a directory that does not exist, 2 when the view flags
// a problem ("***" lines).
#include <string>
#include <vector>

#include "common/kit_version.h"
#include "converter/dos_paths.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "viewer/drive_view.h"
#include "viewer/explain.h"
#include "viewer/journal_view.h"
#include "viewer/tpk_dump.h"

int main(int argc, char** argv) {
  if (std::vector<std::string> args(argv + 1, argv + argc);
      viewer::WantsExplanation(args)) {
    platform::Exit(viewer::ExplainMain(args));
  }
  if (std::vector<std::string> args(argv + 1, argv + argc);
      viewer::WantsJournalDrop(args)) {
    platform::Exit(viewer::DropJournalMain(args));
  }
  std::string dir = ".";
  if (argc >= 2 && argc <= 3 &&
      (std::string(argv[1]) == "/M" || std::string(argv[1]) == "/m")) {
    viewer::DriveView view = viewer::ShowDriveMap(
        argc == 3 ? argv[2] : "MAILCONV.CFG", platform::Out);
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
  }
  // As for the converter's target directory, a backslash counts as a
  // separator, and a DOS drive path goes through the drive map.
  converter::ResolvedPath mapped =
      converter::ResolveSettingPath(dir, "the directory argument");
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
