// What a run needs so that a kill or a power loss leaves nothing half done:
// the run lock, plain whole-file operations for a journal, and flushes to
// the disk.
//
// Every operation returns an I/O result (0 = done, see io_error.h). The
// ones that change a file go through the file layer's fault switch like
// every other write, so tests can fail or kill a run at any of them; the
// ones that only look do not, so they never use up a fault armed for the
// program's own reads.
#ifndef PLATFORM_DURABLE_H_
#define PLATFORM_DURABLE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- The run lock: an exclusive advisory lock the kernel holds for the
// process on a small lock file. It goes with the process, however that
// ends (SIGKILL included), so a lock is never left stale.
struct RunLock {
  int fd = -1;
};
// Takes the lock without waiting, creating the lock file when it is
// missing. 0 when taken; EWOULDBLOCK when another process holds it; any
// other result when the file cannot be opened or locked.
int TryRunLock(RunLock& lock, const std::string& path);
// Gives the lock up (ending the process does the same).
void ReleaseRunLock(RunLock& lock);

// Sleeps for about ms milliseconds.
void SleepMilliseconds(int ms);

// ---- Whole files and pieces of them, by name.

// The byte size of a regular file (a link to one is followed); ENOENT
// when there is none, EISDIR or EINVAL when the name is something else.
int FileByteSize(const std::string& path, int64_t* size);
// The names in a directory, "." and ".." left out, in no order.
int ListNames(const std::string& path, std::vector<std::string>* names);
// Reads the whole file into *bytes.
int ReadAllBytes(const std::string& path, std::string* bytes);
// Reads the file from offset in pieces, handing each to take: to its end,
// or length bytes at most when length is not negative.
int ReadFileFrom(const std::string& path, int64_t offset,
                 const std::function<void(std::string_view)>& take,
                 int64_t length = -1);
// ReadFileFrom through the caller's two buffers in turn: the bytes of a
// piece stay as they are until the call of take for the next piece has
// returned (the last piece's as long as the buffers last), so that a piece
// can still be looked at (on another thread) while the next is read. The
// same reads in the same order as ReadFileFrom.
int ReadFileFromInTurns(const std::string& path, int64_t offset,
                        std::vector<char> (&buffers)[2],
                        const std::function<void(std::string_view)>& take,
                        int64_t length = -1);
// Writes bytes at offset into an existing file (nothing else changes).
int WriteFileAt(const std::string& path, int64_t offset,
                std::string_view bytes);
// Creates the file (an existing one is emptied) holding bytes.
int CreateFileWith(const std::string& path, std::string_view bytes);
// Cuts the file to length bytes (never makes it longer: a shorter file is
// left as it is).
int CutFileTo(const std::string& path, int64_t length);
// Removes a directory, which must be empty.
int RemoveDir(const std::string& path);

// ---- An append-only file written in order (a journal).
struct AppendFile {
  int fd = -1;
  std::string path;
};
// Creates the file empty (an existing one is emptied) for appending.
int CreateAppendFile(AppendFile& f, const std::string& path);
// Opens an existing file for appending.
int OpenAppendFile(AppendFile& f, const std::string& path);
int AppendBytes(AppendFile& f, std::string_view bytes);
// Writes bytes over the file's own at offset (the end of what was
// appended stays where it was).
int WriteAppendFileAt(AppendFile& f, int64_t offset, std::string_view bytes);
// Flushes what was appended to the disk (nothing when flushes are off).
int SyncAppendFile(AppendFile& f);
int CloseAppendFile(AppendFile& f);

// ---- Flushes to the disk.

// False once a test or benchmark build has called
// SetFlushesForTesting(false): the programs then skip every flush below
// (and SyncAppendFile), so that their own work can be measured and tests
// that run them many times are quick. The programs as delivered always
// flush.
bool FlushesWanted();
void SetFlushesForTesting(bool on);
// Writes what the system holds of a regular file to the disk.
int SyncFile(const std::string& path);
// Makes the names in a directory (files made, renamed or removed) durable.
int SyncDirectory(const std::string& path);
// SyncFile of every file, then SyncDirectory of every folder, the flushes
// of each kind issued together (on a few threads at once), so that the
// file system can commit them in one go instead of one after another.
// Returns the first failure, its name in *failed.
int SyncTogether(const std::vector<std::string>& files,
                 const std::vector<std::string>& folders, std::string* failed);

}  // namespace platform

#endif  // PLATFORM_DURABLE_H_
