/*
 * Defines the run totals, capture state and names the modules share; ResetCounters zeroes the
 * totals and leaves State, Dir and Bbs alone.
 */
#include "converter/run_state.h"

namespace converter {

RunCounters Counters;
uint32_t ReceiveHits[kListCapacity];
uint32_t RXSubjectHits[kListCapacity];
CaptureState State;
std::string Dir;
std::string Bbs;

void ResetCounters() {
  Counters = RunCounters{};
  for (size_t i = 0; i < kListCapacity; ++i) {
    ReceiveHits[i] = 0;
    RXSubjectHits[i] = 0;
  }
}

}  // namespace converter
