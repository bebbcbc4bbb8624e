#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/io_error.h"

namespace platform {
namespace {

constexpr int kMaxLinks = 40;

std::string DirectoryOf(const std::string& path) {
  std::string dir = SplitPath(path).dir;
  return dir.empty() ? "." : dir;
}

// Opens a file for reading without ever waiting (a FIFO opens at once) and
// only when it is a regular file.
int OpenRegular(const std::string& name, int* fd_out) {
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int e = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (e != 0) {
    ::close(fd);
    return e;
  }
  *fd_out = fd;
  return 0;
}

// Writes bytes to a new file beside `to` and renames it over `to`.
int WriteAndRename(const std::string& bytes, const std::string& to) {
  Replacement r;
  int e = BeginReplacement(r, to);
  if (e == 0) {
    WriteText(r.out, bytes);
    e = FinishReplacement(r);
  }
  if (e == 0) e = CommitReplacement(r);
  if (e != 0) DiscardReplacement(r);
  return e;
}

bool CannotLink(int e) {
  return e == EXDEV || e == EPERM || e == EMLINK || e == ENOTSUP ||
         e == EOPNOTSUPP || e == ENOSYS;
}

}  // namespace

std::string LinkTarget(const std::string& name) {
  std::string path = name;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> buf(static_cast<size_t>(st.st_size) + 256);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) break;
    std::string link(buf.data(), static_cast<size_t>(n));
    path = link[0] == '/' ? link : SplitPath(path).dir + link;
  }
  return path;
}

bool IsRegularFile(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int BeginReplacement(Replacement& r, const std::string& name) {
  r = Replacement{};
  r.target = LinkTarget(name);
  r.temp = r.target + ".NEW";
  if (int e = CheckFault(FileOp::kOpen, r.temp)) return e;
  // The name is the installer's own: what stands there is the unfinished
  // new file of a run that was killed.
  if (::unlink(r.temp.c_str()) == 0) {
    ReportFileChange(FileChange::kRemove, r.temp);
  } else if (errno != ENOENT) {
    return errno;
  }
  int fd = ::open(r.temp.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ReportFileChange(FileChange::kCreate, r.temp);
  struct stat st;
  if (::stat(r.target.c_str(), &st) == 0) {
    // Best effort: a file system without permission bits keeps its own.
    (void)::fchmod(fd, st.st_mode & 07777);
  }
  r.sync_fd = ::dup(fd);
  if (r.sync_fd < 0) {
    int e = errno;
    ::close(fd);
    if (::unlink(r.temp.c_str()) == 0) {
      ReportFileChange(FileChange::kRemove, r.temp);
    }
    return e;
  }
  r.out.fd = fd;
  r.out.path = r.temp;
  return 0;
}

int FinishReplacement(Replacement& r) {
  int e = r.out.fd >= 0 ? CloseTextOut(r.out) : kErrNotOpen;
  if (r.sync_fd >= 0) {
    if (e == 0) {
      if (::fsync(r.sync_fd) != 0) {
        e = errno;
      } else {
        ReportFileChange(FileChange::kSyncFile, r.temp);
      }
    }
    ::close(r.sync_fd);
    r.sync_fd = -1;
  }
  return e;
}

int CommitReplacement(Replacement& r) {
  if (int e = CheckFault(FileOp::kRename, r.temp)) return e;
  if (std::rename(r.temp.c_str(), r.target.c_str()) != 0) return errno;
  ReportFileChange(FileChange::kRename, r.temp, 0, {}, r.target);
  SyncDirectory(DirectoryOf(r.target));
  return 0;
}

void DiscardReplacement(Replacement& r) {
  if (r.out.fd >= 0) CloseTextOut(r.out);
  if (r.sync_fd >= 0) ::close(r.sync_fd);
  r.sync_fd = -1;
  if (!r.temp.empty() && ::unlink(r.temp.c_str()) == 0) {
    ReportFileChange(FileChange::kRemove, r.temp);
  }
}

int LinkOrCopyFile(const std::string& from, const std::string& to) {
  if (int e = CheckFault(FileOp::kRename, from)) return e;
  if (Exists(to)) return EEXIST;
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
               AT_SYMLINK_FOLLOW) == 0) {
    ReportFileChange(FileChange::kLink, LinkTarget(from), 0, {}, to);
    SyncDirectory(DirectoryOf(to));
    return 0;
  }
  if (!CannotLink(errno)) return errno;
  std::string bytes;
  if (int e = ReadWholeFile(from, &bytes)) return e;
  return WriteAndRename(bytes, to);
}

int MoveFileOver(const std::string& from, const std::string& name) {
  if (int e = CheckFault(FileOp::kRename, from)) return e;
  const std::string target = LinkTarget(name);
  struct stat a, b;
  if (::lstat(from.c_str(), &a) == 0 && ::stat(target.c_str(), &b) == 0 &&
      a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    // Two names of one file: a rename would leave both in place.
    if (::unlink(from.c_str()) != 0) return errno;
    ReportFileChange(FileChange::kRemove, from);
    SyncDirectory(DirectoryOf(from));
    return 0;
  }
  if (std::rename(from.c_str(), target.c_str()) == 0) {
    ReportFileChange(FileChange::kRename, from, 0, {}, target);
    SyncDirectory(DirectoryOf(target));
    if (DirectoryOf(from) != DirectoryOf(target)) {
      SyncDirectory(DirectoryOf(from));
    }
    return 0;
  }
  if (errno != EXDEV) return errno;
  std::string bytes;
  if (int e = ReadWholeFile(from, &bytes)) return e;
  if (int e = WriteAndRename(bytes, target)) return e;
  if (::unlink(from.c_str()) != 0) return errno;
  ReportFileChange(FileChange::kRemove, from);
  SyncDirectory(DirectoryOf(from));
  return 0;
}

int ReadWholeFile(const std::string& name, std::string* bytes) {
  bytes->clear();
  if (int e = CheckFault(FileOp::kOpen, name)) return e;
  int fd = -1;
  if (int e = OpenRegular(name, &fd)) return e;
  int error = CheckFault(FileOp::kRead, name);
  char buf[8192];
  while (error == 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    bytes->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (error != 0) bytes->clear();
  return error;
}

}  // namespace platform
