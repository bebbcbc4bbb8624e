// The Windows part of drive_map.cc.
#include <cstdlib>

#include "platform/drive_map.h"
#include "platform/drive_map_system.h"

namespace platform {

// A variable set to nothing counts as missing, except HOMEPATH, which may be empty and then leaves
// the bare drive.
std::string HomeFolder() {
  if (const char* h = std::getenv("USERPROFILE"); h != nullptr && *h != '\0') {
    return h;
  }
  const char* drive = std::getenv("HOMEDRIVE");
  const char* path = std::getenv("HOMEPATH");
  if (drive != nullptr && path != nullptr && *drive != '\0') {
    return std::string(drive) + path;
  }
  return "C:\\";
}

std::vector<std::string> DosboxConfigPlacesHere(const std::string& home) {
  std::string local;
  if (const char* v = std::getenv("LOCALAPPDATA"); v != nullptr && *v) {
    local = v;
  } else {
    local = home + "\\AppData\\Local";
  }
  // Stopping at three characters keeps a root such as "C:\" whole, as "C:" alone means that
  // drive's current folder; "D:\Data\" becomes "D:\Data".
  while (local.size() > 3 && (local.back() == '\\' || local.back() == '/')) {
    local.pop_back();
  }
  return WindowsDosboxConfigPlaces(local);
}

bool DriveLettersNameHostDrives() {
  return true;
}

}  // namespace platform
