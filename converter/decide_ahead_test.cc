#include "converter/decide_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "tests/test_seed.h"

namespace converter {
namespace {

// Items are numbers; deciding one squares it, now and then after a short
// sleep, so that helpers finish out of order.
struct Ring {
  explicit Ring(size_t slots) : items(slots), results(slots) {}
  std::vector<uint64_t> items;
  std::vector<uint64_t> results;
  std::vector<std::atomic<int>>* decided = nullptr;  // per item
  std::vector<unsigned> delays;                      // per item, in us
  // Items from slow_from to slow_to take a millisecond.
  uint64_t slow_from = 0;
  uint64_t slow_to = 0;

  static void Decide(void* context, size_t slot) {
    Ring& r = *static_cast<Ring*>(context);
    const uint64_t item = r.items[slot];
    if (item >= r.slow_from && item < r.slow_to) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!r.delays.empty() && r.delays[item % r.delays.size()] > 0) {
      std::this_thread::sleep_for(
          std::chrono::microseconds(r.delays[item % r.delays.size()]));
    }
    if (r.decided != nullptr) ++(*r.decided)[item];
    r.results[slot] = item * item;
  }
};

struct Shape {
  int helpers;
  bool taker_decides;
  size_t slots;
};

// Every item comes back decided, once, in the order given, whatever the
// helpers, and a slot is not given again while the taker holds its item;
// a second round on the same component starts afresh.
TEST(DecideAheadTest, HandsBackEveryItemInOrder) {
  std::mt19937 random(testing_support::TestSeed("decide delays"));
  const Shape shapes[] = {{0, false, 1}, {0, false, 4}, {1, false, 2},
                          {3, false, 4}, {3, true, 4},  {4, true, 48}};
  constexpr uint64_t kItems = 400;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(testing::Message()
                 << shape.helpers << " helpers, " << shape.slots
                 << " slots, taker decides " << shape.taker_decides);
    Ring ring(shape.slots);
    ring.delays.resize(37);
    for (unsigned& d : ring.delays) d = random() % 4 == 0 ? random() % 200 : 0;
    DecideAhead ahead(shape.slots);
    for (uint64_t round = 0; round < 2; ++round) {
      std::vector<std::atomic<int>> decided(kItems * 2);
      ring.decided = &decided;
      ahead.Start(shape.helpers, shape.taker_decides, &Ring::Decide, &ring,
                  shape.helpers + 2);
      // A first round of one lap of the ring, then a long one whose first
      // lap is slow to decide: there each slot still holds what the first
      // round left.
      const uint64_t base = round * kItems;
      const uint64_t items = round == 0 ? shape.slots : kItems;
      if (round == 1) {
        ring.slow_from = base;
        ring.slow_to = base + shape.slots;
      }
      std::thread giver([&] {
        for (uint64_t i = 0; i < items; ++i) {
          size_t slot = 0;
          ASSERT_TRUE(ahead.AwaitFree(&slot));
          ring.items[slot] = base + i;
          ahead.Post();
        }
        ahead.End();
      });
      std::vector<uint64_t> got;
      size_t slot = 0;
      while (ahead.Next(&slot)) {
        const uint64_t item = ring.items[slot];
        got.push_back(item);
        EXPECT_EQ(ring.results[slot], item * item) << "item " << item;
        if (got.size() % 50 == 0) {
          // The giver is free to run ahead meanwhile: it must not take
          // this slot.
          std::this_thread::sleep_for(std::chrono::microseconds(300));
          EXPECT_EQ(ring.items[slot], item);
        }
      }
      giver.join();
      EXPECT_FALSE(ahead.Next(&slot)) << "after the end, the end again";
      ahead.Stop();
      ASSERT_EQ(got.size(), items);
      for (uint64_t i = 0; i < items; ++i) {
        ASSERT_EQ(got[i], base + i);
        EXPECT_EQ(decided[base + i].load(), 1) << "item " << base + i;
      }
    }
  }
}

// The giver ends half-way (a read that failed): the taker gets what was
// given, then the end; with nothing given at all, the end at once.
TEST(DecideAheadTest, EndsWhereTheGiverStopped) {
  for (uint64_t given : {uint64_t{0}, uint64_t{1}, uint64_t{5}}) {
    Ring ring(8);
    DecideAhead ahead(8);
    ahead.Start(2, false, &Ring::Decide, &ring, 4);
    for (uint64_t i = 0; i < given; ++i) {
      size_t slot = 0;
      ASSERT_TRUE(ahead.AwaitFree(&slot));
      ring.items[slot] = i + 10;
      ahead.Post();
    }
    ahead.End();
    size_t slot = 0;
    for (uint64_t i = 0; i < given; ++i) {
      ASSERT_TRUE(ahead.Next(&slot));
      EXPECT_EQ(ring.results[slot], (i + 10) * (i + 10));
    }
    EXPECT_FALSE(ahead.Next(&slot)) << given << " given";
  }
}

