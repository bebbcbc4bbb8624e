// The system's part of process.cc: one file per system
// (process_posix.cc, process_windows.cc) defines these besides OwnPath
// and UsableProcessors.
#ifndef PLATFORM_PROCESS_SYSTEM_H_
#define PLATFORM_PROCESS_SYSTEM_H_

#include <ctime>
#include <string>

namespace platform {

// The local time of a moment (the thread-safe form of localtime).
std::tm LocalTime(std::time_t moment);

// An id of this boot of the machine, the same in every process until the
// machine starts again; empty where the system tells none.
std::string ReadBootId();

// Ends this process at once, as a kill by another would (no clean-up, no
// flush): the kill points of the tests.
[[noreturn]] void KillSelfNow();

}  // namespace platform

#endif  // PLATFORM_PROCESS_SYSTEM_H_
