// Deciding ahead, in order: a giver puts items into a ring of slots, helper
// threads decide them (each item by one thread, in any order), and a taker
// gets them back decided strictly in the order they were given. The
// conversion's line pipeline (a reader gives batches of lines, workers parse
// and decide them, the conversion loop files them) and the rescan (the
// rescan gives chunks of headers read ahead and files them) both decide
// ahead through it.
//
// The component owns no item: the caller keeps an array of `slots` items
// and the component says which slot an item goes into and when. A slot is
// given again only once the taker is through the item it held. The decide
// function must do only what depends on the item alone: it writes nothing
// of the run and never ends the program.
//
// Threads: one giver, one taker (they may be the same thread, when the ring
// holds what the giver gives ahead), and the helpers. With no helpers, or
// when asked (taker_decides), the taker, while the item it waits for is not
// decided, decides the next item given that no helper has taken yet (its
// own or a later one), so that a run on one thread needs no other and a
// taker with little else to do adds to the helpers rather than waits.
#ifndef CONVERTER_DECIDE_AHEAD_H_
#define CONVERTER_DECIDE_AHEAD_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/wait.h"

namespace converter {

class DecideAhead {
 public:
  // Decides the item in slot `slot`.
  using Decide = void (*)(void* context, size_t slot);

  explicit DecideAhead(size_t slots);
  DecideAhead(const DecideAhead&) = delete;
  DecideAhead& operator=(const DecideAhead&) = delete;
  ~DecideAhead();

  // Starts a round of items (counted from 0) with `helpers` threads;
  // `busy` is the number of threads that may work at once, for how long a
  // wait spins before it sleeps. A round still running is stopped first.
  void Start(int helpers, bool taker_decides, Decide decide, void* context,
             int busy);
  // Stops the round: a giver or taker waiting returns false; then waits
  // for the helpers. RequestStop alone does not wait (for a giver on a
  // thread of the caller's, to be joined before Join).
  void Stop();
  void RequestStop();
  void Join();
  bool stopping() const { return stop_.load(std::memory_order_acquire); }

  size_t slots() const { return slots_; }

  // The giver's side. AwaitFree waits until the slot of the next item is
  // free and gives it; false when stopped. Post hands the item there over
  // to be decided; End tells that no more come.
  bool AwaitFree(size_t* slot);
  void Post();
  void End();
  // Items posted so far.
  uint64_t posted() const { return posted_.load(std::memory_order_relaxed); }
  // Waits until the taker is through `items` items; false when stopped.
  bool AwaitTaken(uint64_t items);

  // The taker's side. Next tells that the taker is through the item it had
  // (if any) and gives the slot of the next one, decided; false once every
  // item given before End has been taken (or when stopped). Release tells
  // that the taker is through the item it has, before it asks for the next.
  bool Next(size_t* slot);
  void Release();

 private:
  void HelperLoop();
  bool TakeOwn();
  void DecideItem(uint64_t seq);

  const size_t slots_;
  Decide decide_ = nullptr;
  void* context_ = nullptr;
  bool taker_decides_ = false;
  platform::Spin spin_;
  std::vector<std::thread> helpers_;
  std::unique_ptr<std::atomic<uint64_t>[]> done_;  // per slot: its item + 1

  // The taker's own.
  uint64_t taken_ = 0;    // items the taker is through
  bool holding_ = false;  // the taker has item taken_

  alignas(64) std::atomic<uint64_t> posted_{0};
  alignas(64) std::atomic<uint64_t> claimed_{0};
  alignas(64) std::atomic<uint64_t> released_{0};
  std::atomic<uint64_t> giver_waits_for_{0};
  std::atomic<bool> ended_{false};
  std::atomic<bool> stop_{false};
  alignas(64) platform::WaitWord free_bell_;  // the giver waits on it
  alignas(64) platform::WaitWord work_bell_;  // the helpers
  alignas(64) platform::WaitWord done_bell_;  // the taker
};

}  // namespace converter

#endif  // CONVERTER_DECIDE_AHEAD_H_