// The taker stops early while the giver waits for a free slot and the
// helpers wait for work: the giver is told, and every thread ends.
TEST(DecideAheadTest, StopsEarlyWithTheGiverWaiting) {
  for (int helpers : {0, 2}) {
    Ring ring(2);
    DecideAhead ahead(2);
    ahead.Start(helpers, false, &Ring::Decide, &ring, helpers + 2);
    std::atomic<uint64_t> posted{0};
    std::atomic<bool> refused{false};
    std::thread giver([&] {
      for (uint64_t i = 0; i < 1000; ++i) {
        size_t slot = 0;
        if (!ahead.AwaitFree(&slot)) {
          refused = true;
          return;
        }
        ring.items[slot] = i;
        ahead.Post();
        ++posted;
      }
      ahead.End();
    });
    size_t slot = 0;
    for (uint64_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(ahead.Next(&slot));
      EXPECT_EQ(ring.items[slot], i);
    }
    // The ring is full behind the item held: the giver cannot go on.
    while (posted.load() < 4) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(posted.load(), 4u) << helpers << " helpers";
    ahead.RequestStop();
    giver.join();
    ahead.Join();
    EXPECT_TRUE(refused.load());
    EXPECT_FALSE(ahead.Next(&slot));
  }
}

// The rescan's shape: one thread gives and takes, with no helper; what it
// gives ahead fits the ring once it has released what it took.
TEST(DecideAheadTest, OneThreadGivesAndTakes) {
  constexpr size_t kSlots = 8;
  Ring ring(kSlots);
  DecideAhead ahead(kSlots);
  ahead.Start(0, true, &Ring::Decide, &ring, 1);
  uint64_t next_given = 0;
  auto give = [&](uint64_t n) {
    for (uint64_t k = 0; k < n; ++k) {
      size_t slot = 0;
      ASSERT_TRUE(ahead.AwaitFree(&slot));
      ring.items[slot] = next_given++;
      ahead.Post();
    }
  };
  give(4);
  uint64_t expected = 0;
  for (int block = 0; block < 10; ++block) {
    give(4);  // the next block, while this one is taken
    for (int k = 0; k < 4; ++k) {
      size_t slot = 0;
      ASSERT_TRUE(ahead.Next(&slot));
      EXPECT_EQ(ring.items[slot], expected);
      EXPECT_EQ(ring.results[slot], expected * expected);
      ++expected;
    }
    ahead.Release();
  }
  ahead.Stop();
}

// A taker with nothing to take does a helper's work: while the one helper
// holds an item, the taker decides the other items given, whichever of
// them it would take first.
TEST(DecideAheadTest, TakerDecidesLaterItemsWhileAHelperHoldsOne) {
  constexpr size_t kSlots = 4;
  struct Held {
    std::vector<uint64_t> items = std::vector<uint64_t>(kSlots);
    std::thread::id taker = std::this_thread::get_id();
    std::atomic<bool> release{false};
    std::atomic<int> by_taker{0};
    static void Decide(void* context, size_t) {
      Held& h = *static_cast<Held*>(context);
      if (std::this_thread::get_id() == h.taker) {
        ++h.by_taker;
        return;
      }
      while (!h.release.load()) std::this_thread::yield();
    }
  } held;
  DecideAhead ahead(kSlots);
  ahead.Start(1, true, &Held::Decide, &held, 2);
  for (uint64_t k = 0; k < 3; ++k) {
    size_t slot = 0;
    ASSERT_TRUE(ahead.AwaitFree(&slot));
    held.items[slot] = k;
    ahead.Post();
  }
  // Let the helper go once the taker decided two, or after a while (then
  // the taker waited for the helper instead).
  bool released_late = false;
  std::thread releaser([&] {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (held.by_taker.load() < 2 &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    released_late = held.by_taker.load() < 2;
    held.release.store(true);
  });
  ahead.End();
  for (uint64_t k = 0; k < 3; ++k) {
    size_t slot = 0;
    if (!ahead.Next(&slot)) {
      ADD_FAILURE() << "item " << k << " not taken";
      break;
    }
    EXPECT_EQ(held.items[slot], k);
  }
  releaser.join();
  ahead.Stop();
  EXPECT_FALSE(released_late);
  EXPECT_GE(held.by_taker.load(), 2);
}

}  // namespace
}  // namespace converter
