// Support for the fault-injection and bad-input suites: running a built
// program as a child process under chosen conditions (a file-size limit,
// a kill at a chosen moment, a time limit), capture files in the list
// format, and checks on the terminal program's record files.
#ifndef TESTS_FAULT_SUPPORT_H_
#define TESTS_FAULT_SUPPORT_H_

#include <sys/types.h>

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
#include "tests/test_system.h"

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

// Runs exe with args in its own session (no controlling terminal, so the
// line console is silent and never waits for a key), cwd as the working
// directory, standard input from the null device, the environment of
// tests/child_env.h with the NAME=VALUE settings of opts.env. Standard
// output and error go to files outside opts.cwd (which a test may have
// made read-only) that are read back and removed. With a file-size limit,
// SIGXFSZ is ignored so that a write beyond it fails with EFBIG as a full
// disk would make it fail. A killed child has term_signal SIGKILL on
// every system (tests/test_system.h).
inline RunResult RunProgram(const std::string& exe,
                            const std::vector<std::string>& args,
                            const RunOptions& opts) {
  const std::string io = testing_support::MakeUniqueDir(
      fs::temp_directory_path().string(), "mailconv-run-");
  RunResult r;
  if (io.empty()) {
    r.err = "no folder for the output";
    return r;
  }
  testing_support::ChildSpec spec;
  // Through the emulator in a cross build (tests/child_env.h), unless it
  // is a program of the machine itself.
  if (opts.host_program) {
    spec.argv = {exe};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  } else {
    spec.argv = testing_support::ProgramCommand(exe, args);
  }
  spec.cwd = opts.cwd;
  spec.env = testing_support::ChildEnvironment(opts.env);
  const std::string out_path = io + "/stdout";
  const std::string err_path = io + "/stderr";
  spec.out_path = opts.stdout_file.empty() ? out_path : opts.stdout_file;
  spec.err_path = err_path;
  spec.file_size_limit = opts.file_size_limit;
  testing_support::Child child = testing_support::StartChild(spec);
  if (child.id < 0) {
    r.err = "the program could not be started";
    std::error_code ignored;
    fs::remove_all(io, ignored);
    return r;
  }
  if (opts.after_start) opts.after_start(static_cast<pid_t>(child.id));
  const auto start = std::chrono::steady_clock::now();
  bool killed = false;
  int code = 0;
  while (!testing_support::ChildEnded(child, &code)) {
    double t =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    if (!killed &&
        ((opts.kill_when && opts.kill_when(t)) || t > opts.timeout_seconds)) {
      r.timed_out = t > opts.timeout_seconds;
      testing_support::KillChild(child);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (code == testing_support::KilledExitCode()) {
    r.term_signal = testing_support::kKillSignal;
  } else if (code > 128) {
    r.term_signal = code - 128;
  } else {
    r.exit_code = code;
  }
  // In the Linux programs' form (tests/test_system.h): "\n" line ends,
  // the working folder as the test wrote it.
  const auto shown = [&](const std::string& printed) {
    return testing_support::PathsAsWritten(
        testing_support::PrintedText(printed), {opts.cwd});
  };
  r.out = shown(testing_support::ReadFile(out_path));
  r.err = shown(testing_support::ReadFile(err_path));
  std::error_code ignored;
  fs::remove_all(io, ignored);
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
