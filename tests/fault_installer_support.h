// Runs the installer's main sequence in a child process on the headless
// screen, in a given directory, with a key script and optionally one armed
// file fault; the outcome (exit code or signal, the console text) is seen
// from outside, however the installer ends. A wait for a key after the
// script is used up ends the child with exit code 99 (a hang).
#ifndef TESTS_FAULT_INSTALLER_SUPPORT_H_
#define TESTS_FAULT_INSTALLER_SUPPORT_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
};

// F10 on each form and "y" to both questions: a complete installation.
inline std::vector<std::string> FullInstallKeys() {
  const std::string f10 = platform::ExtKey(platform::kScanF10);
  return {f10, f10, "y", "y", f10};
}

// Copies the installation data (templates and description file).
inline void CopyInstallerData(const std::string& dir) {
  for (const char* name :
       {"MAILCONV.TPL", "PREPROC.TPL", "GETLIST.TPL", "MCV_INST.DES"}) {
    std::filesystem::copy_file(
        std::string(MAILCONV_DATA_DIR) + "/" + name, dir + "/" + name,
        std::filesystem::copy_options::overwrite_existing);
  }
}

inline InstallerOutcome RunInstallerChild(const std::string& dir,
                                          const std::vector<std::string>& keys,
                                          const ArmedFault& fault = {}) {
  const std::string console_path = dir + ".console";
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    static int console_fd = -1;
    console_fd =
        ::open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
    platform::Exit(installer::RunInstaller());
  }
  InstallerOutcome o;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.term_signal = WTERMSIG(status);
  o.console = testing_support::ReadFile(console_path);
  std::filesystem::remove(console_path);
  return o;
}

}  // namespace fault

#endif  // TESTS_FAULT_INSTALLER_SUPPORT_H_
