// Windows only: the programs' texts and paths are bytes (UTF-8 where they
// are not ASCII); the system's wide calls take UTF-16.
#ifndef PLATFORM_WIN_TEXT_H_
#define PLATFORM_WIN_TEXT_H_

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

inline std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        wide.data(), n);
  return wide;
}

inline std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                      static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                        text.data(), n, nullptr, nullptr);
  return text;
}

}  // namespace platform

#endif  // PLATFORM_WIN_TEXT_H_
