// Support for the kill and concurrency suites of the converter: a working
// folder with MAILCONV, its configuration and captures, whose list folder
// and state file can be saved, put back and compared byte for byte; and
// starting several runs of the built program at once.
#ifndef TESTS_RUN_SUPPORT_H_
#define TESTS_RUN_SUPPORT_H_

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/fault_support.h"
#include "tests/temp_dir.h"
#include "tests/test_seed.h"
#include "tests/test_system.h"

namespace run_support {

namespace fs = std::filesystem;

// Every file of the list folder (stubs included, by relative name) and
// the state file, with their bytes.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot TakeSnapshot(const std::string& dir) {
  Snapshot s;
  const std::string lists = dir + "/LISTS";
  if (fs::exists(lists)) {
    for (const auto& e : fs::recursive_directory_iterator(lists)) {
      const std::string rel = fs::relative(e.path(), dir).generic_string();
      s[rel] = e.is_regular_file()
                   ? testing_support::ReadFile(e.path().string())
                   : std::string("<dir>");
    }
  }
  if (fs::exists(dir + "/MAILCONV.BIN")) {
    s["MAILCONV.BIN"] = testing_support::ReadFile(dir + "/MAILCONV.BIN");
  }
  return s;
}

// Puts the list folder and the state file back as the snapshot has them
// (and removes a journal left by a run).
inline void Restore(const std::string& dir, const Snapshot& s) {
  fs::remove_all(dir + "/LISTS");
  fs::remove(dir + "/MAILCONV.BIN");
  fs::remove(dir + "/MAILCONV.JNL");
  fs::create_directories(dir + "/LISTS");
  for (const auto& [rel, bytes] : s) {
    if (bytes == "<dir>") {
      fs::create_directories(dir + "/" + rel);
    } else {
      fs::create_directories(fs::path(dir + "/" + rel).parent_path());
      testing_support::WriteFile(dir + "/" + rel, bytes);
    }
  }
}

// The first difference between two snapshots, or "" when equal.
inline std::string Difference(const Snapshot& want, const Snapshot& got) {
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) return name + " is missing";
    if (it->second != bytes) {
      size_t at = 0;
      while (at < bytes.size() && at < it->second.size() &&
             bytes[at] == it->second[at]) {
        ++at;
      }
      return name + " differs at byte " + std::to_string(at) + " (" +
             std::to_string(it->second.size()) + " bytes, want " +
             std::to_string(bytes.size()) + ")";
    }
  }
  for (const auto& [name, bytes] : got) {
    if (!want.count(name)) return name + " should not be there";
  }
  return "";
}

// A run started without waiting for it: its standard output (and
// standard error with it) goes to a file that can be read while it runs.
struct Started {
  testing_support::Child child;
  std::string out_path;
  std::string cwd;
};

// What the run has written so far, in the Linux programs' form
// (tests/test_system.h): "\n" line ends, its folder as the test wrote it.
inline std::string Output(const Started& s) {
  return testing_support::PathsAsWritten(
      testing_support::PrintedText(testing_support::ReadFile(s.out_path)),
      {s.cwd});
}

inline Started Start(const std::string& exe, const std::string& cwd,
                     const std::vector<std::string>& args,
                     const std::string& out_path,
                     const std::vector<std::string>& env = {}) {
  Started s;
  s.out_path = out_path;
  s.cwd = cwd;
  // Empty before the run starts, so that what a test waits for in it is
  // this run's output.
  testing_support::WriteFile(out_path, "");
  testing_support::ChildSpec spec;
  // Through the emulator in a cross build (tests/child_env.h).
  spec.argv = testing_support::ProgramCommand(exe, args);
  spec.cwd = cwd;
  spec.env = testing_support::ChildEnvironment(env);
  spec.out_path = out_path;
  spec.err_to_out = true;
  s.child = testing_support::StartChild(spec);
  return s;
}

// Waits for the run; its exit code, or 128 + the signal that ended it
// (KilledExitCode() for a run killed by KillChild). A run that takes
// longer than timeout seconds is killed (code -1).
inline int Wait(Started& s, double timeout = 120) {
  return testing_support::WaitChild(s.child, timeout);
}

// Waits until the run's output holds text (or the time is up).
inline bool WaitForText(const Started& s, const std::string& text,
                        double timeout = 30) {
  const auto start = std::chrono::steady_clock::now();
  while (Output(s).find(text) == std::string::npos) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count() > timeout) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits until the file holds text (or the time is up).
inline bool WaitForText(const std::string& path, const std::string& text,
                        double timeout = 30) {
  const auto start = std::chrono::steady_clock::now();
  while (testing_support::ReadFile(path).find(text) == std::string::npos) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count() > timeout) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The seed for randomised trials (tests/test_seed.h: MAILCONV_FAULT_SEED
// when set, else a fresh one), printed so that a failure can be repeated.
inline unsigned TrialSeed(const char* what = "random choices") {
  return testing_support::TestSeed(what);
}

// How many randomised trials: MAILCONV_KILL_TRIALS when set, else the
// given number.
inline int Trials(int fallback) {
  if (const char* s = std::getenv("MAILCONV_KILL_TRIALS")) {
    int n = std::atoi(s);
    if (n > 0) return n;
  }
  return fallback;
}

}  // namespace run_support

#endif  // TESTS_RUN_SUPPORT_H_
