// The state of one converter run that the modules share: the run
// counters, the autoforward hit counters, the capture state, and the names
// the run works with.
#ifndef CONVERTER_RUN_STATE_H_
#define CONVERTER_RUN_STATE_H_

#include <cstdint>
#include <string>

#include "converter/settings.h"
#include "converter/tpk_files.h"

namespace converter {

// 32-bit: a capture of more lines than 16 bits can count still shows the
// right totals.
struct RunCounters {
  uint32_t LinesRead = 0;
  uint32_t NewMails = 0;
  uint32_t AutoFwdCount = 0;
  uint32_t ExcludedCount = 0;
  uint32_t PrivateCount = 0;
};

extern RunCounters Counters;
// Hits per entry of Receive and RXSubject (index 0 is entry 1).
extern uint32_t ReceiveHits[kListCapacity];
extern uint32_t RXSubjectHits[kListCapacity];

// Run counters and hit counters back to 0.
void ResetCounters();

extern CaptureState State;

// The target directory in its full form, ending in "/".
extern std::string Dir;
// BBSCall after upper-casing.
extern std::string Bbs;

}  // namespace converter

#endif  // CONVERTER_RUN_STATE_H_
