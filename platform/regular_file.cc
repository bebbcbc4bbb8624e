#include "platform/regular_file.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/io_error.h"
#include "platform/sys_file.h"

namespace platform {
namespace {

// The open(2) flags of the callers (O_RDONLY, O_WRONLY, O_RDWR, O_CREAT,
// O_TRUNC: names every system's C library has) in the file layer's form.
int SysFlags(int flags) {
  int f = sys::kRead;
  switch (flags & O_ACCMODE) {
    case O_WRONLY:
      f = sys::kWrite;
      break;
    case O_RDWR:
      f = sys::kReadWrite;
      break;
    default:
      break;
  }
  if (flags & O_CREAT) f |= sys::kCreate;
  return f;
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, int* fd) {
  *fd = -1;
  // The opening never waits (a FIFO has no other end to wait for); the
  // cut waits until the name is known to be a regular file, so that
  // nothing else is ever cut.
  const bool truncate = (flags & O_TRUNC) != 0;
  sys::Status st;
  const bool report_create = (flags & O_CREAT) != 0 && FileChangesWatched() &&
                             sys::StatusOf(path, false, &st) != 0;
  int d = -1;
  if (int e = sys::Open(path, SysFlags(flags) | sys::kNoWait, &d)) {
    // A FIFO opened for writing with nobody reading it, or a device
    // without its hardware.
    return e == ENXIO ? kErrNotRegular : e;
  }
  if (report_create) ReportFileChange(FileChange::kCreate, path);
  int e = sys::StatusOfOpen(d, &st);
  if (e == 0) {
    if (st.directory) {
      e = EISDIR;
    } else if (!st.regular) {
      e = kErrNotRegular;
    } else if (truncate && st.size != 0) {
      // An empty file (one just made, such as a new stub) has nothing to
      // cut; cutting it anyway would make ext4 write it out at its close.
      e = sys::CutTo(d, 0);
      if (e == 0) ReportFileChange(FileChange::kTruncate, path, 0);
    }
  }
  if (e != 0) {
    sys::Close(d);
    return e;
  }
  *fd = d;
  return 0;
}

}  // namespace platform
