#include "platform/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace platform {
namespace {

// MAILCONV_FAULT_SEED when set, else a fresh one; printed, so that a
// failure can be repeated.
unsigned Seed() {
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("MAILCONV_FAULT_SEED")) {
    seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  }
  std::printf("seed %u (MAILCONV_FAULT_SEED repeats it)\n", seed);
  return seed;
}

// Runs body on a thread of its own and waits for it at most `limit`. A
// lost wake-up leaves the thread asleep for ever: it is then left behind
// (with what it holds, shared with it), and the test fails instead of
// hanging.
bool FinishesWithin(std::chrono::seconds limit, std::function<void()> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread t([done, body = std::move(body)] {
    body();
    done->store(true);
  });
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done->load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!done->load()) {
    t.detach();
    return false;
  }
  t.join();
  return true;
}

constexpr auto kLimit = std::chrono::seconds(60);

// Two threads hand a turn to and fro on one word (odd: the second
// thread's turn, even: the first's), each round with its own spin (none:
// always asleep before the other's turn comes);
// a plain count that each changes on its turn shows that what one wrote
// before its Store is what the other sees.
struct PingPong {
  WaitWord turn;
  int64_t count = 0;  // changed only by the thread whose turn it is
  bool wrong = false;
};

void PlayPingPong(int rounds, std::vector<Spin> spins) {
  auto p = std::make_shared<PingPong>();
  ASSERT_TRUE(FinishesWithin(kLimit, [p, rounds, spins] {
    std::thread second([p, rounds, spins] {
      for (int r = 0; r < rounds; ++r) {
        const uint32_t seen = p->turn.WaitWhile(2 * r, spins[r]);
        if (seen != static_cast<uint32_t>(2 * r + 1) || p->count != 2 * r + 1) {
          p->wrong = true;
        }
        ++p->count;
        p->turn.Store(2 * r + 2, Wake::kOne);
      }
    });
    for (int r = 0; r < rounds; ++r) {
      ++p->count;
      p->turn.Store(2 * r + 1, Wake::kOne);
      const uint32_t seen = p->turn.WaitWhile(2 * r + 1, spins[rounds - 1 - r]);
      if (seen != static_cast<uint32_t>(2 * r + 2) || p->count != 2 * r + 2) {
        p->wrong = true;
      }
    }
    second.join();
  })) << "a wake-up was lost";
  EXPECT_FALSE(p->wrong);
  EXPECT_EQ(p->count, 2 * rounds);
}

TEST(WaitWordTest, PingPongOfManyRoundsLosesNoWakeUp) {
  std::mt19937 rng(Seed());
  constexpr int kRounds = 20000;
  // Always asleep; a few looks, so that the turn often comes just as a
  // thread goes to sleep; the spins of a run, on processors of their own
  // and on too few.
  for (int kind = 0; kind < 4; ++kind) {
    std::vector<Spin> spins(kRounds);
    for (Spin& s : spins) {
      s = kind == 0 ? kSleepAtOnce
          : kind == 1
              ? Spin{static_cast<int>(rng() % 64), static_cast<int>(rng() % 3)}
          : kind == 2 ? SpinBeforeSleep(2)
                      : SpinBeforeSleep(1000000);
    }
    SCOPED_TRACE(kind);
    PlayPingPong(kRounds, spins);
  }
}

// The same with the condition beside the word, which is a bell; the
// condition is stored and read with release and acquire only, as the
// converter's are (a ringer then needs its fence before it looks at the
// sleepers).
TEST(WaitWordTest, PingPongOnABellLosesNoWakeUp) {
  std::mt19937 rng(Seed());
  constexpr int kRounds = 20000;
  struct Shared {
    WaitWord bell;
    std::atomic<int> turn{0};
  };
  auto s = std::make_shared<Shared>();
  std::vector<Spin> spins(kRounds);
  for (Spin& n : spins) {
    if (rng() % 2 != 0) n.pauses = static_cast<int>(rng() % 64);
  }
  ASSERT_TRUE(FinishesWithin(kLimit, [s, spins] {
    std::thread second([s, spins] {
      for (int r = 0; r < kRounds; ++r) {
        s->bell.WaitUntil(spins[r], [&] {
          return s->turn.load(std::memory_order_acquire) == 2 * r + 1;
        });
        s->turn.store(2 * r + 2, std::memory_order_release);
        s->bell.Ring(Wake::kOne);
      }
    });
    for (int r = 0; r < kRounds; ++r) {
      s->turn.store(2 * r + 1, std::memory_order_release);
      s->bell.Ring(Wake::kOne);
      s->bell.WaitUntil(spins[kRounds - 1 - r], [&] {
        return s->turn.load(std::memory_order_acquire) == 2 * r + 2;
      });
    }
    second.join();
  })) << "a wake-up was lost";
  EXPECT_EQ(s->turn.load(), 2 * kRounds);
}

