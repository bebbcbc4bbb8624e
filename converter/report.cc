/*
 * Prints a section for each of two pattern lists, pairing every entry with the current run's hit
 * counter at the same index.
 */
#include "converter/report.h"

#include "converter/output.h"
#include "converter/run.h"
#include "converter/settings.h"

namespace converter {
namespace {

void Section(const char* heading, const PatternList& list, uint16_t count,
             const uint32_t* hits, const char* gap) {
  // A count above kListCapacity is clamped, so neither loop indexes past it.
  const size_t n = count < kListCapacity ? count : kListCapacity;
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += hits[i];
  // Hits of 0, 3, 0 give the heading and one line; all zeros or an empty list give nothing.
  if (sum == 0) return;
  SayLine(heading);
  for (size_t i = 0; i < n; ++i) {
    if (hits[i] != 0) SayLine(" " + list[i].str() + gap + Dec(hits[i]));
  }
}

}  // namespace

void ReportAutoFwd() {
  const RunCounters& counters = Run::Current().counters;
  if (counters.AutoFwdCount != 0) SayLine();
  Section("Autofwd:", Receive, ReceiveCount, counters.ReceiveHits, "   ");
  Section("Autofwd subject:", RXSubject, RXSubjectCount, counters.RXSubjectHits,
          "  ");
}

}  // namespace converter
