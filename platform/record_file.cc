/*
 * Turns a position counted in records into a byte offset and passes that offset with each read or
 * write, so moving the position needs no system call. The openers share one helper and differ only
 * in their flags; the helper fills the RecordFile, and reads, writes, seeks and cuts give
 * kErrNotOpen while its fd is negative. Single-record calls go through the block calls, which hold
 * the retry loops. CheckFault runs before the system work and can put an injected error in its
 * place; ReportFileChange follows writes and cuts that have happened.
 */
#include "platform/record_file.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/io_error.h"
#include "platform/regular_file.h"
#include "platform/sys_file.h"

namespace platform {
namespace {

int OpenWith(RecordFile& f, const std::string& path, size_t record_size,
             int flags) {
  if (int e = CheckFault(FileOp::kOpen, path)) return e;
  int fd = -1;
  if (int e = OpenRegularFile(path, flags, &fd)) return e;
  // The fields are set only after the open has succeeded, so a failed open leaves f as it was, and
  // a fresh RecordFile still counts as not open.
  f.fd = fd;
  f.record_size = record_size;
  f.position = 0;
  f.path = path;
  return 0;
}

// A write that stopped after done bytes at offset (a full disk): when it
// left a piece of a record at the end of the file, the file is cut back to
// its last whole record, so that it stays a file of whole records. Returns
// error.
int CutBackPiece(RecordFile& f, const uint8_t* data, int64_t offset,
                 size_t done, int error) {
  if (done > 0) {
    ReportFileChange(
        FileChange::kWrite, f.path, offset,
        std::string_view(reinterpret_cast<const char*>(data), done));
  }
  // With 80-byte records and a write at offset 0 that stopped after 100 bytes, whole is 80 and the
  // last 20 bytes are the piece to cut.
  size_t whole = done - done % f.record_size;
  sys::Status st;
  // The cut is made only when the file ends exactly where the write stopped. In a longer file the
  // piece lies over an existing record, and cutting there would lose the records after it. A
  // failed size query or cut leaves the piece in place, and the caller still gets the error of the
  // write.
  if (whole != done && sys::StatusOfOpen(f.fd, &st) == 0 &&
      st.size == offset + static_cast<int64_t>(done) &&
      sys::CutTo(f.fd, offset + static_cast<int64_t>(whole)) == 0) {
    ReportFileChange(FileChange::kTruncate, f.path,
                     offset + static_cast<int64_t>(whole));
  }
  return error;
}

}  // namespace

int OpenRecordFile(RecordFile& f, const std::string& path, size_t record_size) {
  return OpenWith(f, path, record_size, O_RDWR);
}

int OpenRecordFileForReading(RecordFile& f, const std::string& path,
                             size_t record_size) {
  return OpenWith(f, path, record_size, O_RDONLY);
}

int CreateRecordFile(RecordFile& f, const std::string& path,
                     size_t record_size) {
  return OpenWith(f, path, record_size, O_RDWR | O_CREAT | O_TRUNC);
}

int OpenForUpdate(RecordFile& f, const std::string& path, size_t record_size) {
  // Without O_TRUNC the existing records stay, and the position starts at 0, so a caller that
  // wants to append must call SeekEnd first.
  return OpenWith(f, path, record_size, O_RDWR | O_CREAT);
}

int RecordCount(RecordFile& f, int64_t* count) {
  if (f.fd < 0) return kErrNotOpen;
  if (int e = CheckFault(FileOp::kSize, f.path)) return e;
  sys::Status st;
  if (int e = sys::StatusOfOpen(f.fd, &st)) return e;
  *count = st.size / static_cast<int64_t>(f.record_size);
  return 0;
}

int SeekRecord(RecordFile& f, int64_t n) {
  if (f.fd < 0) return kErrNotOpen;
  if (int e = CheckFault(FileOp::kSeek, f.path)) return e;
  if (n < 0) return EINVAL;
  f.position = n;
  return 0;
}

int SeekEnd(RecordFile& f) {
  int64_t count = 0;
  if (int e = RecordCount(f, &count)) return e;
  return SeekRecord(f, count);
}

int ReadRecord(RecordFile& f, uint8_t* data) {
  size_t count = 0;
  if (int e = ReadRecords(f, data, 1, &count)) return e;
  // ReadRecords treats the end of the file as success with a count of 0; a caller asking for
  // exactly one record needs that turned into an error.
  return count == 1 ? 0 : kErrReadPastEnd;
}

int WriteRecord(RecordFile& f, const uint8_t* data) {
  return WriteRecords(f, data, 1);
}

int ReadRecords(RecordFile& f, uint8_t* data, size_t max_count, size_t* count) {
  *count = 0;
  if (f.fd < 0) return kErrNotOpen;
  if (int e = CheckFault(FileOp::kRead, f.path)) return e;
  const size_t want = max_count * f.record_size;
  const int64_t offset = f.position * static_cast<int64_t>(f.record_size);
  size_t done = 0;
  // One call may deliver fewer bytes than asked, so the loop goes on from done until the block is
  // full or the file ends. EINTR repeats the same request.
  while (done < want) {
    size_t n = 0;
    if (int e = sys::ReadAt(f.fd, data + done, want - done,
                            offset + static_cast<int64_t>(done), &n)) {
      if (e == EINTR) continue;
      return e;
    }
    if (n == 0) break;
    done += n;
  }
  *count = done / f.record_size;
  // Only whole records move the position: 10 bytes read with a record size of 4 advance it by 2.
  // The 2 spare bytes are in data too, but are not counted.
  f.position += static_cast<int64_t>(*count);
  return 0;
}

int WriteRecords(RecordFile& f, const uint8_t* data, size_t count) {
  size_t done = 0;
  return WriteRecordsCounted(f, data, count, &done);
}

int WriteRecordsCounted(RecordFile& f, const uint8_t* data, size_t count,
                        size_t* written) {
  *written = 0;
  if (f.fd < 0) return kErrNotOpen;
  if (int e = CheckFault(FileOp::kWrite, f.path)) return e;
  const size_t want = count * f.record_size;
  const int64_t offset = f.position * static_cast<int64_t>(f.record_size);
  size_t done = 0;
  while (done < want) {
    size_t n = 0;
    if (int e = sys::WriteAt(f.fd, data + done, want - done,
                             offset + static_cast<int64_t>(done), &n)) {
      if (e == EINTR) continue;
      *written = done / f.record_size;
      // The position is not advanced on this path, even when *written is above 0.
      return CutBackPiece(f, data, offset, done, e);
    }
    if (n == 0) {
      *written = done / f.record_size;
      return CutBackPiece(f, data, offset, done, kErrShortWrite);
    }
    done += n;
  }
  if (want > 0) {
    ReportFileChange(
        FileChange::kWrite, f.path, offset,
        std::string_view(reinterpret_cast<const char*>(data), want));
  }
  *written = count;
  f.position += static_cast<int64_t>(count);
  return 0;
}

int TruncateHere(RecordFile& f) {
  if (f.fd < 0) return kErrNotOpen;
  if (int e = CheckFault(FileOp::kTruncate, f.path)) return e;
  const int64_t length = f.position * static_cast<int64_t>(f.record_size);
  if (int e = sys::CutTo(f.fd, length)) return e;
  ReportFileChange(FileChange::kTruncate, f.path, length);
  return 0;
}

bool AtEnd(RecordFile& f) {
  int64_t count = 0;
  // Failure counts as the end so that a loop running until AtEnd stops instead of spinning on a
  // file it can't query.
  if (RecordCount(f, &count) != 0) return true;
  return f.position >= count;
}

int CloseRecordFile(RecordFile& f) {
  if (f.fd < 0) return kErrNotOpen;
  // The fault is only noted here and the descriptor is closed regardless, so an injected close
  // error does not leak it. The injected error takes precedence over the real result.
  int fault = CheckFault(FileOp::kClose, f.path);
  int e = sys::Close(f.fd);
  f.fd = -1;
  return fault ? fault : e;
}

}  // namespace platform
