// A test program of the Windows build: a terminal that writes a capture
// and keeps it open. Copies <from> onto <to> in four parts a little apart,
// then holds <to> open for writing (reading shared, as a terminal does)
// for <ms> milliseconds more before it closes it.
//
//   hold_open <from> <to> <ms>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/win_text.h"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  HANDLE from =
      ::CreateFileW(platform::Widen(argv[1]).c_str(), GENERIC_READ,
                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (from == INVALID_HANDLE_VALUE) return 2;
  std::string text;
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(from, buf, sizeof buf, &n, nullptr) && n > 0) {
    text.append(buf, n);
  }
  ::CloseHandle(from);
  HANDLE to = ::CreateFileW(platform::Widen(argv[2]).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (to == INVALID_HANDLE_VALUE) return 3;
  const size_t part = text.size() / 4 + 1;
  for (size_t at = 0; at < text.size(); at += part) {
    const DWORD k = static_cast<DWORD>(std::min(part, text.size() - at));
    DWORD done = 0;
    if (!::WriteFile(to, text.data() + at, k, &done, nullptr) || done != k) {
      return 4;
    }
    ::Sleep(200);
  }
  ::Sleep(static_cast<DWORD>(std::atoi(argv[3])));
  ::CloseHandle(to);
  return 0;
}
