// The autoforward report: which Receive and RXSubject entries caught
// messages in this run, and how many.
#ifndef CONVERTER_REPORT_H_
#define CONVERTER_REPORT_H_

namespace converter {

// Writes the report to standard output; writes nothing when there were no
// hits. The caller decides the quiet level.
void ReportAutoFwd();

}  // namespace converter

#endif  // CONVERTER_REPORT_H_
