// The file calls of sys_file.h on Win32. Files are opened with
// CreateFileW, shared for reading, writing and deleting (so that a file
// open elsewhere can still be replaced or removed, as on POSIX), and
// handed to the C library as binary descriptors: no byte is ever turned
// into another (CR LF stays CR LF). System errors become the errno values
// the rest of platform/ knows (the numbers the Linux build shows).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "platform/sys_file.h"
#include "platform/win_text.h"

namespace platform::sys {
namespace {

// Whether the last system error made ENOENT on this thread named a
// missing folder on the way rather than a missing file.
thread_local bool path_was_missing = false;

// Tells ErrnoOf which of the codes that become ENOENT mean a missing folder, drive or share;
// ERROR_FILE_NOT_FOUND and ERROR_INVALID_NAME fall to the default and count as a missing file.
bool NamesMissingPath(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return true;
    default:
      return false;
  }
}

int ErrnoOfSystem(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      // Three codes share this branch: ERROR_DIRECTORY gives ENOTDIR, the two bad-name codes give
      // ENOENT.
      return error == ERROR_DIRECTORY ? ENOTDIR : ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOSYS;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      // Codes not listed above end up as EIO, which is why CannotLink counts EIO among its
      // reasons.
      return EIO;
  }
}

// The flag changes only when the result is ENOENT, so ShownErrorNumber speaks of this thread's
// latest ENOENT, whatever other errors came after it.
int ErrnoOf(DWORD error) {
  const int e = ErrnoOfSystem(error);
  if (e == ENOENT) path_was_missing = NamesMissingPath(error);
  return e;
}

// Must run before any further system call on the thread, since that call may replace the code
// GetLastError returns.
int LastError() {
  return ErrnoOf(::GetLastError());
}

// The handle still belongs to the descriptor: callers use it but must not close it.
HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

int64_t SecondsOf(const FILETIME& t) {
  ULARGE_INTEGER u;
  u.LowPart = t.dwLowDateTime;
  u.HighPart = t.dwHighDateTime;
  // 100 ns steps since 1601.
  return static_cast<int64_t>(u.QuadPart / 10000000ULL) - 11644473600LL;
}

void Fill(const BY_HANDLE_FILE_INFORMATION& info, DWORD type, Status* st) {
  *st = Status{};
  st->directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Pipes and consoles are not FILE_TYPE_DISK, so they come out as neither folder nor regular
  // file.
  st->regular = !st->directory && type == FILE_TYPE_DISK;
  st->link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // The high half is widened before the shift, which would otherwise lose it: high 1 and low 5
  // give 4294967301.
  st->size = static_cast<int64_t>(
      (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  st->mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  st->modified = SecondsOf(info.ftLastWriteTime);
  st->device = info.dwVolumeSerialNumber;
  // Volume serial and file index together identify the file, so two hard-linked names give the
  // same pair; PathIdentity and TextInIdentity in text_file.cc take their identities from it.
  st->file =
      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock's range: one byte far beyond any end of file, so that it keeps
// no reader or writer of the file's bytes out.
constexpr DWORD kLockLow = 0;
// With the top bit clear, the 64-bit offset stays positive even when read as signed.
constexpr DWORD kLockHigh = 0x7fffffff;

}  // namespace

// ENOENT alone no longer tells file from folder, so the thread's flag decides:
// ERROR_PATH_NOT_FOUND passed through ErrnoOf shows as 3, ERROR_FILE_NOT_FOUND as 2. Call it on
// the thread that got the error, before another ENOENT arises there.
int ShownErrorNumber(int error) {
  switch (error) {
    case ENOENT:
      return path_was_missing ? 3 : 2;
    case ENOTDIR:
      return 3;
    case EACCES:
    case EPERM:
      return 5;
    default:
      return error;
  }
}

// Returns 0 and a descriptor the caller must close, or an errno value with *fd left at -1.
int Open(const std::string& path, int flags, int* fd) {
  *fd = -1;
  DWORD access = GENERIC_READ;
  int crt = _O_BINARY | _O_NOINHERIT;
  switch (flags & kAccessMask) {
    case kWrite:
      access = GENERIC_WRITE;
      crt |= _O_WRONLY;
      break;
    case kReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      crt |= _O_RDWR;
      break;
    default:
      crt |= _O_RDONLY;
  }
  // kExclusive counts only together with kCreate and then wins over kTruncate: an existing file
  // makes CREATE_NEW fail, which becomes EEXIST. kCreate alone keeps the contents of a file that
  // is already there.
  DWORD how = OPEN_EXISTING;
  if (flags & kCreate) {
    if (flags & kExclusive) {
      how = CREATE_NEW;
    } else {
      how = (flags & kTruncate) ? CREATE_ALWAYS : OPEN_ALWAYS;
    }
  } else if (flags & kTruncate) {
    how = TRUNCATE_EXISTING;
  }
  const std::wstring wide = Widen(path);
  // Backup semantics below would let CreateFileW open a folder, so one asked for with write access
  // is turned away here. A path without attributes goes on, because CreateFileW may be about to
  // create it.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if ((flags & kAccessMask) != kRead) return EISDIR;
  }
  // A folder opens for reading only with backup semantics (its status is
  // then read as a folder's).
  HANDLE h = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, how,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  // On success the descriptor owns the handle and Close releases both; on failure the handle is
  // still ours and has to be closed here.
  const int d = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), crt);
  if (d < 0) {
    ::CloseHandle(h);
    return EMFILE;
  }
  *fd = d;
  return 0;
}

