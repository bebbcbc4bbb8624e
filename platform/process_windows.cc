// The Windows part of process.cc.
#include <windows.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_system.h"
#include "platform/win_text.h"

namespace platform {

std::string OwnPath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(),
                                         static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return Narrow(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string ProgramFileName(std::string_view name) {
  return std::string(name) + ".exe";
}

unsigned UsableProcessors() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask,
                               &system_mask) &&
      process_mask != 0) {
    unsigned n = 0;
    for (DWORD_PTR m = process_mask; m != 0; m &= m - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1u;
}

std::tm LocalTime(std::time_t moment) {
  std::tm local{};
  ::localtime_s(&local, &moment);
  return local;
}

// The moment the machine started: the clock now less the time since the
// start, in steps of 10 seconds (the two are read one after the other and
// the clock may be set; a step changed that way only makes a run look as
// if the machine had started again, which is the careful side).
std::string ReadBootId() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const ULONGLONG ticks = ::GetTickCount64();
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  const ULONGLONG now_ms = t.QuadPart / 10000;  // 100 ns steps
  if (now_ms < ticks) return {};
  const ULONGLONG boot = (now_ms - ticks + 5000) / 10000;
  return "boot-" + std::to_string(boot);
}

void KillSelfNow() {
  ::TerminateProcess(::GetCurrentProcess(), 137);
  for (;;) ::Sleep(INFINITE);
}

}  // namespace platform
