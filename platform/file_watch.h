// Watching one file for writes: the services MCV_WATCH needs to tell when
// a capture file has been written and closed by every writer.
//
// The file's directory is watched (on Linux with inotify: writes, closes
// after writing, creation, renames and deletion of that name; on Windows
// with ReadDirectoryChangesW: writes, size, names made, renamed or
// removed), so that a file replaced or created later is seen too. Where
// the system gives no events, FileWatchEvents is false and the caller
// compares FileStamps instead.
#ifndef PLATFORM_FILE_WATCH_H_
#define PLATFORM_FILE_WATCH_H_

#include <cstdint>
#include <string>

namespace platform {

struct FileWatch {
  int fd = -1;       // the inotify instance; -1 without events
  int wd = -1;       // the watch on the directory; -1 while it is missing
  void* system = nullptr;  // the system's own watch where it has no fd
  std::string dir;   // the watched directory, ending in "/"
  std::string name;  // the file's name in it
};

// Starts watching path (the directory may not exist yet: it is watched
// from the first FileWatchWait after it appears). Never fails: without
// inotify the watch gives no events.
void FileWatchStart(FileWatch& w, const std::string& path);
// Whether the watch tells events (inotify running).
bool FileWatchEvents(const FileWatch& w);
// Waits at most timeout_ms for events; true when one of them concerned
// the file. Without events it only sleeps.
bool FileWatchWait(FileWatch& w, int timeout_ms);
void FileWatchStop(FileWatch& w);

// What a change of the file alters: its identity, size and modification
// time. exists is false for a missing file.
struct FileStamp {
  bool exists = false;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

// True when some process that this one may inspect holds the file open
// for writing (through /proc on Linux; on Windows an open of the file that
// shares reading only fails while a writer has it open; always false where
// that cannot be known).
bool OpenForWriting(const std::string& path);

// A monotonic clock in milliseconds, and the local time of day as
// "HH:MM:SS".
int64_t NowMs();
std::string TimeOfDay();
// Sleeps for ms milliseconds.
void SleepMs(int ms);

}  // namespace platform

#endif  // PLATFORM_FILE_WATCH_H_
