// How a full-screen backend that cannot start says so, the same on every
// system: one line "*** Error: ..." on standard error and exit code 1.
#ifndef PLATFORM_SCREEN_START_FAIL_H_
#define PLATFORM_SCREEN_START_FAIL_H_

#include <cstdio>

#include "platform/process.h"
#include "platform/screen_console.h"

namespace platform::screen_start {

[[noreturn]] inline void Fail(const char* message) {
  std::fprintf(stderr, "*** Error: %s\n", message);
  std::fflush(stderr);
  Exit(1);
}

inline bool TooSmall(int cols, int rows) {
  return cols < kScreenColumns || rows < kScreenRows;
}

[[noreturn]] inline void FailTooSmall(int cols, int rows) {
  char message[160];
  std::snprintf(message, sizeof message,
                "the terminal is %d x %d; the full-screen console needs at "
                "least %d x %d",
                cols, rows, kScreenColumns, kScreenRows);
  Fail(message);
}

}  // namespace platform::screen_start

#endif  // PLATFORM_SCREEN_START_FAIL_H_
