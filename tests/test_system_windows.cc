// The tests' system calls on Windows: CreateProcessW with its standard
// handles on files, TerminateProcess, the C library's environment.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include "platform/durable.h"
#include "tests/test_system.h"

namespace testing_support {

namespace {

std::wstring Wide(const std::string& s) {
  // MultiByteToWideChar fails on a length of 0, so the empty string is answered first.
  if (s.empty()) return {};
  // The first call only counts the wide characters; the second fills a string of that size. With
  // the length given, no ending 0 is counted.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(),
                                static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                        w.data(), n);
  return w;
}

// One word of a command line as the C runtime of the child splits it
// again: quoted when it holds a blank, a tab or a quote, with the
// backslashes before a quote doubled.
std::wstring QuoteArg(const std::wstring& arg) {
  // An empty argument goes on to be quoted as "", or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring q = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') {
      // The backslashes before a quote are doubled and one more escapes the quote itself: a\"b
      // becomes "a\\\"b", with one backslash turned into three.
      q.append(slashes * 2 + 1, L'\\');
    } else {
      // Backslashes before any other character stand for themselves and are not doubled.
      q.append(slashes, L'\\');
    }
    slashes = 0;
    q += c;
  }
  q.append(slashes * 2, L'\\');
  return q + L"\"";
}

HANDLE OpenStd(const std::string& path, bool write) {
  // TRUE makes the handle inheritable, without which the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  const std::wstring name = path.empty() ? L"NUL" : Wide(path);
  // The sharing flags let the test read or delete the file while the child has it open. A failure
  // gives INVALID_HANDLE_VALUE, which StartChild checks for.
  return ::CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &sa, write ? CREATE_ALWAYS : OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The code TerminateProcess gives a killed child: the one a Linux child
// killed with SIGKILL ends with, so that the tests read both alike.
constexpr UINT kKilledCode = 128 + 9;

}  // namespace

void SetEnv(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
  ::SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
}

void UnsetEnv(const std::string& name) {
  ::_putenv_s(name.c_str(), "");
  ::SetEnvironmentVariableW(Wide(name).c_str(), nullptr);
}

std::string MakeUniqueDir(const std::string& base, const std::string& prefix) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) {
      name += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
    }
    const std::filesystem::path dir = std::filesystem::path(base) / name;
    std::error_code error;
    // create_directory returns false for a name that exists, so a folder made by someone else is
    // never taken over; another name is drawn instead.
    if (std::filesystem::create_directory(dir, error)) return dir.string();
  }
  return "";
}

void LeaveTerminal() {}

// The program's own lock call: its handles are never inherited.
intptr_t HoldLock(const std::string& path) {
  // The lock object must outlive this call, so it lives on the heap and its address is the handle;
  // ReleaseLock deletes it.
  auto* lock = new platform::RunLock;
  if (platform::TryRunLock(*lock, path) != 0) {
    platform::ReleaseRunLock(*lock);
    delete lock;
    return -1;
  }
  return reinterpret_cast<intptr_t>(lock);
}

void ReleaseLock(intptr_t lock) {
  if (lock == -1) return;
  auto* held = reinterpret_cast<platform::RunLock*>(lock);
  platform::ReleaseRunLock(*held);
  delete held;
}

bool FileSizeLimits() {
  return false;
}

Child StartChild(const ChildSpec& spec) {
  Child child;
  // No size limit can be set here, so a spec that asks for one gets a Child with id -1 rather than
  // a run without the limit.
  if (spec.argv.empty() || spec.file_size_limit >= 0) return child;
  std::wstring command;
  for (const std::string& a : spec.argv) {
    if (!command.empty()) command += L' ';
    command += QuoteArg(Wide(a));
  }
  // The environment block: sorted by name, each entry ended by a 0, and
  // one more 0 at its end.
  std::vector<std::wstring> entries;
  for (const std::string& e : spec.env) entries.push_back(Wide(e));
  // Windows expects the block sorted without regard to case: B=2 and a=1 are laid out as a=1, 0,
  // B=2, 0, 0.
  std::sort(entries.begin(), entries.end(),
            [](const std::wstring& a, const std::wstring& b) {
              return ::_wcsicmp(a.c_str(), b.c_str()) < 0;
            });
  std::wstring block;
  for (const std::wstring& e : entries) {
    block += e;
    block += L'\0';
  }
  block += L'\0';
  // An empty block still needs two zeros.
  if (entries.empty()) block += L'\0';

  HANDLE in = OpenStd(spec.in_path, false);
  HANDLE out = INVALID_HANDLE_VALUE;
  if (spec.out_broken_pipe) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr;
    // The read end is inheritable as well, so it is closed before the child starts; a copy in the
    // child would keep the pipe whole.
    if (::CreatePipe(&read_end, &out, &sa, 0)) {
      ::CloseHandle(read_end);  // nobody reads: every write fails
    } else {
      out = INVALID_HANDLE_VALUE;
    }
  } else {
    out = OpenStd(spec.out_path, true);
  }
  HANDLE err = INVALID_HANDLE_VALUE;
  // The duplicate shares out's file position, so the two streams follow each other in the file
  // instead of overwriting.
  if (spec.err_to_out) {
    ::DuplicateHandle(::GetCurrentProcess(), out, ::GetCurrentProcess(), &err,
                      0, TRUE, DUPLICATE_SAME_ACCESS);
  } else {
    err = OpenStd(spec.err_path, true);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const std::wstring program = Wide(spec.argv[0]);
  const std::wstring cwd = Wide(spec.cwd);
  // The block holds wide characters, which CreateProcessW must be told by a flag. DETACHED_PROCESS
  // keeps the child off the test's console.
  const DWORD flags =
      CREATE_UNICODE_ENVIRONMENT | (spec.new_session ? DETACHED_PROCESS : 0);
  // Nothing is started unless all three streams are open. CreateProcessW may write into the
  // command line, hence the changeable buffer from data().
  const bool started =
      in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
      err != INVALID_HANDLE_VALUE &&
      ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                       flags, block.data(), cwd.empty() ? nullptr : cwd.c_str(),
                       &si, &pi);
  // The child has its own copies by now, so the test's are closed whether or not it started.
  for (HANDLE h : {in, out, err}) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  if (!started) return child;
  ::CloseHandle(pi.hThread);
  child.id = pi.dwProcessId;
  // The process handle stays open so that the exit code can still be read after the child ends;
  // Finish closes it.
  child.handle = reinterpret_cast<intptr_t>(pi.hProcess);
  return child;
}