int Close(int fd) {
  return ::_close(fd) == 0 ? 0 : errno;
}

// The copy shares the file position with the original, so a Seek or Read on one moves the other.
int Duplicate(int fd, int* copy) {
  *copy = ::_dup(fd);
  return *copy < 0 ? errno : 0;
}

int Read(int fd, void* data, size_t size, size_t* done) {
  *done = 0;
  DWORD n = 0;
  // One call moves at most 0x40000000 bytes, so *done can be less than size and callers have to
  // loop for the rest.
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!::ReadFile(HandleOf(fd), data, want, &n, nullptr)) {
    const DWORD e = ::GetLastError();
    // A pipe whose writer has closed is reported as an error by Windows; here it reads as the end,
    // 0 with *done at 0.
    if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE) return 0;
    return ErrnoOf(e);
  }
  *done = n;
  return 0;
}

int Write(int fd, const void* data, size_t size, size_t* done) {
  *done = 0;
  DWORD n = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!::WriteFile(HandleOf(fd), data, want, &n, nullptr)) return LastError();
  *done = n;
  return 0;
}

// Where a ReadFile or WriteFile at an offset starts.
OVERLAPPED OverlappedAt(int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  // Made unsigned before the shift so that no sign bits come down. Offset 0x123456789 splits into
  // OffsetHigh 1 and Offset 0x23456789.
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return at;
}

// The most one ReadFile or WriteFile is asked to move (a DWORD's worth,
// kept well below it).
DWORD Chunk(size_t size) {
  // A bare cast would keep only the low 32 bits, turning a request for 0x100000000 bytes into one
  // for 0.
  return size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
}

// ReadFile and WriteFile at an offset move the file's position; it is put
// back, as pread and pwrite leave it.
int ReadAt(int fd, void* data, size_t size, int64_t offset, size_t* done) {
  *done = 0;
  HANDLE h = HandleOf(fd);
  LARGE_INTEGER zero{}, here{};
  // Moving by zero from the current position changes nothing but reports where the file stands.
  if (!::SetFilePointerEx(h, zero, &here, FILE_CURRENT)) return LastError();
  OVERLAPPED at = OverlappedAt(offset);
  DWORD n = 0;
  const DWORD want = Chunk(size);
  int e = 0;
  if (!::ReadFile(h, data, want, &n, &at)) {
    const DWORD w = ::GetLastError();
    // With an OVERLAPPED, a read starting at or past the end fails with ERROR_HANDLE_EOF instead
    // of succeeding with no bytes; it is turned back into 0 with *done at 0.
    if (w != ERROR_HANDLE_EOF) e = ErrnoOf(w);
    n = 0;
  }
  ::SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
  *done = n;
  return e;
}

