// The one-pass form of converter/line_pipeline.h, for the benchmark's
// measurement of the simpler design (MAILCONV_ONEPASS, bench/README.md):
// the same class, with no reader and no workers. When the loop asks for
// the next line and the batch it had is through, the loop's own thread
// takes the next lines from the capture's buffer, parses and decides them
// as a worker would, and hands them out. The capture keeps its own buffer;
// a read of it is made only between batches (the lines of a batch stand
// in the buffer, or in the batch's own copy when one line spans two
// reads). Not part of the kit: the shipped programs build line_pipeline.cc.
#include <cstring>

#include "converter/line_pipeline.h"
#include "converter/parser.h"

namespace converter {
namespace {

// As in line_pipeline.cc.
constexpr size_t kBatchLines = 64;

}  // namespace

void SetLockstepReaderForTesting(bool) {}

struct LinePipeline::Batch {
  std::string_view texts[kBatchLines];
  std::vector<PipedLine> lines{kBatchLines};
  size_t count = 0;
  std::string spilled;
  bool plain = false;
  int32_t first = 0;
  int32_t last = 0;
  int32_t last_filed = 0;
  uint8_t encoded[kBatchLines * kHeaderSize];
};

// The decide-ahead ring stays unused: one slot.
LinePipeline::LinePipeline() : ahead_(1) {}
LinePipeline::~LinePipeline() {
  Stop();
}

void LinePipeline::Start(platform::TextIn& capture, int) {
  Stop();
  PrepareListFormat();
  capture_ = &capture;
  if (slots_.empty()) slots_.push_back(std::make_unique<Batch>());
  spill_.reserve(256);
  current_ = nullptr;
  next_ = 0;
  running_ = true;
}

void LinePipeline::Stop() {
  running_ = false;
}

// Not used in one pass: the reads are the loop's own.
bool LinePipeline::BeforeRead(void*) {
  return true;
}
void LinePipeline::ReaderLoop() {}
void LinePipeline::Hand() {}

// The next batch, read, parsed and decided here; nullptr at the capture's
// end (or a failed read).
LinePipeline::Batch* LinePipeline::Advance() {
  current_ = nullptr;
  // running_ falls at the capture's end as at Stop.
  if (!running_) return nullptr;
  platform::TextIn& capture = *capture_;
  Batch& b = *slots_[0];
  b.count = 0;
  while (b.count < kBatchLines) {
    const size_t got = platform::ReadTextLineViews(capture, b.texts + b.count,
                                                   kBatchLines - b.count);
    if (got > 0) {
      b.count += got;
      continue;
    }
    // The next line needs a read: only as the batch's first, so that the
    // lines before it still stand where they are.
    if (b.count > 0) break;
    if (platform::TextAtEnd(capture) || capture.pending_error != 0) break;
    std::string_view line;
    if (platform::ReadTextLineView(capture, &spill_, &line) != 0 ||
        capture.stopped) {
      break;
    }
    if (!line.empty() && line.data() == spill_.data()) {
      b.spilled.assign(line);
      line = b.spilled;
    }
    b.texts[b.count++] = line;
  }
  if (b.count == 0) {
    running_ = false;
    return nullptr;
  }
  // The worker's part.
  bool plain = true;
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
  current_ = &b;
  next_ = 0;
  return &b;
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
