// The capture's lines, read on a thread of their own and parsed and
// decided on worker threads ahead of the conversion loop (and by the loop
// itself while the batch it waits for is not ready), handed to the loop
// strictly in order.
//
// The reader makes the same reads of the capture as a loop that reads a
// line at a time, in the same order and of the same size, and makes no
// read once the loop has stopped; it reads ahead into read buffers of its
// own (the lines may point into a read buffer, which is read into again
// only once the loop is through its lines). In a test build that holds a
// read (platform::SetFileOpHookForTesting) and asks for it
// (SetLockstepReaderForTesting), the reader waits before every read until
// the loop is done with every line handed over so far, so that whatever
// the test does at a held read finds the run where the plain loop would
// have it.
//
// The workers do only what depends on the line and the settings alone
// (ParseListLineQuietly, DecideFiling); they write nothing and never end the
// program. A line that would show a parser message is marked redo and
// parsed again by the loop at its turn. ListFormat, the settings and the
// pattern lists must not change while the pipeline runs.
#ifndef CONVERTER_LINE_PIPELINE_H_
#define CONVERTER_LINE_PIPELINE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "converter/decide_ahead.h"
#include "converter/filing.h"
#include "converter/tpk_files.h"
#include "platform/text_file.h"
#include "platform/wait.h"

namespace converter {

struct PipedLine {
  std::string_view text;  // without its line end; valid until the next line
  bool redo = false;      // parse it again with ParseListLine
  int32_t result = -1;    // ParseListLineQuietly's, unless redo
  HeaderRecord header;    // when result >= 0
  FilingDecision decision;  // when result >= 0
};

// Tests: the reader of every pipeline started from now on waits before
// each read as above (a run as delivered reads ahead freely).
void SetLockstepReaderForTesting(bool on);

class LinePipeline {
 public:
  LinePipeline();
  LinePipeline(const LinePipeline&) = delete;
  LinePipeline& operator=(const LinePipeline&) = delete;
  ~LinePipeline();

  // Starts reading the open capture (which must outlive the pipeline)
  // with the given number of workers.
  void Start(platform::TextIn& capture, int workers);
  // The next line, or nullptr when the capture has no more (at its end, a
  // failed read: see the capture's pending_error once stopped). Asking for
  // the next line tells that the loop is done with the one before.
  const PipedLine* Next();
  // A batch of lines that are all message lines filed unchanged in the
  // BBS list (FiledPlainly), the first new mail after `above` and each
  // other after the one before it (IsNewMail): their encoded headers, to
  // be filed as one run. Only where a batch begins (the loop is through
  // the lines before); false otherwise, and then Next gives the batch's
  // lines one by one.
  struct PlainRun {
    const uint8_t* headers;  // count encoded headers, until the next call
    size_t count;
    int32_t last;        // the last line's number
    int32_t last_filed;  // the number its header is filed under
  };
  bool NextPlainRun(int32_t above, PlainRun* run);
  // Stops the reader and the workers and waits for them; afterwards the
  // capture is the main thread's again. Also run at the program's exit
  // while a pipeline is running.
  void Stop();

 private:
  struct Batch;
  Batch* Advance();
  static bool BeforeRead(void* self);
  static void ParseBatch(void* self, size_t slot);
  void ReaderLoop();
  bool TakeSlot();
  void Hand();

  platform::TextIn* capture_ = nullptr;
  std::vector<std::unique_ptr<Batch>> slots_;
  // The batches of lines are decided ahead by the workers and handed to
  // the loop in order.
  DecideAhead ahead_;
  std::thread reader_;
  bool running_ = false;

  // Reader's side.
  size_t filling_ = 0;     // the slot of the batch being filled
  size_t fill_count_ = 0;  // lines in it so far
  bool fill_spilled_ = false;  // one of them is gathered in its spilled
  size_t lines_since_read_ = 0;
  std::string spill_;
  bool lockstep_ = false;
  std::vector<std::span<char>> buffers_;
  std::vector<std::vector<char>> own_buffers_;
  std::vector<uint64_t> buffer_batches_;  // handed before its next read
  size_t buffer_ = 0;

  // Main thread's side.
  Batch* current_ = nullptr;
  size_t next_ = 0;  // the next line of current_ to hand out
};

}  // namespace converter

#endif  // CONVERTER_LINE_PIPELINE_H_
