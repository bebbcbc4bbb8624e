// The POSIX part of file_watch.h: the folder watched with inotify (on
// Linux), writers found through /proc.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/file_watch.h"
#include "platform/fs.h"

#if defined(__linux__)
#include <sys/inotify.h>
#define MAILCONV_HAVE_INOTIFY 1
#endif

namespace platform {
namespace {

#ifdef MAILCONV_HAVE_INOTIFY
constexpr uint32_t kEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE |
                             IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                             IN_DELETE_SELF | IN_MOVE_SELF;

// A failed add returns -1, which leaves wd as it was, so the next FileWatchWait tries again.
void AddDirWatch(FileWatch& w) {
  if (w.fd < 0 || w.wd >= 0) return;
  w.wd = ::inotify_add_watch(w.fd, w.dir.c_str(), kEvents);
}
#endif

}  // namespace

// An earlier watch is stopped first, so its descriptor is not leaked; w.fd must therefore be -1 or
// a descriptor this watch owns.
void FileWatchStart(FileWatch& w, const std::string& path) {
  FileWatchStop(w);
  PathParts parts = SplitPath(path);
  w.dir = parts.dir.empty() ? "./" : parts.dir;
  w.name = parts.name + parts.ext;
#ifdef MAILCONV_HAVE_INOTIFY
  // Non-blocking, because FileWatchWait reads until the queue is empty and would otherwise hang on
  // the last read.
  w.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  AddDirWatch(w);
#endif
}

bool FileWatchEvents(const FileWatch& w) {
  return w.fd >= 0;
}

bool FileWatchWait(FileWatch& w, int timeout_ms) {
#ifdef MAILCONV_HAVE_INOTIFY
  if (w.fd >= 0) {
    bool appeared = false;
    if (w.wd < 0) {
      AddDirWatch(w);
      // The directory (and so perhaps the file) came while unwatched.
      appeared = w.wd >= 0;
    }
    if (w.wd < 0) {
      SleepMs(timeout_ms);
      return false;
    }
    struct pollfd p = {w.fd, POLLIN, 0};
    // A directory that has just appeared counts as a hit without waiting. A poll ended early by a
    // signal returns false like a timeout.
    if (!appeared && ::poll(&p, 1, timeout_ms) <= 0) return false;
    bool hit = appeared;
    alignas(struct inotify_event) char buf[4096];
    // Draining the whole queue makes one burst of writes a single true, not one for each event.
    for (;;) {
      ssize_t n = ::read(w.fd, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buf + i);
        // A moved directory keeps its watch under the new name, so the watch has to be removed
        // here before w.dir can be watched afresh.
        if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          // The directory went away: watch it again once it is back.
          ::inotify_rm_watch(w.fd, w.wd);
          w.wd = -1;
          hit = true;
        } else if (e->len > 0 && w.name == e->name) {
          hit = true;
        }
        // Records vary in length: len counts the name with its padding nulls, and is 0 for events
        // on the directory itself.
        i += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      }
    }
    return hit;
  }
#endif
  SleepMs(timeout_ms);
  return false;
}

// Closing the inotify descriptor drops its watches too, so wd only needs resetting. A second call
// does nothing.
void FileWatchStop(FileWatch& w) {
  if (w.fd >= 0) ::close(w.fd);
  w.fd = -1;
  w.wd = -1;
}

FileStamp StampOf(const std::string& path) {
  FileStamp s;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<int64_t>(st.st_size);
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  s.mtime_ns =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

// False also stands for "cannot tell": a file that stat cannot reach, or no readable /proc.
bool OpenForWriting(const std::string& path) {
  struct stat target;
  if (::stat(path.c_str(), &target) != 0) return false;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (!found) {
    struct dirent* p = ::readdir(proc);
    if (p == nullptr) break;
    // Process folders have numeric names; this skips "self" and the rest.
    if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + p->d_name;
    DIR* fds = ::opendir((base + "/fd").c_str());
    if (fds == nullptr) continue;  // another user's process, or gone
    while (struct dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      struct stat st;
      // stat follows the descriptor's link, and device plus inode identify the file even when it
      // was opened under another name.
      if (::stat((base + "/fd/" + f->d_name).c_str(), &st) != 0 ||
          st.st_dev != target.st_dev || st.st_ino != target.st_ino) {
        continue;
      }
      // The open mode is in the "flags:" line of fdinfo, in octal.
      FILE* info = std::fopen((base + "/fdinfo/" + f->d_name).c_str(), "r");
      if (info == nullptr) continue;
      char line[128];
      while (std::fgets(line, sizeof line, info)) {
        unsigned flags = 0;
        if (std::sscanf(line, "flags: %o", &flags) == 1) {
          // With "flags: 0100002" the access mode is 2, O_RDWR, so a writer is found; mode 0 is a
          // reader.
          if ((flags & O_ACCMODE) != O_RDONLY) found = true;
          break;
        }
      }
      std::fclose(info);
      // Breaking out, not returning, lets both folders be closed.
      if (found) break;
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return found;
}

int64_t NowMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string TimeOfDay() {
  std::time_t t = std::time(nullptr);
  struct tm local;
  ::localtime_r(&t, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

void SleepMs(int ms) {
  if (ms <= 0) return;
  // 1500 ms becomes 1 s and 500000000 ns, as tv_nsec must stay below one second.
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep stores the time left in ts, so a signal does not lengthen or cut the sleep.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
