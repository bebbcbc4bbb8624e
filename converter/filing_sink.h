// Where filing writes. Every write of a filing step (a header to a list, a
// mark to RXMSG.TPK, a stub file) goes through these calls, which write it
// at once or, while the conversion writes behind (list_files.h), put it in
// the log of writing behind, in the order of the steps; filing does not
// know which. A failure is reported as the failed write of the step itself
// and ends the program (exit code 1): at once, here; writing behind, when
// the log is written, with the same message.
#ifndef CONVERTER_FILING_SINK_H_
#define CONVERTER_FILING_SINK_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/list_files.h"
#include "converter/tpk_files.h"

namespace converter {

// Writes the header at the list's position ("*** Error writing to " + the
// list's name in the run's folder, when that fails).
void SinkHeader(HeaderList& list, const HeaderRecord& header);
// Reports a failed write of a header to the list, as SinkHeader does, and
// ends the program: for a step that failed before its header was written.
[[noreturn]] void SinkHeaderFailed(const HeaderList& list);
// SinkHeader for count headers given encoded, one after the other.
void SinkHeaders(HeaderList& list, const uint8_t* headers, size_t count);

// Writes a mark (kForwardMarkSize bytes) to RXMSG.TPK as record `record`,
// or at the file's end as it stands when record is -1; returns the record
// it went to ("*** Error writing RXMSG.TPK", when that fails).
int64_t SinkMark(int64_t record, const uint8_t* bytes);

// Makes the stub file `name` of private mail number num ("*** Error
// writing " + name and why it could not be made, when that fails).
void SinkStub(const std::string& name, int32_t num);

// Before RXMSG.TPK is read: the marks written to it so far are in it.
void SinkBeforeReadingMarks();
// Gives the mark at record `record` of RXMSG.TPK the list record
// `record_no`, once everything written before is on its way: the I/O result
// (reported by the caller, as the failure of its own step).
int SinkRewriteMark(int64_t record, int32_t record_no);

}  // namespace converter

#endif  // CONVERTER_FILING_SINK_H_
