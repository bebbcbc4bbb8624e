// The Windows part of child_process.h: programs started with
// CreateProcessW, their output caught through pipes; a copy of this
// process is this program started again, told in its environment which
// call to make and where to hand its result.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/process.h"
#include "platform/win_text.h"

namespace platform {
namespace {

// Names the call a copy makes and the handle it writes the result to.
constexpr wchar_t kCopyVariable[] = L"MCV_COPY_CALL";
// The exit code of a child ended because it could not be told to stop, as
// a SIGTERM shows on Linux.
constexpr DWORD kEndedCode = 128 + 15;

std::vector<CopyCall>& CopyCalls() {
  static std::vector<CopyCall> calls;
  return calls;
}

int ErrnoOfStart(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// One argument as the C library's command line parsing gives it back:
// quoted when it holds a blank or a quote (or is empty), a quote
// escaped with a backslash, the backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring q = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      q.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      q.append(backslashes * 2 + 1, L'\\');
    } else {
      q.append(backslashes, L'\\');
    }
    q.push_back(arg[i]);
  }
  q.push_back(L'"');
  return q;
}

std::wstring CommandLine(const std::string& program,
                         const std::vector<std::string>& args) {
  // The program's name is read up to the next quote, without escapes.
  std::wstring line = L"\"" + Widen(program) + L"\"";
  for (const std::string& a : args) line += L" " + Quoted(Widen(a));
  return line;
}

// "\r\n" of text written in text mode read back as "\n".
std::string TextOf(const std::string& raw) {
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  return text;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;  // inherited by the child
  bool Make() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!::CreatePipe(&read, &write, &sa, 1 << 16)) return false;
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return true;
  }
  void CloseWrite() {
    if (write != nullptr) ::CloseHandle(write);
    write = nullptr;
  }
  void Close() {
    CloseWrite();
    if (read != nullptr) ::CloseHandle(read);
    read = nullptr;
  }
};

// Reads what is waiting in the pipe onto text; false once the pipe is
// closed at the other end and empty.
bool ReadWaiting(HANDLE pipe, std::string* text, bool* got) {
  DWORD avail = 0;
  if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) {
    return false;
  }
  if (avail == 0) return true;
  char buf[4096];
  DWORD n = 0;
  if (!::ReadFile(pipe, buf, std::min<DWORD>(avail, sizeof buf), &n, nullptr)) {
    return false;
  }
  text->append(buf, n);
  *got = n > 0;
  return true;
}

struct Started {
  bool ok = false;
  int error = 0;
  PROCESS_INFORMATION pi{};
};

// Starts program with args, standard input from NUL and standard output
// and error into out.
Started Start(const std::string& program, const std::vector<std::string>& args,
              Pipe& out, DWORD flags) {
  Started s;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE null_in =
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in;
  si.hStdOutput = out.write;
  si.hStdError = out.write;
  std::wstring line = CommandLine(program, args);
  const std::wstring path = Widen(program);
  s.ok = ::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                          flags | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                          &si, &s.pi) != 0;
  if (!s.ok) s.error = ErrnoOfStart(::GetLastError());
  if (null_in != INVALID_HANDLE_VALUE) ::CloseHandle(null_in);
  out.CloseWrite();
  if (s.ok) ::CloseHandle(s.pi.hThread);
  return s;
}

int ExitCodeOf(HANDLE process) {
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

// Asks the child to stop as Ctrl-Break on its console would; a child that
// cannot be told (no console is shared) is ended.
void StopChild(const PROCESS_INFORMATION& pi) {
  if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pi.dwProcessId)) {
    ::TerminateProcess(pi.hProcess, kEndedCode);
  }
}

}  // namespace

