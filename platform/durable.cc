#include "platform/durable.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/io_error.h"
#include "platform/regular_file.h"
#include "platform/sys_file.h"

namespace platform {
namespace {

// Writes the bytes at offset (at the file's position when negative). A
// test that follows every change hears of what reached the file, at `at`
// (where the bytes begin), a part cut short by a failure included.
int WriteAll(int fd, const std::string& path, std::string_view bytes,
             int64_t offset, int64_t at) {
  const char* data = bytes.data();
  size_t size = bytes.size();
  auto report = [&] {
    const size_t done = bytes.size() - size;
    if (done > 0) {
      ReportFileChange(FileChange::kWrite, path, at, bytes.substr(0, done));
    }
  };
  while (size > 0) {
    size_t n = 0;
    if (int e = offset >= 0 ? sys::WriteAt(fd, data, size, offset, &n)
                            : sys::Write(fd, data, size, &n)) {
      if (e == EINTR) continue;
      report();
      return e;
    }
    if (n == 0) {
      report();
      return kErrShortWrite;
    }
    data += n;
    size -= n;
    if (offset >= 0) offset += static_cast<int64_t>(n);
  }
  report();
  return 0;
}

// Opens a regular file; anything else (a FIFO, a device) is refused
// without waiting on it.
int OpenRegular(const std::string& path, int flags, int* fd) {
  return OpenRegularFile(path, flags, fd);
}

}  // namespace

int TryRunLock(RunLock& lock, const std::string& path) {
  if (lock.fd < 0) {
    if (int e = CheckFault(FileOp::kOpen, path)) return e;
    if (int e = OpenRegular(path, O_RDWR | O_CREAT, &lock.fd)) return e;
  }
  return sys::LockNoWait(lock.fd);
}

void ReleaseRunLock(RunLock& lock) {
  if (lock.fd < 0) return;
  sys::Unlock(lock.fd);
  sys::Close(lock.fd);
  lock.fd = -1;
}

void SleepMilliseconds(int ms) {
  sys::SleepMs(ms);
}

int FileByteSize(const std::string& path, int64_t* size) {
  sys::Status st;
  if (int e = sys::StatusOf(path, true, &st)) return e;
  if (!st.regular) return st.directory ? EISDIR : EINVAL;
  *size = st.size;
  return 0;
}

int ListNames(const std::string& path, std::vector<std::string>* names) {
  const int e = sys::FolderNames(path, names);
  // A listing cut short keeps what it found.
  return names->empty() ? e : 0;
}

int ReadAllBytes(const std::string& path, std::string* bytes) {
  bytes->clear();
  return ReadFileFrom(path, 0,
                      [&](std::string_view piece) { bytes->append(piece); });
}

namespace {

int ReadPieces(const std::string& path, int64_t offset,
               std::vector<char> (&pair)[2],
               const std::function<void(std::string_view)>& take,
               int64_t length, int buffers) {
  int fd = -1;
  if (int e = OpenRegular(path, O_RDONLY, &fd)) return e;
  int turn = 0;
  int result = 0;
  for (;;) {
    std::vector<char>& buffer = pair[turn];
    if (buffer.size() != (1 << 20)) buffer.resize(1 << 20);
    turn = (turn + 1) % buffers;
    size_t want = buffer.size();
    if (length >= 0 && static_cast<int64_t>(want) > length) {
      want = static_cast<size_t>(length);
    }
    if (want == 0) break;
    size_t n = 0;
    if (int e = sys::ReadAt(fd, buffer.data(), want, offset, &n)) {
      if (e == EINTR) continue;
      result = e;
      break;
    }
    if (n == 0) break;
    take(std::string_view(buffer.data(), n));
    offset += static_cast<int64_t>(n);
    if (length >= 0) length -= static_cast<int64_t>(n);
  }
  sys::Close(fd);
  return result;
}

}  // namespace

int ReadFileFrom(const std::string& path, int64_t offset,
                 const std::function<void(std::string_view)>& take,
                 int64_t length) {
  std::vector<char> buffers[2];
  return ReadPieces(path, offset, buffers, take, length, 1);
}

int ReadFileFromInTurns(const std::string& path, int64_t offset,
                        std::vector<char> (&buffers)[2],
                        const std::function<void(std::string_view)>& take,
                        int64_t length) {
  return ReadPieces(path, offset, buffers, take, length, 2);
}

int WriteFileAt(const std::string& path, int64_t offset,
                std::string_view bytes) {
  if (int e = CheckFault(FileOp::kWrite, path)) return e;
  int fd = -1;
  if (int e = OpenRegular(path, O_WRONLY, &fd)) return e;
  int e = WriteAll(fd, path, bytes, offset, offset);
  if (int c = sys::Close(fd); c != 0 && e == 0) e = c;
  return e;
}

int CreateFileWith(const std::string& path, std::string_view bytes) {
  if (int e = CheckFault(FileOp::kWrite, path)) return e;
  int fd = -1;
  if (int e = OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC, &fd)) return e;
  int e = WriteAll(fd, path, bytes, -1, 0);
  if (int c = sys::Close(fd); c != 0 && e == 0) e = c;
  return e;
}

