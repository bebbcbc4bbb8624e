// The file calls whose form differs between systems, for the file layer
// of platform/ alone: sys_file_posix.cc makes them the POSIX calls of the
// same names, sys_file_windows.cc builds them on Win32 (files opened in
// binary mode and shared for deleting, flushes with FlushFileBuffers, the
// lock with LockFileEx, replacing with MoveFileExW, identity from the
// volume serial and the file index).
//
// Every call returns 0 or a positive error number (an errno value), as the
// rest of platform/ does; a count is returned through a pointer.
#ifndef PLATFORM_SYS_FILE_H_
#define PLATFORM_SYS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::sys {

// How a file is opened: one of the three ways, and what happens to the
// name.
enum OpenFlags : int {
  kRead = 0,
  kWrite = 1,
  kReadWrite = 2,
  kAccessMask = 3,
  kCreate = 4,     // make it when missing
  kExclusive = 8,  // with kCreate: fail when it exists (never a link)
  kTruncate = 16,  // cut it to nothing
  kNoWait = 32,    // never wait on the opening (a FIFO, a device)
};

// The number a fatal I/O error shows and ends the program with for the
// error number error: on POSIX the errno value itself; on Windows the
// numbers DOS gave for a missing file (2), a missing path (3: a folder on
// the way is missing, told by the system's own error of the call that
// failed last on this thread) and a denied access (5), the errno value for
// every other.
int ShownErrorNumber(int error);

int Open(const std::string& path, int flags, int* fd);
int Close(int fd);
int Duplicate(int fd, int* copy);

// Reads or writes at the file's position; *done gets the bytes moved (0 at
// the end of the file). EINTR is retried by the caller.
int Read(int fd, void* data, size_t size, size_t* done);
int Write(int fd, const void* data, size_t size, size_t* done);
// The same at an offset, leaving the file's position where it was.
int ReadAt(int fd, void* data, size_t size, int64_t offset, size_t* done);
int WriteAt(int fd, const void* data, size_t size, int64_t offset,
            size_t* done);
// Moves the position (whence as lseek's) and tells where it stands.
int Seek(int fd, int64_t offset, int whence, int64_t* at);

int CutTo(int fd, int64_t length);
int CutPathTo(const std::string& path, int64_t length);

// The file's data (and what is needed to read it back) on the disk;
// SyncAll also its other attributes. A folder's own entries: SyncFolder.
int SyncData(int fd);
int SyncAll(int fd);
int SyncFolder(const std::string& path);
// Starts writing the file's data to the disk without waiting for it (so
// that the flushes of many files that follow find their data under way
// and the file system commits them together); nothing where the system
// has no such call. Makes nothing durable.
void StartWriting(int fd);

struct Status {
  bool regular = false;
  bool directory = false;
  bool link = false;  // the name itself is a symbolic link
  int64_t size = 0;
  unsigned mode = 0;     // permission bits where the system has them
  int64_t modified = 0;  // the last change, in seconds since 1970
  // Which file it is: two names with the same pair are one file.
  uint64_t device = 0;
  uint64_t file = 0;
};
// follow: a link's target (stat) rather than the link itself (lstat).
int StatusOf(const std::string& path, bool follow, Status* status);
int StatusOfOpen(int fd, Status* status);
// Gives a new file the permission bits of another (best effort).
void CopyMode(int fd, const Status& from);
// Where a symbolic link points (EINVAL when the name is no link).
int LinkText(const std::string& path, std::string* text);

// The run lock: held by one open file at a time, EWOULDBLOCK when another
// holds it.
int LockNoWait(int fd);
void Unlock(int fd);

int Remove(const std::string& path);
int RemoveFolder(const std::string& path);
int MakeFolder(const std::string& path);
// A second name for a file (EEXIST when the new name exists). A link's
// target is linked, not the link.
int HardLink(const std::string& from, const std::string& to, bool follow);
// Renames from onto to, replacing what stands there.
int RenameOver(const std::string& from, const std::string& to);
// The names in a folder, "." and ".." left out, in the folder's order.
int FolderNames(const std::string& path, std::vector<std::string>* names);

// Whether an error of HardLink means that the file system cannot link
// (the caller copies instead).
bool CannotLink(int error);
// Whether an error of RenameOver means another file system (the caller
// copies instead).
bool OtherFileSystem(int error);

void SleepMs(int ms);

}  // namespace platform::sys

#endif  // PLATFORM_SYS_FILE_H_
