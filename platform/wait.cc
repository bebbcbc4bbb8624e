#include "platform/wait.h"

#include "platform/process.h"

namespace platform {

int SpinsBeforeSleep(int busy) {
  constexpr int kSpins = 20000;
  return busy <= static_cast<int>(UsableProcessors()) ? kSpins : 0;
}

}  // namespace platform