TEST(WaitWordTest, RingForAllWakesEverySleeper) {
  constexpr int kSleepers = 8;
  struct Shared {
    WaitWord bell;
    std::atomic<bool> go{false};
    std::atomic<int> started{0};
    std::atomic<int> woken{0};
  };
  auto s = std::make_shared<Shared>();
  ASSERT_TRUE(FinishesWithin(kLimit, [s] {
    std::vector<std::thread> sleepers;
    for (int i = 0; i < kSleepers; ++i) {
      sleepers.emplace_back([s] {
        s->started.fetch_add(1);
        s->bell.WaitUntil(kSleepAtOnce, [&] { return s->go.load(); });
        s->woken.fetch_add(1);
      });
    }
    while (s->started.load() < kSleepers) std::this_thread::yield();
    // Time to fall asleep: a sleeper that has not is woken all the same
    // (it sees the word changed), so this only makes the test sharper.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(s->woken.load(), 0);
    s->go.store(true);
    s->bell.Ring(Wake::kAll);
    for (std::thread& t : sleepers) t.join();
  })) << "a sleeper was not woken";
  EXPECT_EQ(s->woken.load(), kSleepers);
}

// One Ring for one waiter each, n times: every waiter takes a token and
// none is left asleep with tokens waiting.
TEST(WaitWordTest, EachRingForOneWakesAWaiterForItsToken) {
  constexpr int kWaiters = 6;
  constexpr int kTokensEach = 2000;
  struct Shared {
    WaitWord bell;
    std::atomic<int> tokens{0};
    std::atomic<int> taken{0};
  };
  auto s = std::make_shared<Shared>();
  ASSERT_TRUE(FinishesWithin(kLimit, [s] {
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
      waiters.emplace_back([s] {
        for (int k = 0; k < kTokensEach; ++k) {
          s->bell.WaitUntil(kSleepAtOnce, [&] {
            int n = s->tokens.load();
            while (n > 0) {
              if (s->tokens.compare_exchange_weak(n, n - 1)) return true;
            }
            return false;
          });
          s->taken.fetch_add(1);
        }
      });
    }
    for (int k = 0; k < kWaiters * kTokensEach; ++k) {
      s->tokens.fetch_add(1);
      s->bell.Ring(Wake::kOne);
    }
    for (std::thread& t : waiters) t.join();
  })) << "a waiter slept with a token left for it";
  EXPECT_EQ(s->taken.load(), kWaiters * kTokensEach);
  EXPECT_EQ(s->tokens.load(), 0);
}

// The wake comes after the waiter's last look at its condition and before
// it sleeps: made so by the condition itself, which has another thread
// post the wake and waits until it is posted before it says "not yet".
TEST(WaitWordTest, AWakePostedJustBeforeTheSleepIsNotMissed) {
  struct Shared {
    WaitWord bell;
    std::atomic<bool> ready{false};
    std::atomic<int> asked{0};   // the waiter asks the waker to post
    std::atomic<int> posted{0};  // the waker has posted
  };
  auto s = std::make_shared<Shared>();
  ASSERT_TRUE(FinishesWithin(kLimit, [s] {
    std::thread waker([s] {
      while (s->asked.load() == 0) std::this_thread::yield();
      s->ready.store(true);
      s->bell.Ring(Wake::kOne);
      s->posted.store(1);
    });
    s->bell.WaitUntil(kSleepAtOnce, [&] {
      if (s->ready.load()) return true;
      s->asked.store(1);
      while (s->posted.load() == 0) std::this_thread::yield();
      return false;  // as the waiter saw it before the post
    });
    waker.join();
  })) << "the waiter slept through a wake posted before its sleep";
  EXPECT_TRUE(s->ready.load());

  // And the word itself, changed between the waiter's look and its sleep.
  struct Word {
    WaitWord word{7};
    int looks = 0;
  };
  auto w = std::make_shared<Word>();
  ASSERT_TRUE(FinishesWithin(kLimit, [w] {
    w->word.WaitUntil(kSleepAtOnce, [&] {
      if (++w->looks == 1) {
        w->word.Store(8, Wake::kOne);
        return false;
      }
      return w->word.Load() == 8;
    });
  })) << "the waiter slept on a word that had changed";
  EXPECT_EQ(w->looks, 2);
}

// The processor's pause and the portable one, in loops that spin only.
TEST(WaitWordTest, BothPausesServeASpinningLoop) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable);
    std::atomic<int> turn{0};
    constexpr int kRounds = 1000;
    std::thread second([&] {
      for (int r = 0; r < kRounds; ++r) {
        while (turn.load() != 2 * r + 1) {
          portable ? CpuPausePortable() : CpuPause();
        }
        turn.store(2 * r + 2);
      }
    });
    for (int r = 0; r < kRounds; ++r) {
      turn.store(2 * r + 1);
      while (turn.load() != 2 * r + 2) {
        portable ? CpuPausePortable() : CpuPause();
      }
    }
    second.join();
    EXPECT_EQ(turn.load(), 2 * kRounds);
  }
}

TEST(WaitWordTest, PausesOnlyWhileEveryThreadHasAProcessor) {
  const int cpus = static_cast<int>(UsableProcessors());
  EXPECT_GT(SpinBeforeSleep(1).pauses, 0);
  EXPECT_GT(SpinBeforeSleep(cpus).pauses, 0);
  EXPECT_EQ(SpinBeforeSleep(cpus + 1).pauses, 0);
  EXPECT_GT(SpinBeforeSleep(cpus + 1).yields, 0);
}

}  // namespace
}  // namespace platform
