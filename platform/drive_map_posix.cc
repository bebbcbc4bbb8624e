// The POSIX part of drive_map.cc.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/drive_map.h"
#include "platform/drive_map_system.h"

namespace platform {

// HOME wins when it is set and not empty; otherwise the password entry of the real user ID gives
// the folder, and "/" is the last resort.
std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
    return h;
  }
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    return pw->pw_dir;
  }
  return "/";
}

std::vector<std::string> DosboxConfigPlacesHere(const std::string& home) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative XDG_CONFIG_HOME is passed over, so home "/h" gives "/h/.config".
  const std::string config_home =
      xdg != nullptr && *xdg == '/' ? std::string(xdg) : home + "/.config";
  return DosboxConfigPlaces(home, config_home);
}

bool DriveLettersNameHostDrives() {
  return false;
}

}  // namespace platform
