// One way for a thread to wait for another: a 32-bit word that waiting
// threads watch until it changes. A waiting thread looks at it again and
// again for a while (telling the processor that it spins) and then sleeps
// in the system until a change of the word wakes it.
//
// How a thread sleeps on the word and is woken is the system's:
// wait_posix.cc (Linux's futex); another system supplies its own file with
// SleepOn and WakeOn, on that system's own primitive. Nothing outside this
// file spins on the processor or sleeps on a word.
#ifndef PLATFORM_WAIT_H_
#define PLATFORM_WAIT_H_

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cstdint>

namespace platform {

// The pause of a spinning thread where the processor has none: a barrier
// to the compiler only (the word is read again on every look anyway).
inline void CpuPausePortable() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Tells the processor that this thread spins, so that it slows the loop
// down and leaves its core's resources to the other thread on the core.
inline void CpuPause() {
#if defined(__SSE2__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#else
  CpuPausePortable();
#endif
}

// How a waiting thread looks again before it sleeps: `pauses` times with
// the processor's pause between, then `yields` times giving its processor
// away to another thread.
struct Spin {
  int pauses = 0;
  int yields = 0;
};
inline constexpr Spin kSleepAtOnce{};

// The spin of a wait when `busy` threads may work at once: a long while
// when each has a processor of its own (a wait is usually over within
// microseconds); when they outnumber the usable processors, no pauses,
// leaving the processor to the threads that work, and a few yields (the
// thread waited for is often ready to run).
Spin SpinBeforeSleep(int busy);

void YieldProcessor();

enum class Wake { kOne, kAll };

// What the system supplies (wait_posix.cc): sleep while *word holds seen
// (the system looks at the word as it puts the thread to sleep; it may
// also return early), and wake one or all of the threads asleep on word.
void SleepOn(const std::atomic<uint32_t>* word, uint32_t seen);
void WakeOn(const std::atomic<uint32_t>* word, bool all);

// The word threads wait on. What a waiter may be waiting for is told with
// Store (the word itself) or Ring (a condition elsewhere), which wake the
// threads asleep on the word; with none asleep neither calls the system.
// Wake::kOne is for waiters of which any one can take what was told.
class WaitWord {
 public:
  constexpr explicit WaitWord(uint32_t value = 0) : word_(value) {}
  WaitWord(const WaitWord&) = delete;
  WaitWord& operator=(const WaitWord&) = delete;

  uint32_t Load() const { return word_.load(std::memory_order_acquire); }

  // Sets the word; what was written before is seen by the thread that
  // sees the new value.
  void Store(uint32_t value, Wake who) {
    word_.store(value, std::memory_order_seq_cst);
    WakeSleepers(who);
  }

  // Wakes the threads asleep in WaitUntil, whose condition lies
  // elsewhere: the word is only the bell's. A bell nobody sleeps on is
  // rung with a look at the count of sleepers alone (no write to share
  // between the threads that ring it).
  void Ring(Wake who) {
    OrderBeforeNextLook();
    if (sleepers_.load(std::memory_order_relaxed) != 0) {
      word_.fetch_add(1, std::memory_order_seq_cst);
      WakeOn(&word_, who == Wake::kAll);
    }
  }

  // Waits while the word holds value, spinning first; returns the value
  // it changed to.
  uint32_t WaitWhile(uint32_t value, Spin spin) {
    uint32_t v = value;
    if (Spun(spin, [&] { return (v = Load()) != value; })) return v;
    while (v == value) {
      Sleep(value);
      v = Load();
    }
    return v;
  }

  // Waits until ready() holds, with the word as its bell: whoever makes
  // ready() hold must Ring the word after. ready() is asked at every look
  // of the spin, then before every sleep.
  template <class Ready>
  void WaitUntil(Spin spin, Ready ready) {
    if (Spun(spin, ready)) return;
    for (;;) {
      // Counted among the sleepers before the last look at the condition,
      // while a ringer looks at the count after it made the condition
      // hold: either the ringer sees the sleeper (and changes the word
      // from the value seen before, so the sleep does not begin or ends)
      // or the sleeper sees the condition.
      const uint32_t seen = Load();
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      OrderBeforeNextLook();
      const bool done = ready();
      if (!done) SleepOn(&word_, seen);
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
      if (done) return;
    }
  }

 private:
  // The spin before the sleep: true once ready() holds.
  template <class Ready>
  static bool Spun(Spin spin, Ready&& ready) {
    for (int i = 0; i < spin.pauses; ++i) {
      if (ready()) return true;
      CpuPause();
    }
    for (int i = 0; i < spin.yields; ++i) {
      if (ready()) return true;
      YieldProcessor();
    }
    return false;
  }
  // The same for a word that is itself the condition (Store, WaitWhile).
  void Sleep(uint32_t seen) {
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    if (word_.load(std::memory_order_seq_cst) == seen) SleepOn(&word_, seen);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }
  // What this thread wrote before is seen by other threads before its
  // next look at shared memory (a full fence; ThreadSanitizer does not
  // follow fences, so there a read-modify-write of the count stands in).
  void OrderBeforeNextLook() {
#if defined(__SANITIZE_THREAD__)
    sleepers_.fetch_add(0, std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
  }
  void WakeSleepers(Wake who) {
    if (sleepers_.load(std::memory_order_seq_cst) != 0) {
      WakeOn(&word_, who == Wake::kAll);
    }
  }

  std::atomic<uint32_t> word_;
  std::atomic<uint32_t> sleepers_{0};
};

}  // namespace platform

#endif  // PLATFORM_WAIT_H_
