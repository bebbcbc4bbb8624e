// The system's part of drive_map.cc (drive_map_posix.cc,
// drive_map_windows.cc).
#ifndef PLATFORM_DRIVE_MAP_SYSTEM_H_
#define PLATFORM_DRIVE_MAP_SYSTEM_H_

#include <string>
#include <vector>

namespace platform {

// The user's home folder, where "~" of the drive map points.
std::string HomeFolder();

// The places of DOSBox configuration files on this system, for the home
// folder home (DosboxConfigPlaces, WindowsDosboxConfigPlaces).
std::vector<std::string> DosboxConfigPlacesHere(const std::string& home);

// Whether a drive letter can name a drive of this system itself (Windows)
// rather than only a drive of the DOS emulator (Linux).
bool DriveLettersNameHostDrives();

}  // namespace platform

#endif  // PLATFORM_DRIVE_MAP_SYSTEM_H_
