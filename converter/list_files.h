// The open list files of a run.
//
// A HeaderList is a header file written through a small buffer: headers
// are written at its position in runs of many records at once, which keeps
// the conversion loop cheap. Its position (ListPosition) counts the
// buffered headers, so callers see the list as if every header had been
// written at once; a write failure is kept and returned by every later
// write and by ListFlush.
//
// The buffer must never change what a run leaves behind or reports, not
// even when a write fails (a full disk, a file-size limit): at most one
// list holds buffered headers at any time, and SettlePendingWrites writes
// them out before anything else a user could see happens (a write to
// another file, a line on standard output, the end of the run). So the
// files, the messages and the exit code are those of a run that wrote
// every header at once.
//
// Writing behind (BeginWriteBehind to EndWriteBehind, the conversion loop
// when no progress line is drawn): a write that the steps above make to a
// list or to RXMSG.TPK only takes its place in a log in memory, and the
// log reaches the files in one write per file at the next moment a user
// could see something (a line of output, the end of the loop) or when it
// has grown large; so do the stub files of private mail. The log keeps every
// write in the order of the steps; when one of the physical writes fails, the
// write of the log that failed first in that order is found from where the
// file's write stopped, what the other files got of the later steps is cut off
// again, and that write's failure is reported as the step itself would
// have reported it. On a full disk, which write of a round meets it depends
// on the order in which the files took the room: there the round is taken
// back (each file cut back to where the round began, the stub files it made
// removed, those that were there given their bytes back) and written again
// one write of the log at a time, in the order of the steps, up to the
// first that fails. So a file-size limit, a full disk or a failing device
// leaves the files and the message of the run that wrote step by step.
#ifndef CONVERTER_LIST_FILES_H_
#define CONVERTER_LIST_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "converter/tpk_files.h"
#include "platform/record_file.h"

namespace converter {

struct HeaderList {
  platform::RecordFile file;  // its position: where the buffer goes
  std::vector<uint8_t> pending;
  size_t pending_count = 0;
  // While writing behind: how many of the pending headers (from the first)
  // are already in the log, written as far as the steps are concerned.
  size_t logged = 0;
  int error = 0;
  // Every header is written at once (no buffer): for the lists that take
  // headers out of the BBS list during a rescan, which must be on disk
  // before the compacted BBS list is written over their old places.
  bool write_through = false;
};

// Number of records before the place where the list writes next.
inline int64_t ListPosition(const HeaderList& list) {
  return list.file.position + static_cast<int64_t>(list.pending_count);
}
// Writes the header at the list's position; returns the first failure of
// this list so far (0 while all went well). Headers another list still
// holds are written out first (SettlePendingWrites).
int ListWrite(HeaderList& list, const HeaderRecord& header);
// ListWrite of count headers given encoded, one after the other.
int ListWriteRun(HeaderList& list, const uint8_t* headers, size_t count);
// Writes out the buffer; returns the first failure so far.
int ListFlush(HeaderList& list);

// Writes out the headers a list still holds. When that fails, the failure
// is reported as the failed write of that header would have been
// ("*** Error writing to " + the list's path + bell, when Silent is below
// 3) and the program ends with exit code 1. Called before every line of
// output and before anything else a user could see (a stub file, a read
// of a file of the run); while writing behind, the log goes to the files
// too.
void SettlePendingWrites();

// SettlePendingWrites before a write to another file of the run: while
// writing behind, the headers only go into the log, in their order.
void OrderPendingWrites();

// Writes a mark (kForwardMarkSize bytes) as record `record` of RXMSG.TPK
// (the run's files.rxmsg), which the caller has positioned there: at once, or
// into the log while writing behind. The result is the I/O result of the write
// (0 while writing behind: a failure is reported when the log is written).
int WriteMark(int64_t record, const uint8_t* bytes);

// Makes the stub file of a private mail: the message number and four line
// ends. The result is the I/O result.
int WriteStubFile(const std::string& name, int32_t num);
// While writing behind: the stub goes into the log (its failure is
// reported when the log is written, as "*** Error writing " + its name).
void LogStub(const std::string& name, int32_t num);

// Turns writing behind on for the open files of the run (the lists and
// RXMSG.TPK; their sizes are looked up once here).
void BeginWriteBehind();
// Writes the log to the files and turns writing behind off; a failure is
// reported as the step whose write failed and ends the program.
void EndWriteBehind();
bool WritingBehind();
// Tests: the log goes to the files once it holds this many bytes (0: the
// 1 MB of a run as delivered), so that small captures make many rounds.
void SetLogBytesForTesting(size_t bytes);

// The terminal program's files of the run, opened in the driver.
struct TpkFiles {
  HeaderList bbs_list;  // <dir><BBS>.LST
  std::string bbs_list_path;
  platform::RecordFile rxmsg;  // <dir>RXMSG.TPK
  std::string rxmsg_path;
  platform::RecordFile priv_num;  // <dir>MSG_PRIV.NUM
  std::string priv_num_path;
  CounterRecord priv_counter;
  HeaderList priv_list;  // <dir>MSG_PRIV.LST
  std::string priv_list_path;
  HeaderList excl_list;  // <dir>EXCLUDE.LST, only with SaveExcludes
  std::string excl_list_path;
  HeaderList rescan;  // the rescan's second access to <BBS>.LST
  // The one list that holds buffered headers, or none.
  HeaderList* holding = nullptr;
};

// Writes out what the open lists of files still hold, failures ignored.
// Run when the program ends on a failure, so that a header taken out of
// one list is not lost on its way into another.
void FlushAllLists(TpkFiles& files);

}  // namespace converter

#endif  // CONVERTER_LIST_FILES_H_
