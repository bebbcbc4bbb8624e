#include "installer/undo.h"

#include <string>

#include "common/helpers.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace installer {
namespace {

struct Restore {
  const char* backup;
  const char* file;
  const char* aside;  // where the current file waits while it is replaced
};

constexpr Restore kRestores[] = {
    {"MAILCONV.BAK", "MAILCONV.CFG", "MAILCONV.$$$"},
    {"PREPROC.BAK", "PREPROC.CFG", "PREPROC.$$$"},
    {"GETLIST.BAK", "GETLIST.PRE", "GETLIST.$$$"},
    {"CONFIG.BAK", "CONFIG.TPK", "CONFIG.$$$"},
    {"TPKDIR.BAK", "TPK.DIR", "TPKDIR.$$$"},
};

bool RestoreOne(const Restore& r) {
  const std::string backup = r.backup;
  const std::string file = r.file;
  const std::string aside = r.aside;
  if (!common::FileExists(file)) {
    if (platform::RenameFile(backup, file) != 0) {
      platform::OutLine("*** Error: Could not rename " + backup + " to " +
                        file + ".");
      return false;
    }
    platform::OutLine("Restored " + file + " from " + backup + ".");
    return true;
  }
  if (common::FileExists(aside)) {
    // Never touch a file we know nothing about: it may be all that is left
    // of an earlier restore.
    platform::OutLine("*** Error: Could not restore " + file + ": " + aside +
                      " is in the way.");
    return false;
  }
  if (platform::RenameFile(file, aside) != 0) {
    platform::OutLine("*** Error: Could not rename " + file + " to " + aside +
                      ".");
    return false;
  }
  if (platform::RenameFile(backup, file) != 0) {
    platform::OutLine("*** Error: Could not rename " + backup + " to " + file +
                      ".");
    if (platform::RenameFile(aside, file) != 0) {
      platform::OutLine("*** Error: " + file + " is left as " + aside + ".");
    }
    return false;
  }
  platform::OutLine("Restored " + file + " from " + backup + ".");
  // The file that was replaced becomes the backup, so nothing is lost and
  // a second MCV_UNDO brings it back.
  if (platform::RenameFile(aside, backup) != 0) {
    platform::OutLine("*** Warning: The replaced " + file + " is kept as " +
                      aside + ".");
  }
  return true;
}

}  // namespace

int RunUndo() {
  bool all_done = true;
  for (const Restore& r : kRestores) {
    if (!common::FileExists(r.backup)) {
      platform::OutLine(std::string("No backup of ") + r.file + " (" +
                        r.backup + " not found).");
      continue;
    }
    if (!RestoreOne(r)) all_done = false;
  }
  if (!all_done) {
    platform::OutLine("*** Error: Not every file could be restored.");
    return 1;
  }
  return 0;
}

}  // namespace installer
