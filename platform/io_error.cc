#include "platform/io_error.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/process_system.h"

namespace platform {
namespace {

struct Fault {
  FileOp op;
  std::string path_part;
  int skip;
  int error;
  int times;
};

std::vector<Fault>& Faults() {
  static std::vector<Fault> faults;
  return faults;
}

// The kill point of SetKillAtForTesting: the number of the operation
// before which the process ends, or 0 for none.
long g_kill_at = 0;

std::atomic<FileOpHook> g_hook{nullptr};
FileChangeHook g_change_hook = nullptr;

// The fault table and the kill counter are met from more than one thread
// (during a conversion the capture is read, and the lists written, on
// threads of their own).
std::mutex& FaultLock() {
  static std::mutex lock;
  return lock;
}

// Whether a fault is armed or a kill point set: kept under the lock, read
// without it, so that a file operation of a run with nothing armed takes
// no lock.
std::atomic<bool> g_armed{false};

// Under the lock, after the table or the kill point changed.
void NoteArmed() {
  g_armed.store(!Faults().empty() || g_kill_at > 0, std::memory_order_release);
}

}  // namespace

bool NoRoomError(int error) {
#ifdef EDQUOT  // not every system has quotas
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC || error == kErrShortWrite;
}

bool MayChangeAFile(FileOp op) {
  switch (op) {
    case FileOp::kOpen:
    case FileOp::kWrite:
    case FileOp::kTruncate:
    case FileOp::kRename:
    case FileOp::kErase:
    case FileOp::kMakeDir:
      return true;
    default:
      return false;
  }
}

void SetKillAtForTesting(long n) {
  std::lock_guard<std::mutex> hold(FaultLock());
  g_kill_at = n > 0 ? n : 0;
  NoteArmed();
}

void SetFileOpHookForTesting(FileOpHook hook) {
  g_hook.store(hook, std::memory_order_release);
}

bool FileOpHookSet() {
  return g_hook.load(std::memory_order_acquire) != nullptr;
}

void SetFileChangeHookForTesting(FileChangeHook hook) {
  g_change_hook = hook;
}

bool FileChangesWatched() {
  return g_change_hook != nullptr;
}

void ReportFileChange(FileChange change, std::string_view path, int64_t offset,
                      std::string_view bytes, std::string_view to) {
  if (g_change_hook == nullptr) return;
  g_change_hook(FileChangeReport{change, path, to, offset, bytes});
}

void InjectFault(FileOp op, std::string_view path_part, int skip, int error,
                 int times) {
  std::lock_guard<std::mutex> hold(FaultLock());
  Faults().push_back({op, std::string(path_part), skip, error, times});
  NoteArmed();
}

void ClearFaults() {
  std::lock_guard<std::mutex> hold(FaultLock());
  Faults().clear();
  NoteArmed();
}

int CheckFault(FileOp op, std::string_view path) {
  const FileOpHook hook = g_hook.load(std::memory_order_acquire);
  // A run as delivered: no hook, nothing armed, no lock.
  if (hook == nullptr && !g_armed.load(std::memory_order_acquire)) return 0;
  if (MayChangeAFile(op)) {
    bool kill_now = false;
    {
      std::lock_guard<std::mutex> hold(FaultLock());
      kill_now = g_kill_at > 0 && --g_kill_at == 0;
      if (kill_now) NoteArmed();
    }
    if (kill_now) KillSelfNow();
  }
  // The hook may wait (a paced test run): it is called outside the lock.
  if (hook != nullptr) {
    if (int e = hook(op, path)) return e;
  }
  std::lock_guard<std::mutex> hold(FaultLock());
  auto& faults = Faults();
  for (size_t i = 0; i < faults.size(); ++i) {
    Fault& f = faults[i];
    if (f.op != op || path.find(f.path_part) == std::string_view::npos) {
      continue;
    }
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    int error = f.error;
    if (--f.times <= 0) {
      faults.erase(faults.begin() + i);
      NoteArmed();
    }
    return error;
  }
  return 0;
}

std::string IoErrorText(int error) {
  switch (error) {
    case kErrReadPastEnd:
      return "Read past end of file";
    case kErrShortWrite:
      return "Disk write error";
    case kErrNotOpen:
      return "File not open";
    case kErrNotRegular:
      return "Not a regular file";
    default:
      return std::strerror(error);
  }
}

}  // namespace platform