ChildResult RunChild(const std::string& program,
                     const std::vector<std::string>& args, ChildTick tick) {
  ChildResult r;
  Pipe out;
  if (!out.Make()) {
    r.error = ErrnoOfStart(::GetLastError());
    return r;
  }
  // A process group of its own: Ctrl-C at the console is the caller's to
  // pass on (through tick), Ctrl-Break sent to the group stops the run.
  Started s = Start(program, args, out, CREATE_NEW_PROCESS_GROUP);
  if (!s.ok) {
    out.Close();
    r.error = s.error;
    return r;
  }
  std::string raw;
  bool signalled = false;
  bool ended = false;
  ULONGLONG last_tick = ::GetTickCount64();
  for (;;) {
    bool got = false;
    if (!ReadWaiting(out.read, &raw, &got)) break;
    if (got) continue;
    if (ended) break;  // ended, and all it wrote is read
    ended = ::WaitForSingleObject(s.pi.hProcess, 10) == WAIT_OBJECT_0;
    const ULONGLONG now = ::GetTickCount64();
    if (tick != nullptr && !signalled && now - last_tick >= 100) {
      last_tick = now;
      if (tick()) {
        StopChild(s.pi);
        signalled = true;
      }
    }
  }
  out.Close();
  r.exit_code = ExitCodeOf(s.pi.hProcess);
  ::CloseHandle(s.pi.hProcess);
  r.started = true;
  r.output = TextOf(raw);
  return r;
}

CopyResult CallInCopy(CopyCall call, const std::vector<std::string>& args) {
  CopyResult r;
  OutFlush();
  std::fflush(nullptr);
  const auto& calls = CopyCalls();
  const auto found = std::find(calls.begin(), calls.end(), call);
  const std::string own = OwnPath();
  if (found == calls.end() || own.empty()) {
    r.error = found == calls.end() ? EINVAL : ENOENT;
    return r;
  }
  Pipe out;
  Pipe back;
  if (!out.Make()) {
    r.error = ErrnoOfStart(::GetLastError());
    return r;
  }
  if (!back.Make()) {
    r.error = ErrnoOfStart(::GetLastError());
    out.Close();
    return r;
  }
  const std::wstring asked =
      std::to_wstring(found - calls.begin()) + L" " +
      std::to_wstring(reinterpret_cast<uintptr_t>(back.write));
  // Only the copy started now sees the request.
  ::SetEnvironmentVariableW(kCopyVariable, asked.c_str());
  // No console: the copy cannot touch the terminal this process keeps.
  Started s = Start(own, args, out, DETACHED_PROCESS);
  ::SetEnvironmentVariableW(kCopyVariable, nullptr);
  back.CloseWrite();
  if (!s.ok) {
    out.Close();
    back.Close();
    r.error = s.error;
    return r;
  }
  std::string raw;
  bool out_open = true;
  bool back_open = true;
  while (out_open || back_open) {
    bool got = false;
    if (out_open && !ReadWaiting(out.read, &raw, &got)) out_open = false;
    if (back_open && !ReadWaiting(back.read, &r.result, &got)) {
      back_open = false;
    }
    if (!got && (out_open || back_open)) ::Sleep(1);
  }
  out.Close();
  back.Close();
  r.exit_code = ExitCodeOf(s.pi.hProcess);
  ::CloseHandle(s.pi.hProcess);
  r.started = true;
  r.output = TextOf(raw);
  if (r.exit_code != 0) r.result.clear();
  return r;
}

void ServeCopyCalls(std::initializer_list<CopyCall> calls,
                    const std::vector<std::string>& args) {
  CopyCalls().assign(calls.begin(), calls.end());
  wchar_t asked[64];
  const DWORD n = ::GetEnvironmentVariableW(kCopyVariable, asked, 64);
  if (n == 0 || n >= 64) return;
  // Not handed on to what the call itself may start.
  ::SetEnvironmentVariableW(kCopyVariable, nullptr);
  wchar_t* end = nullptr;
  const unsigned long index = std::wcstoul(asked, &end, 10);
  if (end == asked || *end != L' ') return;
  wchar_t* start = end + 1;
  const unsigned long long handle = std::wcstoull(start, &end, 10);
  if (end == start || *end != L'\0' || index >= CopyCalls().size()) return;
  const std::string result = CopyCalls()[index](args);
  OutFlush();
  std::fflush(nullptr);
  HANDLE back = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
  for (size_t done = 0; done < result.size();) {
    DWORD k = 0;
    if (!::WriteFile(back, result.data() + done,
                     static_cast<DWORD>(result.size() - done), &k, nullptr) ||
        k == 0) {
      Exit(1);
    }
    done += k;
  }
  ::CloseHandle(back);
  Exit(0);
}

}  // namespace platform
