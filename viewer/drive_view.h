// TPKDUMP /M: the drive map in force and the host folder each path
// setting of a MAILCONV.CFG reaches, read as MAILCONV reads them.
#ifndef VIEWER_DRIVE_VIEW_H_
#define VIEWER_DRIVE_VIEW_H_

#include <string>

#include "viewer/tpk_dump.h"

namespace viewer {

struct DriveView {
  std::string text;  // "\n" at every line end
  int problems = 0;  // "***" lines: a letter or a setting that cannot be used
};

// The view for the configuration file config_name (named as MAILCONV's /C
// names it: a DOS path is mapped, ".CFG" is added to a name without a
// dot). A configuration file that cannot be read ends the program as it
// ends MAILCONV (its message, exit code 1), after the map. With a writer,
// every line goes to it as it is made and the text stays empty.
DriveView ShowDriveMap(const std::string& config_name,
                       DumpWriter writer = nullptr);

}  // namespace viewer

#endif  // VIEWER_DRIVE_VIEW_H_
