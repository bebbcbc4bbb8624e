// The file calls of sys_file.h on POSIX: the calls of the same names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/sys_file.h"

namespace platform::sys {
namespace {

// Wraps calls that return 0 or -1. It reads errno straight away, so nothing that could change
// errno may run between the call and Result.
int Result(int rc) {
  return rc == 0 ? 0 : errno;
}

// The mask 07777 drops the file type and keeps the permission, set-id and sticky bits: st_mode
// 0100644 becomes 0644. After a stat that followed the name, link is false, since the target was
// examined.
void Fill(const struct stat& st, Status* status) {
  *status = Status{};
  status->regular = S_ISREG(st.st_mode);
  status->directory = S_ISDIR(st.st_mode);
  status->link = S_ISLNK(st.st_mode);
  status->size = st.st_size;
  status->mode = st.st_mode & 07777;
  status->modified = static_cast<int64_t>(st.st_mtime);
  status->device = static_cast<uint64_t>(st.st_dev);
  status->file = static_cast<uint64_t>(st.st_ino);
}

}  // namespace

int ShownErrorNumber(int error) {
  return error;
}

int Open(const std::string& path, int flags, int* fd) {
  int f = O_CLOEXEC | O_NOCTTY;
  // The low two bits pick the access and the rest are separate switches: kReadWrite | kCreate |
  // kTruncate is 22, and 22 & 3 = 2 gives O_RDWR.
  switch (flags & kAccessMask) {
    case kWrite:
      f |= O_WRONLY;
      break;
    case kReadWrite:
      f |= O_RDWR;
      break;
    default:
      f |= O_RDONLY;
  }
  if (flags & kCreate) f |= O_CREAT;
  // O_NOFOLLOW covers only the last part of the path; links among the folders before it are still
  // followed.
  if (flags & kExclusive) f |= O_EXCL | O_NOFOLLOW;
  if (flags & kTruncate) f |= O_TRUNC;
  if (flags & kNoWait) f |= O_NONBLOCK;
  *fd = ::open(path.c_str(), f, 0666);
  if (*fd < 0) return errno;
  if (flags & kNoWait) {
    // Only the opening must not wait; reads and writes do as usual.
    const int mode = ::fcntl(*fd, F_GETFL);
    if (mode < 0 || ::fcntl(*fd, F_SETFL, mode & ~O_NONBLOCK) != 0) {
      // Kept before close, which may overwrite errno. The caller then gets -1, not the number of a
      // closed descriptor.
      const int e = errno;
      ::close(*fd);
      *fd = -1;
      return e;
    }
  }
  return 0;
}

int Close(int fd) {
  return Result(::close(fd));
}

// The copy shares the file position with fd, so a Read or Seek through one moves the other.
int Duplicate(int fd, int* copy) {
  *copy = ::dup(fd);
  return *copy < 0 ? errno : 0;
}

// Success can move fewer bytes than size, so a caller that needs them all must loop on *done. On
// an error *done is 0.
int Read(int fd, void* data, size_t size, size_t* done) {
  const ssize_t n = ::read(fd, data, size);
  *done = n > 0 ? static_cast<size_t>(n) : 0;
  return n < 0 ? errno : 0;
}

int Write(int fd, const void* data, size_t size, size_t* done) {
  const ssize_t n = ::write(fd, data, size);
  *done = n > 0 ? static_cast<size_t>(n) : 0;
  return n < 0 ? errno : 0;
}

int ReadAt(int fd, void* data, size_t size, int64_t offset, size_t* done) {
  const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
  *done = n > 0 ? static_cast<size_t>(n) : 0;
  return n < 0 ? errno : 0;
}

int WriteAt(int fd, const void* data, size_t size, int64_t offset,
            size_t* done) {
  const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
  *done = n > 0 ? static_cast<size_t>(n) : 0;
  return n < 0 ? errno : 0;
}

int Seek(int fd, int64_t offset, int whence, int64_t* at) {
  const off_t n = ::lseek(fd, static_cast<off_t>(offset), whence);
  if (n < 0) return errno;
  if (at != nullptr) *at = n;
  return 0;
}

// A length beyond the end makes the file longer, the added part reading as zero bytes.
int CutTo(int fd, int64_t length) {
  return Result(::ftruncate(fd, static_cast<off_t>(length)));
}

int CutPathTo(const std::string& path, int64_t length) {
  return Result(::truncate(path.c_str(), static_cast<off_t>(length)));
}

int SyncData(int fd) {
  return Result(::fdatasync(fd));
}

int SyncAll(int fd) {
  return Result(::fsync(fd));
}

void StartWriting(int fd) {
#ifdef __linux__
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

int SyncFolder(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // The result is taken before close can change errno.
  const int e = Result(::fsync(fd));
  ::close(fd);
  return e;
}

int StatusOf(const std::string& path, bool follow, Status* status) {
  struct stat st;
  const int rc =
      follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return errno;
  Fill(st, status);
  return 0;
}

int StatusOfOpen(int fd, Status* status) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  Fill(st, status);
  return 0;
}

void CopyMode(int fd, const Status& from) {
  (void)::fchmod(fd, static_cast<mode_t>(from.mode));
}

int LinkText(const std::string& path, std::string* text) {
  Status st;
  if (int e = StatusOf(path, false, &st)) return e;
  if (!st.link) return EINVAL;
  // The size lstat reports can be 0 for some special links, and the link may be replaced before
  // readlink runs, hence the spare room: a 10-byte target gets a 266-byte buffer.
  std::string buf(static_cast<size_t>(st.size) + 256, '\0');
  const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n < 0) return errno;
  // readlink cuts a long target without an error, so a completely filled buffer counts as cut.
  if (static_cast<size_t>(n) >= buf.size()) return ENAMETOOLONG;
  buf.resize(static_cast<size_t>(n));
  *text = std::move(buf);
  return 0;
}

// The lock belongs to the open file, not to the process: a descriptor from Duplicate shares it,
// while a second Open of the same path conflicts even within one program.
int LockNoWait(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  return errno;
}

void Unlock(int fd) {
  ::flock(fd, LOCK_UN);
}

int Remove(const std::string& path) {
  return Result(::unlink(path.c_str()));
}

int RemoveFolder(const std::string& path) {
  return Result(::rmdir(path.c_str()));
}

int MakeFolder(const std::string& path) {
  return Result(::mkdir(path.c_str(), 0777));
}

int HardLink(const std::string& from, const std::string& to, bool follow) {
  return Result(::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                         follow ? AT_SYMLINK_FOLLOW : 0));
}

int RenameOver(const std::string& from, const std::string& to) {
  return Result(std::rename(from.c_str(), to.c_str()));
}

int FolderNames(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errno;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared before each call, because the work in the loop may set it. After an error, names holds
  // what was read so far.
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(std::move(name));
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  return error;
}

// EEXIST is not among these, so a name already taken stays an ordinary failure.
bool CannotLink(int e) {
  return e == EXDEV || e == EPERM || e == EMLINK || e == ENOTSUP ||
         e == EOPNOTSUPP || e == ENOSYS;
}

bool OtherFileSystem(int e) {
  return e == EXDEV;
}

// 1500 ms becomes 1 s and 500000000 ns, keeping the nanoseconds below one second as nanosleep
// requires.
void SleepMs(int ms) {
  struct timespec t {
    ms / 1000, (ms % 1000) * 1000000L
  };
  // When a signal interrupts the sleep, nanosleep stores the time left in t, so the next round
  // sleeps only the remainder.
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace platform::sys
