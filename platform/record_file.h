// Files of fixed-size records, the way the list and counter files are kept.
//
// Only a regular file (or a symbolic link to one) is opened: any other
// name gives kErrNotRegular (EISDIR for a directory) without waiting.
//
// A record file is a plain sequence of records of one size with no header;
// record n (from 0) starts at byte n * record_size. The file has a current
// position counted in records. Every operation returns an I/O result
// (0 = done, see io_error.h); after a failure the position is unspecified
// but the file stays open until Close.
//
// A file whose byte size is not a whole number of records is treated as a
// file of its whole records: Size rounds down, reads never return the
// partial tail, and a write at the end lands on the record boundary,
// overwriting the tail.
#ifndef PLATFORM_RECORD_FILE_H_
#define PLATFORM_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct RecordFile {
  int fd = -1;
  size_t record_size = 0;
  int64_t position = 0;  // in records
  std::string path;
};

// Opens an existing file for reading and writing at record 0; a missing
// file is an error (ENOENT).
int OpenRecordFile(RecordFile& f, const std::string& path, size_t record_size);
// Opens an existing file for reading only, at record 0 (for programs that
// only look at files: no write access is needed and no write can happen;
// a write is EBADF).
int OpenRecordFileForReading(RecordFile& f, const std::string& path,
                             size_t record_size);
// Creates the file empty (an existing one is cut to zero length) and opens
// it for reading and writing.
int CreateRecordFile(RecordFile& f, const std::string& path,
                     size_t record_size);
// Opens the file for reading and writing; a missing file is created empty.
int OpenForUpdate(RecordFile& f, const std::string& path, size_t record_size);

// Number of whole records in the file.
int RecordCount(RecordFile& f, int64_t* count);
// Moves the position to record n (0 <= n; past the end is allowed).
int SeekRecord(RecordFile& f, int64_t n);
// Moves the position to the end (after the last whole record).
int SeekEnd(RecordFile& f);
// Reads the record at the position into data (record_size bytes) and moves
// on by one. A missing or partial record is kErrReadPastEnd.
int ReadRecord(RecordFile& f, uint8_t* data);
// Writes data (record_size bytes) at the position and moves on by one.
int WriteRecord(RecordFile& f, const uint8_t* data);
// Reads up to max_count whole records from the position into data (room
// for max_count records) in one go and moves on by the number read, which
// *count gets; 0 records at the end of the file is no error.
int ReadRecords(RecordFile& f, uint8_t* data, size_t max_count, size_t* count);
// Writes count records from data at the position in one go and moves on by
// count. A failure may leave some of them written.
int WriteRecords(RecordFile& f, const uint8_t* data, size_t count);
// WriteRecords, also telling in *written how many whole records reached
// the file (all of them when it returns 0; on a failure the records before
// the place where the write stopped, a piece of a record being cut off).
int WriteRecordsCounted(RecordFile& f, const uint8_t* data, size_t count,
                        size_t* written);
// Cuts the file off at the position.
int TruncateHere(RecordFile& f);
// True when the position is at or after the last whole record. A size
// query that fails counts as the end.
bool AtEnd(RecordFile& f);
// Closes the file; closing a file that is not open is kErrNotOpen.
int CloseRecordFile(RecordFile& f);

inline bool IsOpen(const RecordFile& f) {
  return f.fd >= 0;
}

}  // namespace platform

#endif  // PLATFORM_RECORD_FILE_H_