namespace {

// To be called only once the process has ended, as GetExitCodeProcess gives STILL_ACTIVE before
// that. The handle set to 0 marks the child as collected, so ChildEnded, WaitChild and KillChild
// leave it alone afterwards.
int Finish(Child& child) {
  HANDLE h = reinterpret_cast<HANDLE>(child.handle);
  DWORD code = 0;
  ::GetExitCodeProcess(h, &code);
  ::CloseHandle(h);
  child.handle = 0;
  return static_cast<int>(code);
}

}  // namespace

bool ChildEnded(Child& child, int* code) {
  if (child.handle == 0) return false;
  if (::WaitForSingleObject(reinterpret_cast<HANDLE>(child.handle), 0) !=
      WAIT_OBJECT_0) {
    return false;
  }
  *code = Finish(child);
  return true;
}

int WaitChild(Child& child, double timeout) {
  if (child.handle == 0) return -1;
  HANDLE h = reinterpret_cast<HANDLE>(child.handle);
  const DWORD ms =
      timeout < 0 ? INFINITE : static_cast<DWORD>(timeout * 1000.0);
  // TerminateProcess returns before the process is gone, so a second wait follows. Finish is then
  // called for closing the handle; its code is dropped in favour of -1.
  if (::WaitForSingleObject(h, ms) != WAIT_OBJECT_0) {
    ::TerminateProcess(h, kKilledCode);
    ::WaitForSingleObject(h, INFINITE);
    Finish(child);
    return -1;
  }
  return Finish(child);
}

void KillChild(Child& child) {
  // The handle is left open: WaitChild or ChildEnded must still collect the child and then gives
  // kKilledCode.
  if (child.handle == 0) return;
  ::TerminateProcess(reinterpret_cast<HANDLE>(child.handle), kKilledCode);
}

bool InterruptChild(Child&) {
  return false;
}

int KilledExitCode() {
  return static_cast<int>(kKilledCode);
}

std::string PrintedText(const std::string& printed) {
  std::string text;
  text.reserve(printed.size());
  for (size_t i = 0; i < printed.size(); ++i) {
    // Only a CR right before an LF is dropped: "a\r\nb\rc" becomes "a\nb\rc".
    if (printed[i] == '\r' && i + 1 < printed.size() &&
        printed[i + 1] == '\n') {
      continue;
    }
    text += printed[i];
  }
  return text;
}

std::string SystemPath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

std::string PathsAsWritten(const std::string& text,
                           const std::vector<std::string>& folders) {
  std::string out = text;
  for (const std::string& folder : folders) {
    const std::string shown = SystemPath(folder);
    // An empty folder name would be found at every position.
    if (shown.empty()) continue;
    size_t at = 0;
    while ((at = out.find(shown, at)) != std::string::npos) {
      out.replace(at, shown.size(), folder);
      // The search goes on behind the folder just put in, so it is not matched again. With the
      // folder C:/t/x, the text "C:\t\x\LISTS\A.LST read" becomes "C:/t/x/LISTS/A.LST read".
      at += folder.size();
      // The rest of the path: up to a blank, a quote, a bracket or the
      // end of the line.
      while (at < out.size() &&
             std::string_view(" \t\r\n\"'()").find(out[at]) ==
                 std::string_view::npos) {
        if (out[at] == '\\') out[at] = '/';
        ++at;
      }
    }
  }
  return out;
}

bool FileModesKept() {
  return false;
}

int LargeRunDivisor() {
  return 4;
}

bool FifosAndLinks() {
  return false;
}

bool MakeFifo(const std::string&) {
  return false;
}

bool PermissionsBind() {
  return false;
}

bool ErrnoExitCodes() {
  return false;
}

bool StopSignals() {
  return false;
}

bool SendStop(int64_t) {
  return false;
}

bool SendSignal(int64_t, int) {
  return false;
}

bool DeathTestsShareState() {
  return false;
}

std::string ProgramFileName(const std::string& name) {
  return name + ".exe";
}

}  // namespace testing_support
