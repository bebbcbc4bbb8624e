#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.h"

namespace platform {

int OpenRegularFile(const std::string& path, int flags, int* fd) {
  *fd = -1;
  // O_NONBLOCK keeps the opening of a FIFO from waiting for its other end;
  // O_TRUNC waits until the name is known to be a regular file, so that
  // nothing else is ever cut.
  const bool truncate = (flags & O_TRUNC) != 0;
  struct stat st;
  const bool report_create = (flags & O_CREAT) != 0 && FileChangesWatched() &&
                             ::lstat(path.c_str(), &st) != 0;
  int d = ::open(path.c_str(),
                 (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (d < 0) {
    // A FIFO opened for writing with nobody reading it, or a device
    // without its hardware.
    return errno == ENXIO ? kErrNotRegular : errno;
  }
  if (report_create) ReportFileChange(FileChange::kCreate, path);
  int e = 0;
  if (::fstat(d, &st) != 0) {
    e = errno;
  } else if (S_ISDIR(st.st_mode)) {
    e = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    e = kErrNotRegular;
  } else {
    int mode = ::fcntl(d, F_GETFL);
    if (mode < 0 || ::fcntl(d, F_SETFL, mode & ~O_NONBLOCK) != 0) e = errno;
    // An empty file (one just made, such as a new stub) has nothing to
    // cut; cutting it anyway would make ext4 write it out at its close.
    if (e == 0 && truncate && st.st_size != 0) {
      if (::ftruncate(d, 0) != 0) {
        e = errno;
      } else {
        ReportFileChange(FileChange::kTruncate, path, 0);
      }
    }
  }
  if (e != 0) {
    ::close(d);
    return e;
  }
  *fd = d;
  return 0;
}

}  // namespace platform
