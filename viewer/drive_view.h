// TPKDUMP /M: the drive map in force and the host folder each path
// setting of a MAILCONV.CFG reaches, read as MAILCONV reads them, with the
// folders that are not there and what MAILCONV says about them; and the
// target directory of MAILCONV's default settings, for TPKDUMP without a
// directory argument.
#ifndef VIEWER_DRIVE_VIEW_H_
#define VIEWER_DRIVE_VIEW_H_

#include <optional>
#include <string>

#include "viewer/tpk_dump.h"

namespace viewer {

struct DriveView {
  std::string text;  // "\n" at every line end
  int problems = 0;  // "***" lines: a letter, a setting or a folder that
                     // cannot be used
};

// The view for the configuration file config_name (named as MAILCONV's /C
// names it: a DOS path is mapped, ".CFG" is added to a name without a
// dot). A configuration file that cannot be read ends the program as it
// ends MAILCONV (its message, exit code 1), after the map. With a writer,
// every line goes to it as it is made and the text stays empty.
//
// A folder that does not exist (the target directory, the capture file's
// folder) is a problem, shown with the message MAILCONV stops with until
// it is made; a capture file not written yet and a folder MSG_PRIV that
// MAILCONV makes itself are not.
DriveView ShowDriveMap(const std::string& config_name,
                       DumpWriter writer = nullptr);

// The settings file MAILCONV beside TPKDUMP reads without /C (its default
// configuration file, as TPKDUMP /E finds it) and the ListDir it names.
struct SettingsListDir {
  std::string config;    // the configuration file's host path
  std::string list_dir;  // ListDir as written
};

// None when that file does not exist or names no ListDir. A file that
// MAILCONV would refuse ends the program as it ends MAILCONV (its message,
// exit code 1).
std::optional<SettingsListDir> DefaultListDir();

}  // namespace viewer

#endif  // VIEWER_DRIVE_VIEW_H_
