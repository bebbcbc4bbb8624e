// TPKDUMP: shows the TPK list files of a target directory as text.
//
//   TPKDUMP [<directory>]   the view of that directory (default: the
//                           current one)
//   TPKDUMP /?  or  /H      the usage (also --help and -h)
//   TPKDUMP --version       the program's name and version
//   TPKDUMP /E ...          the explanations of viewer/explain.h
//
// Exit code 0 when every file was read and is consistent, 1 for a wrong
// command line or a directory that does not exist, 2 when the view flags
// a problem ("***" lines).
#include <string>
#include <vector>

#include "common/kit_version.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "viewer/explain.h"
#include "viewer/tpk_dump.h"

int main(int argc, char** argv) {
  if (std::vector<std::string> args(argv + 1, argv + argc);
      viewer::WantsExplanation(args)) {
    platform::Exit(viewer::ExplainMain(args));
  }
  std::string dir = ".";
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
  // separator, so that a directory can be given the DOS way.
  if (!platform::IsDirectory(platform::FullPath(dir))) {
    platform::OutLine("*** Error: Directory not found (" + dir + ").");
    platform::Exit(1);
  }
  viewer::DumpResult result =
      viewer::DumpTpkFiles(platform::FullPath(dir), platform::Out);
  platform::Exit(result.problems == 0 ? 0 : 2);
}
