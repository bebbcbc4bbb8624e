#include "converter/threads.h"

#include <algorithm>
#include <cstdlib>

#include "platform/process.h"

namespace converter {
namespace {

// One per usable processor beyond two, from 1 to most; MAILCONV_THREADS
// when it is a number from 1 to 16.
int Threads(int most) {
  if (const char* v = std::getenv("MAILCONV_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && n >= 1) {
      return static_cast<int>(std::min(n, 16L));
    }
  }
  const int cpus = static_cast<int>(platform::UsableProcessors());
  return std::clamp(cpus - 2, 1, most);
}

}  // namespace

int WorkerThreads() {
  return Threads(4);
}

int ConversionWorkers() {
  return Threads(2);
}

}  // namespace converter