int CutFileTo(const std::string& path, int64_t length) {
  int64_t size = 0;
  if (int e = FileByteSize(path, &size)) return e;
  if (size <= length) return 0;
  if (int e = CheckFault(FileOp::kTruncate, path)) return e;
  if (int e = sys::CutPathTo(path, length)) return e;
  ReportFileChange(FileChange::kTruncate, path, length);
  return 0;
}

int RemoveDir(const std::string& path) {
  if (int e = CheckFault(FileOp::kErase, path)) return e;
  if (int e = sys::RemoveFolder(path)) return e;
  ReportFileChange(FileChange::kRemoveDir, path);
  return 0;
}

int CreateAppendFile(AppendFile& f, const std::string& path) {
  f.path = path;
  if (int e = CheckFault(FileOp::kOpen, path)) return e;
  return OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC, &f.fd);
}

int OpenAppendFile(AppendFile& f, const std::string& path) {
  f.path = path;
  if (int e = CheckFault(FileOp::kOpen, path)) return e;
  if (int e = OpenRegular(path, O_WRONLY, &f.fd)) return e;
  if (int e = sys::Seek(f.fd, 0, SEEK_END, nullptr)) {
    sys::Close(f.fd);
    f.fd = -1;
    return e;
  }
  return 0;
}

int AppendBytes(AppendFile& f, std::string_view bytes) {
  if (f.fd < 0) return kErrNotOpen;
  if (int e = CheckFault(FileOp::kWrite, f.path)) return e;
  // Where the bytes go, for a test that follows every change (the file
  // has one writer).
  int64_t at = 0;
  if (FileChangesWatched()) sys::Seek(f.fd, 0, SEEK_END, &at);
  return WriteAll(f.fd, f.path, bytes, -1, at);
}

int WriteAppendFileAt(AppendFile& f, int64_t offset, std::string_view bytes) {
  if (f.fd < 0) return kErrNotOpen;
  if (int e = CheckFault(FileOp::kWrite, f.path)) return e;
  return WriteAll(f.fd, f.path, bytes, offset, offset);
}

int SyncAppendFile(AppendFile& f) {
  if (f.fd < 0) return kErrNotOpen;
  if (!FlushesWanted()) return 0;
  if (int e = sys::SyncData(f.fd)) return e;
  ReportFileChange(FileChange::kSyncFile, f.path);
  return 0;
}

int CloseAppendFile(AppendFile& f) {
  if (f.fd < 0) return kErrNotOpen;
  int e = sys::Close(f.fd);
  f.fd = -1;
  return e;
}

namespace {
// Read on the threads that write; set before any of them start.
std::atomic<bool> flushes_wanted{true};
}  // namespace

bool FlushesWanted() {
  return flushes_wanted.load(std::memory_order_relaxed);
}

void SetFlushesForTesting(bool on) {
  flushes_wanted.store(on, std::memory_order_relaxed);
}

int SyncFile(const std::string& path) {
  if (!FlushesWanted()) return 0;
  int fd = -1;
  if (int e = OpenRegular(path, O_RDONLY, &fd)) return e;
  int e = sys::SyncAll(fd);
  sys::Close(fd);
  if (e == 0) ReportFileChange(FileChange::kSyncFile, path);
  return e;
}

int SyncDirectory(const std::string& path) {
  if (!FlushesWanted()) return 0;
  int e = sys::SyncFolder(path);
  // Some file systems cannot flush a directory; that is no failure.
  if (e == EINVAL || e == EROFS) e = 0;
  if (e == 0) ReportFileChange(FileChange::kSyncDir, path);
  return e;
}

namespace {

// Runs flush over every name on up to kFlushers threads at once.
int FlushAll(const std::vector<std::string>& names,
             int (*flush)(const std::string&), std::string* failed) {
  constexpr size_t kFlushers = 16;
  if (names.empty() || !FlushesWanted()) return 0;
  std::atomic<size_t> next{0};
  std::mutex first_failure;
  int error = 0;
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < names.size();) {
      if (int e = flush(names[i])) {
        std::lock_guard<std::mutex> hold(first_failure);
        if (error == 0) {
          error = e;
          *failed = names[i];
        }
      }
    }
  };
  std::vector<std::thread> flushers;
  const size_t helpers = std::min(kFlushers, names.size()) - 1;
  for (size_t k = 0; k < helpers; ++k) flushers.emplace_back(work);
  work();
  for (std::thread& t : flushers) t.join();
  return error;
}

// Starts the writing of every file, one after another (on several
// threads at once the starts wait for each other), so that the data of
// all of them is on its way, and in the file system's same commit, when
// the first flush waits. A file that cannot be opened is left to its flush.
void StartWritingAll(const std::vector<std::string>& files) {
  if (files.size() < 2 || !FlushesWanted()) return;
  for (const std::string& path : files) {
    int fd = -1;
    if (OpenRegular(path, O_RDONLY, &fd) != 0) continue;
    sys::StartWriting(fd);
    sys::Close(fd);
  }
}

}  // namespace

int SyncTogether(const std::vector<std::string>& files,
                 const std::vector<std::string>& folders, std::string* failed) {
  StartWritingAll(files);
  if (int e = FlushAll(files, SyncFile, failed)) return e;
  return FlushAll(folders, SyncDirectory, failed);
}

}  // namespace platform
