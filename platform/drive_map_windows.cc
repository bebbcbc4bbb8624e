// The Windows part of drive_map.cc.
#include <cstdlib>

#include "platform/drive_map_system.h"

namespace platform {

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

bool DriveLettersNameHostDrives() {
  return true;
}

}  // namespace platform
