// Runs the installer's main sequence in a child process on the headless
// screen, in a given directory, with a key script and optionally one armed
// file fault; the outcome (exit code or signal, the console text) is seen
// from outside, however the installer ends. A wait for a key after the
// script is used up ends the child with exit code 99 (a hang).
#ifndef TESTS_FAULT_INSTALLER_SUPPORT_H_
#define TESTS_FAULT_INSTALLER_SUPPORT_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cfgtool/cfgtool.h"
#include "installer/console.h"
#include "installer/driver.h"
#include "installer/settings.h"
#include "platform/dos_keys.h"
#include "platform/io_error.h"
#include "platform/process.h"
#include "platform/screen_headless.h"
#include "screen/win.h"
#include "tests/installer_keys.h"
#include "tests/temp_dir.h"

namespace fault {

inline constexpr int kWaitedForKey = 99;

struct InstallerOutcome {
  int exit_code = -1;
  int term_signal = 0;
  std::string console;
};

struct ArmedFault {
  bool armed = false;
  platform::FileOp op = platform::FileOp::kOpen;
  int skip = 0;
  int error = 0;
  // RLIMIT_FSIZE of the child, with SIGXFSZ left as it is: the first write
  // beyond the limit kills the child at that very write, as a crash would.
  int64_t kill_at_file_size = -1;
};

inline InstallerOutcome RunInstallerChild(const std::string& dir,
                                          const std::vector<std::string>& keys,
                                          const ArmedFault& fault = {}) {
  // The console text comes through a pipe (not a file, which a file-size
  // limit would cut).
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::alarm(120);  // a run that waits for ever ends by SIGALRM
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    static int console_fd = -1;
    console_fd = pipe_fds[1];
    platform::StartHeadlessScreen();
    platform::SetHeadlessStarvedHandler(
        [](const char*) { ::_exit(kWaitedForKey); });
    screen::ResetWindowsForTesting();
    installer::SetDefaults();
    cfgtool::CfgInit();
    installer::SetConsoleSinkForTesting([](std::string_view t) {
      if (::write(console_fd, t.data(), t.size()) < 0) ::_exit(125);
    });
    for (const std::string& k : keys) {
      platform::HeadlessPushKeys(k);
      platform::HeadlessPushPause();
    }
    if (fault.armed) {
      platform::InjectFault(fault.op, "", fault.skip, fault.error);
    }
    if (fault.kill_at_file_size >= 0) {
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max =
          static_cast<rlim_t>(fault.kill_at_file_size);
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
    }
    platform::Exit(installer::RunInstaller());
  }
  ::close(pipe_fds[1]);
  InstallerOutcome o;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    o.console.append(buf, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.term_signal = WTERMSIG(status);
  return o;
}

}  // namespace fault

#endif  // TESTS_FAULT_INSTALLER_SUPPORT_H_
