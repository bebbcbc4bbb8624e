#include "converter/line_pipeline.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>

#include "converter/parser.h"
#include "platform/process.h"

namespace converter {
namespace {

// Lines per batch, and batches in the ring: a read buffer of ordinary
// list lines (about 450) makes several batches, shared out among the
// workers; the ring bounds what is held whatever the capture holds.
constexpr size_t kBatchLines = 64;
constexpr size_t kFirstBatchLines = 16;
constexpr size_t kSlots = 32;
// How often a waiting thread looks again before it sleeps: long enough to
// span the loop's work on a read buffer, so that threads rarely sleep in
// a conversion.
constexpr int kSpins = 20000;

inline void Pause() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

// The pipeline that runs, for the clean-up at exit.
std::atomic<LinePipeline*> running_pipeline{nullptr};

void StopRunningPipeline() {
  if (LinePipeline* p = running_pipeline.load()) p->Stop();
}

}  // namespace

struct LinePipeline::Batch {
  std::vector<PipedLine> lines{kBatchLines};
  size_t count = 0;
  // A line gathered across two reads, kept here: the reader's spill is
  // used again for the next one.
  std::string spilled;
  std::atomic<uint64_t> parsed{0};  // its sequence number + 1 once parsed
};

LinePipeline::LinePipeline() = default;
LinePipeline::~LinePipeline() { Stop(); }

int PipelineWorkers() {
  if (const char* v = std::getenv("MAILCONV_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && n >= 1) {
      return static_cast<int>(std::min(n, 16L));
    }
  }
  const unsigned cpus = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cpus > 2 ? cpus - 2 : 1u, 1u, 4u));
}

void LinePipeline::Ring(std::atomic<uint32_t>& bell, bool all) {
  bell.fetch_add(1, std::memory_order_acq_rel);
  if (all) {
    bell.notify_all();
  } else {
    bell.notify_one();
  }
}

template <class Ready>
void LinePipeline::WaitUntil(std::atomic<uint32_t>& bell, Ready ready) {
  for (int i = 0; i < kSpins; ++i) {
    if (ready()) return;
    Pause();
  }
  for (;;) {
    const uint32_t seen = bell.load(std::memory_order_acquire);
    if (ready()) return;
    bell.wait(seen, std::memory_order_acquire);
  }
}

void LinePipeline::Start(platform::TextIn& capture, int workers) {
  Stop();
  PrepareListFormat();
  capture_ = &capture;
  if (slots_.empty()) {
    for (size_t i = 0; i < kSlots; ++i) slots_.push_back(std::make_unique<Batch>());
  }
  for (auto& b : slots_) {
    b->count = 0;
    b->parsed.store(0);
  }
  fill_count_ = 0;
  fill_spilled_ = false;
  lines_since_read_ = 0;
  spill_.reserve(256);
  filling_ = 0;
  consumed_ = 0;
  current_ = nullptr;
  position_ = 0;
  handed_.store(0);
  claimed_.store(0);
  released_.store(0);
  ended_.store(false);
  stop_.store(false);
  capture.before_read = &LinePipeline::BeforeRead;
  capture.before_read_context = this;

  static bool registered = false;
  if (!registered) {
    registered = true;
    platform::AtExit(StopRunningPipeline);
  }
  running_pipeline.store(this);
  running_ = true;
  for (int i = 0; i < std::max(workers, 1); ++i) {
    workers_.emplace_back([this] { WorkerLoop(); });
  }
  reader_ = std::thread([this] { ReaderLoop(); });
}

void LinePipeline::Stop() {
  if (!running_) return;
  stop_.store(true);
  Ring(reader_bell_, true);
  Ring(worker_bell_, true);
  if (reader_.joinable()) reader_.join();
  for (auto& w : workers_) w.join();
  workers_.clear();
  capture_->before_read = nullptr;
  capture_->before_read_context = nullptr;
  running_ = false;
  LinePipeline* self = this;
  running_pipeline.compare_exchange_strong(self, nullptr);
}

