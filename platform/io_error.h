// I/O results and the test-only fault switch of the file layer.
//
// Every file operation of the platform returns an I/O result: 0 when it
// succeeded, otherwise a positive error number (an errno value, or one of
// the codes below for conditions the operating system does not report as
// an error). Callers test it right after the operation.
//
// Tests can make a chosen operation fail: InjectFault arms a fault that
// lets `skip` matching calls through and then fails the next `times` of
// them with `error`. A call matches when its operation is the armed one and
// the path it works on contains `path_part` (empty matches every path).
//
// Kill tests of the built programs: a test build that calls
// SetKillAtForTesting(n) kills itself with SIGKILL right before the n-th
// operation (from 1) that may change a file: an open, a write, a
// truncation, a rename, an erase or a directory made.
#ifndef PLATFORM_IO_ERROR_H_
#define PLATFORM_IO_ERROR_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A read that found fewer bytes than a whole record or line asked for.
inline constexpr int kErrReadPastEnd = 100;
// A write that the system accepted only in part (the disk is full).
inline constexpr int kErrShortWrite = 101;
// An operation on a file that is not open.
inline constexpr int kErrNotOpen = 103;

// Whether an error means the disk (or the user's quota) is full.
bool NoRoomError(int error);
// A name that is not a regular file (a FIFO, a device, a socket) where a
// file is to be opened.
inline constexpr int kErrNotRegular = 104;

enum class FileOp {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kSize,
  kTruncate,
  kClose,
  kRename,
  kErase,
  kMakeDir,
};

// Arms a fault; see the file comment. Faults stay armed until used up or
// cleared.
void InjectFault(FileOp op, std::string_view path_part, int skip, int error,
                 int times = 1);
void ClearFaults();

// Used by the file layer: the error to fail this call with, or 0.
int CheckFault(FileOp op, std::string_view path);

// Tests: a function the file layer calls at every operation, before any
// armed fault; a result other than 0 fails the call with that error. A
// test build of a program uses it to stop at a chosen moment of its run.
using FileOpHook = int (*)(FileOp op, std::string_view path);
void SetFileOpHookForTesting(FileOpHook hook);
// True while such a hook is set.
bool FileOpHookSet();

// Tests: the process kills itself with SIGKILL right before the n-th
// operation from now that may change a file (0: never); see the file
// comment.
void SetKillAtForTesting(long n);
// True for the operations that may change a file (those the kill point
// counts).
bool MayChangeAFile(FileOp op);
// Tests: what the file layer changed, told after the change was made (and
// only when it was), and every flush to the disk. A test build of a
// program keeps from it what the disk holds for sure at each moment and
// what it may still lose (a power cut). Null in the shipped programs.
enum class FileChange {
  kCreate,     // path: a new, empty file was made
  kWrite,      // bytes written at offset
  kTruncate,   // the file's length set to offset
  kLink,       // to: a second name of the file path names
  kRename,     // path renamed to `to` (an existing `to` replaced)
  kRemove,     // the name path removed (a file)
  kMakeDir,    // path: a new directory
  kRemoveDir,  // path: an empty directory removed
  kSyncFile,   // path: the file's bytes and length are on the disk
  kSyncDir,    // path: the names in the directory are on the disk
};
struct FileChangeReport {
  FileChange change;
  std::string_view path;
  std::string_view to;
  int64_t offset = 0;
  std::string_view bytes;
};
using FileChangeHook = void (*)(const FileChangeReport& report);
void SetFileChangeHookForTesting(FileChangeHook hook);

// Used by the file layer: true while such a hook is set (a report costs
// nothing otherwise), and the report itself.
bool FileChangesWatched();
void ReportFileChange(FileChange change, std::string_view path,
                      int64_t offset = 0, std::string_view bytes = {},
                      std::string_view to = {});

// A short text for an I/O result, for messages of the fatal error.
std::string IoErrorText(int error);

}  // namespace platform

#endif  // PLATFORM_IO_ERROR_H_
