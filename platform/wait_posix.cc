// Sleeping on a word with Linux's futex: the kernel compares the word with
// the value seen as it queues the thread, so a change made before cannot
// be missed. (std::atomic::wait is not used: it spins and yields on its
// own before it sleeps, and the wait's policy is WaitWord's.)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "platform/wait.h"

#if !defined(__linux__)
#error "wait_posix.cc sleeps with Linux's futex; this system needs its own"
#endif

namespace platform {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

uint32_t* Address(const std::atomic<uint32_t>* word) {
  return const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(word));
}

}  // namespace

void SleepOn(const std::atomic<uint32_t>* word, uint32_t seen) {
  // EAGAIN (the word changed), EINTR (a signal) and a wake all return:
  // the caller looks at the word again.
  ::syscall(SYS_futex, Address(word), FUTEX_WAIT_PRIVATE, seen, nullptr,
            nullptr, 0);
}

void WakeOn(const std::atomic<uint32_t>* word, bool all) {
  ::syscall(SYS_futex, Address(word), FUTEX_WAKE_PRIVATE, all ? INT_MAX : 1,
            nullptr, nullptr, 0);
}

}  // namespace platform
