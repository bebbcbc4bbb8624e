// Sleeping on a word with Windows' WaitOnAddress: the system compares the
// word with the value seen as it queues the thread, so a change made
// before cannot be missed. (std::atomic::wait is not used: as built by
// mingw-w64 it loses wake-ups.)
#include <windows.h>
#undef YieldProcessor  // a macro of windows.h; wait.h has a function so named

#include "platform/wait.h"

namespace platform {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

void* Address(const std::atomic<uint32_t>* word) {
  return const_cast<void*>(static_cast<const volatile void*>(word));
}

}  // namespace

void SleepOn(const std::atomic<uint32_t>* word, uint32_t seen) {
  // A change of the word, a wake and a spurious return all come back: the
  // caller looks at the word again.
  ::WaitOnAddress(Address(word), &seen, sizeof(seen), INFINITE);
}

void WakeOn(const std::atomic<uint32_t>* word, bool all) {
  if (all) {
    ::WakeByAddressAll(Address(word));
  } else {
    ::WakeByAddressSingle(Address(word));
  }
}

}  // namespace platform