// Hands the batch being filled to the workers (an empty one stays).
void LinePipeline::Hand() {
  if (fill_count_ == 0) return;
  slots_[filling_ % kSlots]->count = fill_count_;
  fill_count_ = 0;
  ++filling_;
  handed_.store(filling_, std::memory_order_release);
  Ring(worker_bell_, false);
}

bool LinePipeline::BeforeRead(void* context) {
  auto* self = static_cast<LinePipeline*>(context);
  self->Hand();
  // The loop is through every line handed over: the read may overwrite
  // the buffer they lie in, and it comes where the plain loop makes it.
  self->lines_since_read_ = 0;
  self->WaitUntil(self->reader_bell_, [self] {
    return self->stop_.load(std::memory_order_acquire) ||
           self->released_.load(std::memory_order_acquire) == self->filling_;
  });
  return !self->stop_.load(std::memory_order_acquire);
}

void LinePipeline::ReaderLoop() {
  platform::TextIn& capture = *capture_;
  while (!stop_.load(std::memory_order_acquire) &&
         !platform::TextAtEnd(capture) && capture.pending_error == 0) {
    std::string_view line;
    if (platform::ReadTextLineView(capture, &spill_, &line) != 0) break;
    if (capture.stopped) break;
    const bool spilled = !line.empty() && line.data() == spill_.data();
    if (spilled && fill_spilled_) Hand();
    if (fill_count_ == 0) {
      // A free slot: the loop is done with the batch it held.
      const uint64_t seq = filling_;
      WaitUntil(reader_bell_, [this, seq] {
        return stop_.load(std::memory_order_acquire) ||
               seq < released_.load(std::memory_order_acquire) + kSlots;
      });
      if (stop_.load(std::memory_order_acquire)) break;
      fill_spilled_ = false;
    }
    Batch& b = *slots_[filling_ % kSlots];
    if (spilled) {
      b.spilled.assign(line);
      fill_spilled_ = true;
      line = b.spilled;
    }
    b.lines[fill_count_++].text = line;
    // The first lines after a read go out in a small batch: the loop
    // waits for them.
    ++lines_since_read_;
    if (fill_count_ == kBatchLines ||
        lines_since_read_ == kFirstBatchLines) {
      Hand();
    }
  }
  Hand();
  ended_.store(true, std::memory_order_release);
  Ring(main_bell_, true);
}

void LinePipeline::WorkerLoop() {
  for (;;) {
    uint64_t seq = 0;
    WaitUntil(worker_bell_, [this, &seq] {
      if (stop_.load(std::memory_order_acquire)) return true;
      seq = claimed_.load(std::memory_order_acquire);
      return seq < handed_.load(std::memory_order_acquire);
    });
    if (stop_.load(std::memory_order_acquire)) return;
    if (!claimed_.compare_exchange_weak(seq, seq + 1,
                                        std::memory_order_acq_rel)) {
      continue;
    }
    Batch& b = *slots_[seq % kSlots];
    for (size_t i = 0; i < b.count; ++i) {
      PipedLine& l = b.lines[i];
      l.result = ParseListLineQuietly(l.text, l.header, &l.redo);
      if (!l.redo && l.result >= 0) l.plan = PlanFiling(l.header);
    }
    b.parsed.store(seq + 1, std::memory_order_release);
    Ring(main_bell_, true);
  }
}

const PipedLine* LinePipeline::Next() {
  if (current_ != nullptr) {
    if (++position_ < current_->count) return &current_->lines[position_];
    current_ = nullptr;
    ++consumed_;
    released_.store(consumed_, std::memory_order_release);
    Ring(reader_bell_, true);
  }
  Batch& b = *slots_[consumed_ % kSlots];
  const uint64_t want = consumed_ + 1;
  auto ready = [&] {
    return b.parsed.load(std::memory_order_acquire) == want ||
           (ended_.load(std::memory_order_acquire) &&
            handed_.load(std::memory_order_acquire) == consumed_);
  };
  WaitUntil(main_bell_, ready);
  if (b.parsed.load(std::memory_order_acquire) != want) return nullptr;
  current_ = &b;
  position_ = 0;
  return &b.lines[0];
}

}  // namespace converter
