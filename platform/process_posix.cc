// The POSIX part of process.cc (Linux: /proc tells the program's path and
// the boot id).
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_system.h"

namespace platform {

std::string OwnPath() {
  std::vector<char> buf(PATH_MAX + 1);
  // readlink adds no terminating zero and cuts a longer path silently, so the string is built from
  // the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string ProgramFileName(std::string_view name) {
  return std::string(name);
}

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails when the kernel's CPU mask is larger than cpu_set_t; the count of online
  // processors is then used, which ignores the affinity.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

std::tm LocalTime(std::time_t moment) {
  std::tm local{};
  ::localtime_r(&moment, &local);
  return local;
}

std::string ReadBootId() {
  std::string text;
  if (std::FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "r")) {
    char buf[64];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    text.assign(buf, n);
    // The file ends its id with a newline, which must not become part of the id. A file that
    // cannot be opened leaves the text empty.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
      text.pop_back();
    }
  }
  return text;
}

// SIGKILL cannot be caught, so no handler or clean-up runs. The exit code 137 is 128 + 9, as
// shells report a process killed by that signal.
void KillSelfNow() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
}

}  // namespace platform
