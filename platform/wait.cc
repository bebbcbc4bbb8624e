/*
 * Sizes a waiter's spin by the usable processors, and supplies its yield.
 */
#include "platform/wait.h"

#include <thread>

#include "platform/process.h"

namespace platform {

Spin SpinBeforeSleep(int busy) {
  // Equality still pauses: 4 busy on 4 processors get 20000, 5 get none.
  if (busy <= static_cast<int>(UsableProcessors())) return {20000, 4};
  return {0, 4};
}

void YieldProcessor() {
  std::this_thread::yield();
}

}  // namespace platform
