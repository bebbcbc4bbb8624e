/*
 * Builds new content in a ".NEW" file beside the target and renames it into place. The calls go in
 * order: BeginReplacement, writing to r.out, FinishReplacement, then CommitReplacement, with
 * DiscardReplacement as the way out after a failure. Backups and moves first try a single link or
 * rename and fall back to reading the whole file and running that same sequence when the file
 * system cannot do it. Names are resolved through LinkTarget first, so that a rename lands on the
 * real file and not on the link.
 */
#include "platform/replace_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/io_error.h"
#include "platform/sys_file.h"

namespace platform {
namespace {

// Bounds the walk along links, so two links that point at each other end it after 40 steps instead
// of looping for ever.
constexpr int kMaxLinks = 40;

std::string DirectoryOf(const std::string& path) {
  std::string dir = SplitPath(path).dir;
  // A bare file name has no directory part; "." gives SyncDirectory a directory it can open.
  return dir.empty() ? "." : dir;
}

// Opens a file for reading without ever waiting (a FIFO opens at once) and
// only when it is a regular file.
int OpenRegular(const std::string& name, int* fd_out) {
  int fd = -1;
  if (int e = sys::Open(name, sys::kRead | sys::kNoWait, &fd)) return e;
  sys::Status st;
  // The type is taken from the open descriptor, not the name, so it describes the very file that
  // will be read even if the name changes meanwhile.
  int e = sys::StatusOfOpen(fd, &st);
  if (e == 0 && !st.regular) e = EINVAL;
  if (e != 0) {
    sys::Close(fd);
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
    // A write error need not be checked here, because FinishReplacement returns the first failure
    // of the writes.
    WriteText(r.out, bytes);
    e = FinishReplacement(r);
  }
  if (e == 0) e = CommitReplacement(r);
  if (e != 0) DiscardReplacement(r);
  return e;
}

}  // namespace

std::string LinkTarget(const std::string& name) {
  std::string path = name;
  for (int i = 0; i < kMaxLinks; ++i) {
    std::string link;
    if (sys::LinkText(path, &link) != 0 || link.empty()) break;
    // A relative link counts from its own directory: "tpk/link1" holding "real/config.tpk" leads
    // to "tpk/real/config.tpk". An absolute one replaces the path outright.
    path = IsAbsolutePath(link) ? link : SplitPath(path).dir + link;
  }
  return path;
}

bool IsRegularFile(const std::string& name) {
  sys::Status st;
  return sys::StatusOf(name, true, &st) == 0 && st.regular;
}

int BeginReplacement(Replacement& r, const std::string& name) {
  // The old contents of r are dropped without closing anything, so r must not hold a replacement
  // that is still open.
  r = Replacement{};
  r.target = LinkTarget(name);
  r.temp = r.target + ".NEW";
  if (int e = CheckFault(FileOp::kOpen, r.temp)) return e;
  // The name is the installer's own: what stands there is the unfinished
  // new file of a run that was killed.
  if (int e = sys::Remove(r.temp); e == 0) {
    ReportFileChange(FileChange::kRemove, r.temp);
  } else if (e != ENOENT) {
    return e;
  }
  int fd = -1;
  if (int e = sys::Open(r.temp, sys::kWrite | sys::kCreate | sys::kExclusive,
                        &fd)) {
    return e;
  }
  ReportFileChange(FileChange::kCreate, r.temp);
  sys::Status st;
  if (sys::StatusOf(r.target, true, &st) == 0) {
    // Best effort: a file system without permission bits keeps its own.
    sys::CopyMode(fd, st);
  }
  // CloseTextOut writes out the buffered text and closes its descriptor in one step. The second
  // descriptor outlives that close, so the flush to disk can come after the last bytes are
  // written.
  if (int e = sys::Duplicate(fd, &r.sync_fd)) {
    r.sync_fd = -1;
    sys::Close(fd);
    if (sys::Remove(r.temp) == 0) {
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
    // After a failed close the content is incomplete, so flushing it is pointless, but sync_fd is
    // still closed below.
    if (e == 0) {
      if (int s = sys::SyncAll(r.sync_fd)) {
        e = s;
      } else {
        ReportFileChange(FileChange::kSyncFile, r.temp);
      }
    }
    sys::Close(r.sync_fd);
    r.sync_fd = -1;
  }
  return e;
}

int CommitReplacement(Replacement& r) {
  if (int e = CheckFault(FileOp::kRename, r.temp)) return e;
  // FinishReplacement must have succeeded before this point; renaming earlier could put a partly
  // written file under the target's name.
  if (int e = sys::RenameOver(r.temp, r.target)) return e;
  ReportFileChange(FileChange::kRename, r.temp, 0, {}, r.target);
  SyncDirectory(DirectoryOf(r.target));
  return 0;
}

void DiscardReplacement(Replacement& r) {
  if (r.out.fd >= 0) CloseTextOut(r.out);
  if (r.sync_fd >= 0) sys::Close(r.sync_fd);
  r.sync_fd = -1;
  if (!r.temp.empty() && sys::Remove(r.temp) == 0) {
    ReportFileChange(FileChange::kRemove, r.temp);
  }
}

int LinkOrCopyFile(const std::string& from, const std::string& to) {
  if (int e = CheckFault(FileOp::kRename, from)) return e;
  // The copy below ends in a rename that would silently replace an existing file, so the EEXIST
  // rule has to be enforced here.
  if (Exists(to)) return EEXIST;
  const int linked = sys::HardLink(from, to, true);
  if (linked == 0) {
    ReportFileChange(FileChange::kLink, LinkTarget(from), 0, {}, to);
    SyncDirectory(DirectoryOf(to));
    return 0;
  }
  // Only errors meaning that the two names cannot be linked lead to a copy; others are returned as
  // they are.
  if (!sys::CannotLink(linked)) return linked;
  std::string bytes;
  if (int e = ReadWholeFile(from, &bytes)) return e;
  return WriteAndRename(bytes, to);
}

int MoveFileOver(const std::string& from, const std::string& name) {
  if (int e = CheckFault(FileOp::kRename, from)) return e;
  const std::string target = LinkTarget(name);
  sys::Status a, b;
  // `from` is examined without following links. A symbolic link pointing at the target is
  // therefore a different file and goes on to the rename, while a second hard link to the target
  // matches on device and file number.
  if (sys::StatusOf(from, false, &a) == 0 &&
      sys::StatusOf(target, true, &b) == 0 && a.device == b.device &&
      a.file == b.file) {
    // Two names of one file: a rename would leave both in place.
    if (int e = sys::Remove(from)) return e;
    ReportFileChange(FileChange::kRemove, from);
    SyncDirectory(DirectoryOf(from));
    return 0;
  }
  const int renamed = sys::RenameOver(from, target);
  if (renamed == 0) {
    ReportFileChange(FileChange::kRename, from, 0, {}, target);
    SyncDirectory(DirectoryOf(target));
    // A move between directories changes both, so both are flushed; within one directory a single
    // flush is enough.
    if (DirectoryOf(from) != DirectoryOf(target)) {
      SyncDirectory(DirectoryOf(from));
    }
    return 0;
  }
  if (!sys::OtherFileSystem(renamed)) return renamed;
  std::string bytes;
  if (int e = ReadWholeFile(from, &bytes)) return e;
  if (int e = WriteAndRename(bytes, target)) return e;
  // `from` is erased only once the copy is in place, so a failure at any step leaves the content
  // under at least one name. If the erase itself fails, both names remain.
  if (int e = sys::Remove(from)) return e;
  ReportFileChange(FileChange::kRemove, from);
  SyncDirectory(DirectoryOf(from));
  return 0;
}

int ReadWholeFile(const std::string& name, std::string* bytes) {
  bytes->clear();
  if (int e = CheckFault(FileOp::kOpen, name)) return e;
  int fd = -1;
  if (int e = OpenRegular(name, &fd)) return e;
  // The read fault is asked for once per file, not per block, and goes into error so that the
  // descriptor is still closed below.
  int error = CheckFault(FileOp::kRead, name);
  char buf[8192];
  while (error == 0) {
    size_t n = 0;
    if (int e = sys::Read(fd, buf, sizeof buf, &n)) {
      if (e == EINTR) continue;
      error = e;
      break;
    }
    if (n == 0) break;
    bytes->append(buf, n);
  }
  sys::Close(fd);
  // Blocks read before a failure are dropped, so a caller does not get part of a file.
  if (error != 0) bytes->clear();
  return error;
}

}  // namespace platform
