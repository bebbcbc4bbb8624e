// Support for the fault-injection and bad-input suites: running a built
// program as a child process under chosen conditions (a file-size limit,
// a kill at a chosen moment, a time limit), capture files in the list
// format, and checks on the terminal program's record files.
#ifndef TESTS_FAULT_SUPPORT_H_
#define TESTS_FAULT_SUPPORT_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_env.h"
#include "tests/temp_dir.h"

namespace fault {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;   // when the child exited
  int term_signal = 0;  // when a signal ended it
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::string cwd;               // working directory (must exist)
  int64_t file_size_limit = -1;  // RLIMIT_FSIZE of the child, bytes
  double timeout_seconds = 60;   // then killed, timed_out set
  // Called while the child runs, every few milliseconds, with the time
  // since the start; returning true kills the child with SIGKILL.
  std::function<bool(double seconds)> kill_when;
  // Called once, right after the child has been started.
  std::function<void(pid_t)> after_start;
  // Standard output to this file (for example /dev/full) instead of being
  // collected.
  std::string stdout_file;
  // NAME=VALUE settings added to the child's environment (which starts
  // from tests/child_env.h, nothing of the test's own).
  std::vector<std::string> env;
  // A program of the machine itself (such as /usr/bin/env), not one of the
  // build: started as it is, without the emulator of a cross build.
  bool host_program = false;
};

inline std::string Describe(const RunResult& r) {
  std::string s = r.timed_out     ? "timed out"
                  : r.term_signal ? "signal " + std::to_string(r.term_signal)
                                  : "exit code " + std::to_string(r.exit_code);
  return s + "\n--- stdout:\n" + r.out + "--- stderr:\n" + r.err;
}

// In a child just forked: its own session (no controlling terminal),
// cwd as the working directory, standard input from /dev/null, standard
// output into out_path and standard error into err_path (empty: the same
// file as standard output), the environment of tests/child_env.h with the
// NAME=VALUE settings of env, a file-size limit when not negative (SIGXFSZ
// ignored); then exe runs with args. Never returns.
[[noreturn]] inline void ExecInChild(
    const std::string& exe, const std::vector<std::string>& args,
    const std::string& cwd, const std::string& out_path,
    const std::string& err_path, const std::vector<std::string>& env,
    int64_t file_size_limit = -1, bool host_program = false) {
  ::setsid();
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  int in = ::open("/dev/null", O_RDONLY);
  int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = err_path.empty()
                ? out
                : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  if (file_size_limit >= 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(file_size_limit);
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
  }
  std::vector<std::string> environment = testing_support::ChildEnvironment(env);
  std::vector<char*> envp = testing_support::EnvPointers(environment);
  // Through the emulator in a cross build (tests/child_env.h), unless it
  // is a program of the machine itself.
  std::vector<std::string> command = host_program
                                         ? std::vector<std::string>{exe}
                                         : testing_support::ProgramCommand(exe);
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// Runs exe with args in its own session (no controlling terminal, so the
// line console is silent and never waits for a key). Standard output and
// error go to files in opts.cwd that are read back and removed. With a
// file-size limit, SIGXFSZ is ignored so that a write beyond it fails with
// EFBIG as a full disk would make it fail.
inline RunResult RunProgram(const std::string& exe,
                            const std::vector<std::string>& args,
                            const RunOptions& opts) {
  // Outside the working directory, which a test may have made read-only.
  std::string tmpl =
      (fs::temp_directory_path() / "mailconv-run-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    RunResult failed;
    failed.err = "mkdtemp failed";
    return failed;
  }
  const std::string out_path = tmpl + "/stdout";
  const std::string err_path = tmpl + "/stderr";
  RunResult r;
  pid_t pid = ::fork();
  if (pid == 0) {
    ExecInChild(exe, args, opts.cwd,
                opts.stdout_file.empty() ? out_path : opts.stdout_file,
                err_path, opts.env, opts.file_size_limit, opts.host_program);
  }
  if (pid < 0) {
    r.err = "fork failed";
    std::error_code ignored;
    fs::remove_all(tmpl, ignored);
    return r;
  }
  if (opts.after_start) opts.after_start(pid);
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  bool killed = false;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    double t =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    if (!killed &&
        ((opts.kill_when && opts.kill_when(t)) || t > opts.timeout_seconds)) {
      r.timed_out = t > opts.timeout_seconds;
      ::kill(pid, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.term_signal = WTERMSIG(status);
  r.out = testing_support::ReadFile(out_path);
  r.err = testing_support::ReadFile(err_path);
  std::error_code ignored;
  fs::remove_all(tmpl, ignored);
  return r;
}

// Copies a built program into dir (its state and default configuration
// files are found beside it, so every test gets its own).
inline std::string CopyProgram(const std::string& exe, const std::string& dir) {
  std::string to = dir + "/" + fs::path(exe).filename().string();
  fs::copy_file(exe, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec);
  return to;
}

inline int64_t FileSize(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

// A list line in the converter's default column layout.
inline std::string ListLine(int number, const std::string& to,
                            const std::string& from, const std::string& subject,
                            const std::string& route = "QQ0BBS") {
  char buf[128];
  std::snprintf(buf, sizeof buf,
                "%-6d P   %5d %-6.6s %-6.6s %-6.6s 0426      %-.31s", number,
                100 + number % 900, to.c_str(), route.c_str(), from.c_str(),
                subject.c_str());
  return buf;
}

// A capture of messages first .. first + count - 1 between a capture stamp
// and a prompt, CR LF line ends. Every 7th message is private (to my_call),
// every 5th is from an excluded sender (QQ9ZZ), every 3rd has a subject
// wanted for autoforward (APRS).
inline std::string Capture(
    int first, int count, const std::string& my_call,
    const std::string& stamp = "[File captured: 26-04-2026 12:00]") {
  std::string s = stamp + "\r\nQQ0BBS BBS, version 7.00\r\n";
  s += "Msg#  TSLD   Size To     @ BBS  From   Date/Time Subject\r\n";
  for (int n = first; n < first + count; ++n) {
    std::string to = n % 7 == 0 ? my_call : "ALL";
    std::string from =
        n % 5 == 0 ? "QQ9ZZ" : "QQ" + std::to_string(n % 10) + "AB";
    std::string subject = n % 3 == 0 ? "APRS news " + std::to_string(n)
                                     : "Message number " + std::to_string(n);
    s += ListLine(n, to, from, subject) + "\r\n";
  }
  s += "QQ0BBS>\r\n";
  return s;
}

// The message numbers of the headers in a list file (Number field, bytes 1
// to 7); the private list holds private numbers, so it is read with care.
inline std::vector<int> HeaderNumbers(const std::string& path) {
  std::string bytes = testing_support::ReadFile(path);
  std::vector<int> numbers;
  for (size_t i = 0; i + 80 <= bytes.size(); i += 80) {
    // The Number field as the number rule reads it: decimal, or "$" and
    // hexadecimal digits.
    std::string field = bytes.substr(i + 1, 7);
    size_t start = field.find_first_not_of(" \t");
    if (start != std::string::npos && field[start] == '$') {
      numbers.push_back(static_cast<int>(
          std::strtol(field.c_str() + start + 1, nullptr, 16)));
    } else {
      numbers.push_back(std::atoi(field.c_str()));
    }
  }
  return numbers;
}

}  // namespace fault

#endif  // TESTS_FAULT_SUPPORT_H_
