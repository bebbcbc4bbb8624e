// The Windows part of file_watch.h: the folder watched with
// ReadDirectoryChangesW, a writer told by an open that shares reading only.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/file_watch.h"
#include "platform/fs.h"
#include "platform/win_text.h"

namespace platform {
namespace {

constexpr DWORD kChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
    FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

// The watch on the folder: its handle, the read of changes in progress
// and where they arrive.
struct FolderWatch {
  HANDLE folder = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED overlapped{};
  bool reading = false;
  alignas(DWORD) char buf[16384];
};

FolderWatch* Of(const FileWatch& w) {
  return static_cast<FolderWatch*>(w.system);
}

void CloseFolder(FolderWatch& f) {
  if (f.folder == INVALID_HANDLE_VALUE) return;
  if (f.reading) {
    ::CancelIoEx(f.folder, &f.overlapped);
    DWORD ignored = 0;
    ::GetOverlappedResult(f.folder, &f.overlapped, &ignored, TRUE);
    f.reading = false;
  }
  ::CloseHandle(f.folder);
  f.folder = INVALID_HANDLE_VALUE;
}

// Opens the folder when it is there and starts a read of its changes.
// False while it is missing (or cannot be watched).
bool StartRead(FileWatch& w) {
  FolderWatch& f = *Of(w);
  if (f.folder == INVALID_HANDLE_VALUE) {
    f.folder = ::CreateFileW(
        Widen(w.dir).c_str(), FILE_LIST_DIRECTORY,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
        nullptr);
    if (f.folder == INVALID_HANDLE_VALUE) return false;
  }
  if (f.reading) return true;
  ::ResetEvent(f.event);
  f.overlapped = OVERLAPPED{};
  f.overlapped.hEvent = f.event;
  if (!::ReadDirectoryChangesW(f.folder, f.buf, sizeof f.buf, FALSE, kChanges,
                               nullptr, &f.overlapped, nullptr)) {
    CloseFolder(f);
    return false;
  }
  f.reading = true;
  return true;
}

// Names on Windows are the same whatever their case.
bool SameName(const std::wstring& a, const wchar_t* b, size_t b_len) {
  if (a.size() != b_len) return false;
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b,
                                static_cast<int>(b_len), TRUE) == CSTR_EQUAL;
}

}  // namespace

void FileWatchStart(FileWatch& w, const std::string& path) {
  FileWatchStop(w);
  PathParts parts = SplitPath(path);
  w.dir = parts.dir.empty() ? ".\\" : parts.dir;
  w.name = parts.name + parts.ext;
  auto* f = new FolderWatch;
  f->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (f->event == nullptr) {
    delete f;
    return;
  }
  w.system = f;
  StartRead(w);
}

bool FileWatchEvents(const FileWatch& w) {
  return w.system != nullptr;
}

bool FileWatchWait(FileWatch& w, int timeout_ms) {
  FolderWatch* f = Of(w);
  if (f == nullptr) {
    SleepMs(timeout_ms);
    return false;
  }
  bool appeared = false;
  if (f->folder == INVALID_HANDLE_VALUE) {
    // The folder (and so perhaps the file) came while unwatched.
    appeared = StartRead(w);
    if (!appeared) {
      SleepMs(timeout_ms);
      return false;
    }
  }
  if (!appeared &&
      ::WaitForSingleObject(f->event, static_cast<DWORD>(timeout_ms)) !=
          WAIT_OBJECT_0) {
    return false;
  }
  if (appeared) return true;
  DWORD got = 0;
  const bool ok =
      ::GetOverlappedResult(f->folder, &f->overlapped, &got, FALSE) != 0;
  f->reading = false;
  if (!ok) {
    // The folder went away: watch it again once it is back.
    CloseFolder(*f);
    return true;
  }
  // Nothing told (the changes did not fit): the file may be among them.
  bool hit = got == 0;
  const std::wstring name = Widen(w.name);
  for (DWORD at = 0; got != 0 && at < got;) {
    const auto* n =
        reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(f->buf + at);
    if (SameName(name, n->FileName, n->FileNameLength / sizeof(wchar_t))) {
      hit = true;
    }
    if (n->NextEntryOffset == 0) break;
    at += n->NextEntryOffset;
  }
  StartRead(w);
  return hit;
}

void FileWatchStop(FileWatch& w) {
  if (FolderWatch* f = Of(w)) {
    CloseFolder(*f);
    ::CloseHandle(f->event);
    delete f;
  }
  w.system = nullptr;
}

FileStamp StampOf(const std::string& path) {
  FileStamp s;
  HANDLE h = ::CreateFileW(
      Widen(path).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return s;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(h, &info)) {
    s.exists = true;
    // The file index with the volume: what stays the same for the file.
    s.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32 |
               info.nFileIndexLow) ^
              (static_cast<uint64_t>(info.dwVolumeSerialNumber) << 48);
    s.size = static_cast<int64_t>(
        static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    const uint64_t t =
        static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
        info.ftLastWriteTime.dwLowDateTime;
    s.mtime_ns = static_cast<int64_t>(t) * 100;  // 100 ns steps
  }
  ::CloseHandle(h);
  return s;
}

bool OpenForWriting(const std::string& path) {
  // Reading with writing not shared: refused while any open of the file
  // may write to it.
  HANDLE h =
      ::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

int64_t NowMs() {
  return static_cast<int64_t>(::GetTickCount64());
}

std::string TimeOfDay() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", t.wHour, t.wMinute,
                t.wSecond);
  return buf;
}

void SleepMs(int ms) {
  if (ms > 0) ::Sleep(static_cast<DWORD>(ms));
}

}  // namespace platform
