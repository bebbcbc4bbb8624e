// How many threads a run of the converter works on (how they wait is
// platform/wait.h's).
#ifndef CONVERTER_THREADS_H_
#define CONVERTER_THREADS_H_

namespace converter {

// The worker threads beside the run's own: the environment variable
// MAILCONV_THREADS when it is a number from 1 to 16, else one per usable
// processor beyond two, 1 to 4. A rescan decides its headers on that many
// threads, its own included (1: no helpers), and checks the journal's copy
// of the list beside its writing only when there is more than one.
int WorkerThreads();
// The workers a conversion parses and decides its lines on: the same, but
// without MAILCONV_THREADS at most 2. The conversion loop decides lines
// too while it waits, and beyond that the reader of the capture is what a
// conversion waits for: more workers would only wait.
int ConversionWorkers();

}  // namespace converter

#endif  // CONVERTER_THREADS_H_
