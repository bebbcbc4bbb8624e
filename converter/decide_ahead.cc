/*
 * Runs the ring on item numbers that count up from 0: posted_ counts the items given, claimed_
 * those picked up for deciding, released_ those the taker is through. An item's slot is its number
 * modulo slots_. Post raises the first count, a helper or TakeOwn claims the next number,
 * DecideItem marks its slot, and Next hands the slots out in number order. Giver, helpers and
 * taker each wait on a bell of their own.
 */
#include "converter/decide_ahead.h"

namespace converter {

DecideAhead::DecideAhead(size_t slots)
    : slots_(slots), done_(new std::atomic<uint64_t>[slots]) {
  for (size_t i = 0; i < slots_; ++i) done_[i].store(0);
}

DecideAhead::~DecideAhead() {
  Stop();
}

void DecideAhead::Start(int helpers, bool taker_decides, Decide decide,
                        void* context, int busy) {
  Stop();
  decide_ = decide;
  context_ = context;
  taker_decides_ = taker_decides || helpers <= 0;
  spin_ = platform::SpinBeforeSleep(busy);
  // Item numbers begin at 0 again, so marks left by the last round would pass for items decided in
  // this one.
  for (size_t i = 0; i < slots_; ++i) done_[i].store(0);
  taken_ = 0;
  holding_ = false;
  posted_.store(0);
  claimed_.store(0);
  released_.store(0);
  giver_waits_for_.store(0);
  ended_.store(false);
  stop_.store(false);
  for (int i = 0; i < helpers; ++i) {
    helpers_.emplace_back([this] { HelperLoop(); });
  }
}

void DecideAhead::RequestStop() {
  stop_.store(true, std::memory_order_seq_cst);
  free_bell_.Ring(platform::Wake::kAll);
  work_bell_.Ring(platform::Wake::kAll);
  done_bell_.Ring(platform::Wake::kAll);
}

void DecideAhead::Join() {
  for (std::thread& t : helpers_) t.join();
  helpers_.clear();
}

void DecideAhead::Stop() {
  RequestStop();
  Join();
}

bool DecideAhead::AwaitFree(size_t* slot) {
  const uint64_t next = posted_.load(std::memory_order_relaxed);
  // With 4 slots, item 6 goes into slot 2, which item 2 holds until the taker is through 3 items.
  if (next >= slots_ && !AwaitTaken(next - slots_ + 1)) return false;
  if (stopping()) return false;
  *slot = next % slots_;
  return true;
}

void DecideAhead::Post() {
  // Release order publishes what the giver put into the slot to the thread that claims the item.
  posted_.fetch_add(1, std::memory_order_release);
  work_bell_.Ring(platform::Wake::kOne);
  // The taker may wait for an item only it decides.
  if (taker_decides_) done_bell_.Ring(platform::Wake::kAll);
}

void DecideAhead::End() {
  ended_.store(true, std::memory_order_release);
  done_bell_.Ring(platform::Wake::kAll);
}

bool DecideAhead::AwaitTaken(uint64_t items) {
  giver_waits_for_.store(items, std::memory_order_seq_cst);
  free_bell_.WaitUntil(spin_, [this, items] {
    return stopping() || released_.load(std::memory_order_acquire) >= items;
  });
  return !stopping();
}

void DecideAhead::DecideItem(uint64_t seq) {
  const size_t slot = seq % slots_;
  decide_(context_, slot);
  // The mark is the item number plus one: with 4 slots, item 5 leaves 6 in slot 1, where item 1
  // had left 2, so Next does not take the old result for the new.
  done_[slot].store(seq + 1, std::memory_order_release);
}

// While the item it waits for is not decided yet, the taker decides the
// next one that no helper has taken (its own, or one after it that it
// would otherwise wait for next): a taker with nothing to file works as a
// helper does. False when every item given is taken.
bool DecideAhead::TakeOwn() {
  uint64_t c = claimed_.load(std::memory_order_acquire);
  if (c >= posted_.load(std::memory_order_acquire)) return false;
  // Lost to a helper, which rings done_bell_ once it has decided the item.
  if (!claimed_.compare_exchange_strong(c, c + 1, std::memory_order_acq_rel)) {
    return false;
  }
  DecideItem(c);
  return true;
}

void DecideAhead::HelperLoop() {
  for (;;) {
    uint64_t seq = 0;
    work_bell_.WaitUntil(spin_, [this, &seq] {
      if (stopping()) return true;
      seq = claimed_.load(std::memory_order_acquire);
      return seq < posted_.load(std::memory_order_acquire);
    });
    if (stopping()) return;
    if (!claimed_.compare_exchange_weak(seq, seq + 1,
                                        std::memory_order_acq_rel)) {
      continue;
    }
    DecideItem(seq);
    done_bell_.Ring(platform::Wake::kAll);
  }
}

void DecideAhead::Release() {
  // An explicit Release followed by Next counts the item once.
  if (!holding_) return;
  holding_ = false;
  ++taken_;
  released_.store(taken_, std::memory_order_seq_cst);
  if (taken_ >= giver_waits_for_.load(std::memory_order_seq_cst)) {
    free_bell_.Ring(platform::Wake::kAll);
  }
}

bool DecideAhead::Next(size_t* slot) {
  Release();
  const uint64_t seq = taken_;
  const size_t at = seq % slots_;
  auto ready = [&] {
    if (done_[at].load(std::memory_order_acquire) == seq + 1) return true;
    if (taker_decides_ && TakeOwn()) {
      return done_[at].load(std::memory_order_acquire) == seq + 1;
    }
    // ended_ is read before posted_: End follows the last Post, so the count seen then is final.
    return stopping() || (ended_.load(std::memory_order_acquire) &&
                          posted_.load(std::memory_order_acquire) == seq);
  };
  done_bell_.WaitUntil(spin_, ready);
  if (stopping() || done_[at].load(std::memory_order_acquire) != seq + 1)
    return false;
  holding_ = true;
  *slot = at;
  return true;
}

}  // namespace converter
