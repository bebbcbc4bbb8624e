#include "converter/line_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "converter/parser.h"
#include "converter/threads.h"
#include "platform/io_error.h"
#include "platform/process.h"

namespace converter {
namespace {

// Lines per batch, and batches in the ring: a read buffer of ordinary
// list lines (about 450) makes several batches, shared out among the
// workers; the ring bounds what is held whatever the capture holds.
constexpr size_t kBatchLines = 64;
constexpr size_t kFirstBatchLines = 16;
constexpr size_t kSlots = 48;
// Read buffers the reader takes in turn (the capture's own and more of its
// size): the lines of a buffer stay where they are until the loop is done
// with them, while the reader reads ahead into the next ones.
constexpr size_t kReadBuffers = 8;

// The pipeline that runs, for the clean-up at exit.
std::atomic<LinePipeline*> running_pipeline{nullptr};

void StopRunningPipeline() {
  if (LinePipeline* p = running_pipeline.load()) p->Stop();
}

// SetLockstepReaderForTesting.
bool lockstep_asked = false;

}  // namespace

void SetLockstepReaderForTesting(bool on) {
  lockstep_asked = on;
}

struct LinePipeline::Batch {
  // The reader's part, packed: the lines as they stand in a read buffer.
  std::string_view texts[kBatchLines];
  std::vector<PipedLine> lines{kBatchLines};
  size_t count = 0;
  // A line gathered across two reads, kept here: the reader's spill is
  // used again for the next one.
  std::string spilled;
  // Set with the parse: every line a message line filed plainly
  // (FiledPlainly), each new mail after the one before it (IsNewMail);
  // then their headers encoded.
  bool plain = false;
  int32_t first = 0;
  int32_t last = 0;
  int32_t last_filed = 0;
  uint8_t encoded[kBatchLines * kHeaderSize];
};

LinePipeline::LinePipeline() : ahead_(kSlots) {}
LinePipeline::~LinePipeline() { Stop(); }

void LinePipeline::Start(platform::TextIn& capture, int workers) {
  Stop();
  PrepareListFormat();
  capture_ = &capture;
  if (slots_.empty()) {
    for (size_t i = 0; i < kSlots; ++i) slots_.push_back(std::make_unique<Batch>());
  }
  for (auto& b : slots_) b->count = 0;
  fill_count_ = 0;
  fill_spilled_ = false;
  lines_since_read_ = 0;
  spill_.reserve(256);
  current_ = nullptr;
  next_ = 0;
  capture.before_read = &LinePipeline::BeforeRead;
  capture.before_read_context = this;
  // The capture's own buffer first, then buffers of the same size.
  buffers_.resize(kReadBuffers);
  buffers_[0] = capture.buffer;
  own_buffers_.resize(kReadBuffers - 1);
  for (size_t i = 1; i < kReadBuffers; ++i) {
    own_buffers_[i - 1].resize(capture.buffer.size());
    buffers_[i] = std::span<char>(own_buffers_[i - 1]);
  }
  buffer_batches_.assign(kReadBuffers, 0);
  buffer_ = 0;
  // A test build that holds a read asks the reader to wait before every
  // read until the loop is through every line before it, so that a held
  // run is where a loop reading a line at a time would be.
  lockstep_ = lockstep_asked;

  static bool registered = false;
  if (!registered) {
    registered = true;
    platform::AtExit(StopRunningPipeline);
  }
  running_pipeline.store(this);
  running_ = true;
  // The workers, the reader, the loop and the lists' writer. The loop
  // parses and decides batches too while the one it waits for is not
  // ready, so that it adds to the workers rather than waits for them.
  const int helpers = std::max(workers, 1);
  ahead_.Start(helpers, true, &LinePipeline::ParseBatch, this, helpers + 3);
  reader_ = std::thread([this] { ReaderLoop(); });
}

void LinePipeline::Stop() {
  if (!running_) return;
  ahead_.RequestStop();
  if (reader_.joinable()) reader_.join();
  ahead_.Join();
  capture_->before_read = nullptr;
  capture_->before_read_context = nullptr;
  // The capture gets its own buffer back, with what is still unread.
  platform::TextIn& capture = *capture_;
  if (capture.buffer.data() != buffers_[0].data()) {
    const size_t rest = capture.end - capture.start;
    std::memmove(buffers_[0].data(), capture.buffer.data() + capture.start,
                 rest);
    capture.buffer = buffers_[0];
    capture.start = 0;
    capture.end = rest;
  }
  running_ = false;
  LinePipeline* self = this;
  running_pipeline.compare_exchange_strong(self, nullptr);
}

// A free slot for the next batch (the loop is done with the batch it
// held); false when the pipeline stops.
bool LinePipeline::TakeSlot() {
  if (!ahead_.AwaitFree(&filling_)) return false;
  fill_spilled_ = false;
  return true;
}

// Hands the batch being filled to the workers (an empty one stays).
void LinePipeline::Hand() {
  if (fill_count_ == 0) return;
  slots_[filling_]->count = fill_count_;
  fill_count_ = 0;
  ahead_.Post();
}

bool LinePipeline::BeforeRead(void* context) {
  auto* self = static_cast<LinePipeline*>(context);
  self->Hand();
  self->lines_since_read_ = 0;
  // The lines handed over so far lie in the current buffer (or before):
  // it is free again once the loop is through the batches handed so far.
  const uint64_t handed = self->ahead_.posted();
  self->buffer_batches_[self->buffer_] = handed;
  const size_t next = (self->buffer_ + 1) % kReadBuffers;
  const uint64_t free_at =
      self->lockstep_ ? handed : self->buffer_batches_[next];
  if (!self->ahead_.AwaitTaken(free_at)) return false;
  self->buffer_ = next;
  self->capture_->buffer = self->buffers_[next];
  return true;
}

void LinePipeline::ReaderLoop() {
  platform::TextIn& capture = *capture_;
  while (!ahead_.stopping() && !platform::TextAtEnd(capture) &&
         capture.pending_error == 0) {
    if (fill_count_ == 0 && !TakeSlot()) break;
    {
      // As many of the buffer's whole lines as the batch takes, at once.
      Batch& b = *slots_[filling_];
      size_t room = kBatchLines - fill_count_;
      if (lines_since_read_ < kFirstBatchLines) {
        room = std::min(room, kFirstBatchLines - lines_since_read_);
      }
      const size_t got =
          platform::ReadTextLineViews(capture, b.texts + fill_count_, room);
      if (got > 0) {
        fill_count_ += got;
        lines_since_read_ += got;
        if (fill_count_ == kBatchLines ||
            lines_since_read_ == kFirstBatchLines) {
          Hand();
        }
        continue;
      }
    }
    // The next line the long way: a read, or a line across two reads.
    std::string_view line;
    if (platform::ReadTextLineView(capture, &spill_, &line) != 0) break;
    if (capture.stopped) break;
    const bool spilled = !line.empty() && line.data() == spill_.data();
    if (spilled && fill_spilled_) Hand();
    if (fill_count_ == 0 && !TakeSlot()) break;
    Batch& b = *slots_[filling_];
    if (spilled) {
      b.spilled.assign(line);
      fill_spilled_ = true;
      line = b.spilled;
    }
    b.texts[fill_count_++] = line;
    // The first lines after a read go out in a small batch: the loop
    // waits for them.
    ++lines_since_read_;
    if (fill_count_ == kBatchLines ||
        lines_since_read_ == kFirstBatchLines) {
      Hand();
    }
  }
  Hand();
  ahead_.End();
}

// A worker's part: parses and decides a batch's lines. Plain while every
// line is a message line, new mail after the one before it, that goes
// unchanged into the BBS list.
void LinePipeline::ParseBatch(void* context, size_t slot) {
  Batch& b = *static_cast<LinePipeline*>(context)->slots_[slot];
  bool plain = b.count > 0;
  for (size_t i = 0; i < b.count; ++i) {
    PipedLine& l = b.lines[i];
    l.text = b.texts[i];
    l.result = ParseListLineQuietly(l.text, l.header, &l.redo);
    if (!l.redo && l.result >= 0) l.decision = DecideFiling(l.header);
    if (!plain) continue;
    if (l.redo || l.result < 0 || !FiledPlainly(l.decision) ||
        (i > 0 && !IsNewMail(l.result, b.lines[i - 1].result))) {
      plain = false;
      continue;
    }
    EncodeHeader(l.header, b.encoded + i * kHeaderSize);
  }
  b.plain = plain;
  if (plain) {
    b.first = b.lines[0].result;
    b.last = b.lines[b.count - 1].result;
    b.last_filed = b.lines[b.count - 1].decision.number;
  }
}

// Moves on to the next batch, the loop being through the one before;
// nullptr when no more come.
LinePipeline::Batch* LinePipeline::Advance() {
  current_ = nullptr;
  size_t slot = 0;
  if (!ahead_.Next(&slot)) return nullptr;
  current_ = slots_[slot].get();
  next_ = 0;
  return current_;
}

const PipedLine* LinePipeline::Next() {
  if (current_ == nullptr || next_ == current_->count) {
    if (Advance() == nullptr) return nullptr;
  }
  return &current_->lines[next_++];
}

bool LinePipeline::NextPlainRun(int32_t above, PlainRun* run) {
  if (current_ != nullptr && next_ < current_->count) return false;
  Batch* b = Advance();
  if (b == nullptr || !b->plain || !IsNewMail(b->first, above)) return false;
  run->headers = b->encoded;
  run->count = b->count;
  run->last = b->last;
  run->last_filed = b->last_filed;
  next_ = b->count;
  return true;
}

}  // namespace converter
