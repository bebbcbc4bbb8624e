// A test build of MAILCONV for power-cut tests: the file layer tells it
// every change it makes (writes with their bytes, lengths set, files and
// folders made, linked, renamed and removed) and every flush to the disk,
// and it writes them in order to a log. With MAILCONV_POWER_CUT_AT=n it
// kills itself with SIGKILL right after the n-th of them: the test then
// rebuilds the files from the log as a disk may hold them after a power
// cut at that moment (tests/power_cut_test.cc).
//
//   MAILCONV_POWER_LOG      the log's name (nothing is logged without it)
//   MAILCONV_POWER_CUT_AT   the number of the change (from 1) after which
//                           the run ends; none: the run goes through
//
// A record of the log: kind (1 byte, a platform::FileChange), then the
// path, the second path, the offset and the bytes, each text as its
// length (8 bytes) and its bytes, the offset as 8 bytes, all numbers
// little-endian. Paths are full paths.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "converter/driver.h"
#include "platform/fs.h"
#include "platform/io_error.h"
#include "platform/process.h"

namespace {

int g_log = -1;
long g_cut_at = 0;
long g_count = 0;

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

void PutNumber(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, std::string_view text) {
  PutNumber(out, text.size());
  out += text;
}

void Record(const platform::FileChangeReport& r) {
  std::string out(1, static_cast<char>(r.change));
  PutText(out, platform::FullPath(r.path));
  PutText(out, r.to.empty() ? std::string() : platform::FullPath(r.to));
  PutNumber(out, static_cast<uint64_t>(r.offset));
  PutText(out, r.bytes);
  // One record at a time, whole: the run may be killed after any of them.
  std::lock_guard<std::mutex> hold(LogLock());
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(g_log, out.data() + done, out.size() - done);
    if (n <= 0) ::_exit(125);
    done += static_cast<size_t>(n);
  }
  if (++g_count == g_cut_at) ::kill(::getpid(), SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* log = std::getenv("MAILCONV_POWER_LOG")) {
    g_log =
        ::open(log, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (g_log < 0) return 125;
    if (const char* at = std::getenv("MAILCONV_POWER_CUT_AT")) {
      g_cut_at = std::strtol(at, nullptr, 10);
    }
    platform::SetFileChangeHookForTesting(Record);
    // The cut machine boots again before the next run: that run (a run of
    // this build too, when the test cuts it in turn) must find another boot
    // in the journal, and so trust only what was flushed. Each run of this
    // build is a boot of its own.
    platform::SetBootIdForTesting("power cut run " +
                                  std::to_string(::getpid()));
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::Exit(converter::ConverterMain(args));
}