int WriteAt(int fd, const void* data, size_t size, int64_t offset,
            size_t* done) {
  *done = 0;
  HANDLE h = HandleOf(fd);
  LARGE_INTEGER zero{}, here{};
  if (!::SetFilePointerEx(h, zero, &here, FILE_CURRENT)) return LastError();
  OVERLAPPED at = OverlappedAt(offset);
  DWORD n = 0;
  const DWORD want = Chunk(size);
  int e = 0;
  // The error is taken before the position is put back, since that call may set its own.
  if (!::WriteFile(h, data, want, &n, &at)) e = LastError();
  ::SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
  *done = n;
  return e;
}

int Seek(int fd, int64_t offset, int whence, int64_t* at) {
  LARGE_INTEGER to, now;
  to.QuadPart = offset;
  const DWORD how = whence == SEEK_SET   ? FILE_BEGIN
                    : whence == SEEK_END ? FILE_END
                                         : FILE_CURRENT;
  if (!::SetFilePointerEx(HandleOf(fd), to, &now, how)) return LastError();
  // Seeking by 0 with SEEK_CUR asks for the position, as FlushOut in text_file.cc does; callers
  // that don't need it pass null.
  if (at != nullptr) *at = now.QuadPart;
  return 0;
}

int CutTo(int fd, int64_t length) {
  HANDLE h = HandleOf(fd);
  LARGE_INTEGER zero{}, here{}, to{};
  if (!::SetFilePointerEx(h, zero, &here, FILE_CURRENT)) return LastError();
  to.QuadPart = length;
  int e = 0;
  // SetEndOfFile cuts at the file position, so the position has to be moved first. A length past
  // the end makes the file longer.
  if (!::SetFilePointerEx(h, to, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) {
    e = LastError();
  }
  ::SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
  return e;
}

int CutPathTo(const std::string& path, int64_t length) {
  int fd = -1;
  // Opened without kCreate, so a missing file is an error and is not created.
  if (int e = Open(path, kWrite, &fd)) return e;
  const int e = CutTo(fd, length);
  const int c = Close(fd);
  // A failed cut is reported ahead of a failed close, but the descriptor is closed either way.
  return e != 0 ? e : c;
}

// FlushFileBuffers wants a handle that may write; a file opened for
// reading is opened again for it.
int SyncData(int fd) {
  HANDLE h = HandleOf(fd);
  if (::FlushFileBuffers(h)) return 0;
  if (::GetLastError() != ERROR_ACCESS_DENIED) return LastError();
  // A second handle to the same file, with write access, flushes the data the first one could not;
  // the caller's descriptor is left as it was.
  HANDLE w = ::ReOpenFile(h, GENERIC_WRITE, kShareAll, 0);
  if (w == INVALID_HANDLE_VALUE) return LastError();
  const int e = ::FlushFileBuffers(w) ? 0 : LastError();
  ::CloseHandle(w);
  return e;
}

int SyncAll(int fd) {
  return SyncData(fd);
}

// FlushFileBuffers alone writes out and waits.
void StartWriting(int) {}

// A folder's entries reach the disk with the renames themselves
// (MOVEFILE_WRITE_THROUGH); there is nothing to flush here.
int SyncFolder(const std::string& path) {
  const DWORD a = ::GetFileAttributesW(Widen(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ENOTDIR;
}

int StatusOf(const std::string& path, bool /*follow*/, Status* status) {
  // FILE_READ_ATTRIBUTES asks for no access to the contents, and backup semantics let folders open
  // too. Links are followed in any case, as no flag asks for the link itself.
  HANDLE h = ::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  int e = 0;
  if (::GetFileInformationByHandle(h, &info)) {
    Fill(info, ::GetFileType(h), status);
  } else {
    e = LastError();
  }
  ::CloseHandle(h);
  return e;
}

int StatusOfOpen(int fd, Status* status) {
  HANDLE h = HandleOf(fd);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return LastError();
  Fill(info, ::GetFileType(h), status);
  return 0;
}

void CopyMode(int, const Status&) {}

int LinkText(const std::string&, std::string*) {
  // The answer readlink gives for a path that is no link.
  return EINVAL;
}

int LockNoWait(int fd) {
  OVERLAPPED at{};
  at.Offset = kLockLow;
  at.OffsetHigh = kLockHigh;
  if (::LockFileEx(HandleOf(fd),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at)) {
    return 0;
  }
  const DWORD e = ::GetLastError();
  // The held lock is picked out before ErrnoOf, which would make ERROR_LOCK_VIOLATION an EACCES
  // and hide that trying again may help.
  return e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING ? EWOULDBLOCK
                                                            : ErrnoOf(e);
}

void Unlock(int fd) {
  // The range must be exactly the one LockNoWait took, or the system finds no lock to release.
  OVERLAPPED at{};
  at.Offset = kLockLow;
  at.OffsetHigh = kLockHigh;
  ::UnlockFileEx(HandleOf(fd), 0, 1, 0, &at);
}

int Remove(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (::DeleteFileW(wide.c_str())) return 0;
  // DeleteFileW refuses a folder with a plain access error, so the attributes are asked to tell
  // that case apart as EISDIR.
  const DWORD a = ::GetFileAttributesW(wide.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
    return EISDIR;
  }
  return LastError();
}

int RemoveFolder(const std::string& path) {
  return ::RemoveDirectoryW(Widen(path).c_str()) ? 0 : LastError();
}

int MakeFolder(const std::string& path) {
  return ::CreateDirectoryW(Widen(path).c_str(), nullptr) ? 0 : LastError();
}

int HardLink(const std::string& from, const std::string& to, bool) {
  // CreateHardLinkW takes the new name first, hence the swapped order. An existing target is not
  // replaced but gives EEXIST.
  if (::CreateHardLinkW(Widen(to).c_str(), Widen(from).c_str(), nullptr)) {
    return 0;
  }
  return LastError();
}

int RenameOver(const std::string& from, const std::string& to) {
  // Without MOVEFILE_COPY_ALLOWED a file is not moved to another volume by copying; the call fails
  // and becomes EXDEV, which OtherFileSystem recognizes.
  if (::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return LastError();
}

int FolderNames(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  std::wstring pattern = Widen(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
    pattern += L'\\';
  }
  pattern += L'*';
  const DWORD a = ::GetFileAttributesW(Widen(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  WIN32_FIND_DATAW entry;
  HANDLE h = ::FindFirstFileW(pattern.c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) {
    // No match at all, not even "." and "..", can happen in the root of an empty drive and counts
    // as an empty folder.
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
  }
  do {
    std::string name = Narrow(entry.cFileName);
    if (name != "." && name != "..") names->push_back(std::move(name));
  } while (::FindNextFileW(h, &entry));
  // FindNextFileW returns false both at the end and on failure, so the code decides, read before
  // FindClose can change it. After a failure *names keeps the entries found so far.
  const DWORD e = ::GetLastError();
  ::FindClose(h);
  return e == ERROR_NO_MORE_FILES ? 0 : ErrnoOf(e);
}

bool CannotLink(int e) {
  return e == EXDEV || e == EACCES || e == ENOSYS || e == EIO;
}

bool OtherFileSystem(int e) {
  return e == EXDEV;
}

void SleepMs(int ms) {
  ::Sleep(static_cast<DWORD>(ms));
}

}  // namespace platform::sys
