// The environment of every program a test starts: a fixed, minimal one
// plus what the test sets, so that nothing of the developer's own
// environment (MAILCONV_* settings, a drive map, HOME with a DOSBox
// configuration in it) changes a run. Passed on from the test's own
// environment are only the sanitizers' options, TZ (the test reads the
// clock as the program does) and MAILCONV_PACE, which paced::Hold sets for
// the runs it holds (tests/paced_run.h).
#ifndef TESTS_CHILD_ENV_H_
#define TESTS_CHILD_ENV_H_

#include <cstdlib>
#include <string>
#include <vector>

namespace testing_support {

// "NAME=VALUE" entries; added ones replace a base entry of the same name.
inline std::vector<std::string> ChildEnvironment(
    const std::vector<std::string>& added = {}) {
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                  "HOME=/nonexistent"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                           "TSAN_OPTIONS", "TZ", "MAILCONV_PACE"}) {
    if (const char* v = std::getenv(name)) {
      env.push_back(std::string(name) + "=" + v);
    }
  }
  for (const std::string& a : added) {
    const std::string name = a.substr(0, a.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) {
      return e.compare(0, name.size(), name) == 0;
    });
    env.push_back(a);
  }
  return env;
}

// ChildEnvironment as the start of a shell command: `env -i 'A=1' ... `.
inline std::string ChildEnvironmentCommand(
    const std::vector<std::string>& added = {}) {
  std::string command = "env -i";
  for (const std::string& e : ChildEnvironment(added)) {
    command += " '";
    for (char c : e) {
      if (c == '\'') {
        command += "'\\''";
      } else {
        command += c;
      }
    }
    command += "'";
  }
  return command + " ";
}

// The words that come before every program a test starts: none in a
// native build; in a cross build the emulator the programs run under
// (MAILCONV_TEST_EMULATOR, its words apart by "|", such as
// "/usr/bin/qemu-aarch64|-L|/usr/aarch64-linux-gnu").
inline const std::vector<std::string>& EmulatorPrefix() {
  static const std::vector<std::string> prefix = [] {
    std::vector<std::string> words;
#ifdef MAILCONV_TEST_EMULATOR
    const std::string list = MAILCONV_TEST_EMULATOR;
    size_t at = 0;
    while (at <= list.size()) {
      size_t end = list.find('|', at);
      if (end == std::string::npos) end = list.size();
      if (end > at) words.push_back(list.substr(at, end - at));
      at = end + 1;
    }
#endif
    return words;
  }();
  return prefix;
}

inline bool UnderEmulator() { return !EmulatorPrefix().empty(); }

// The argument vector that starts exe with args: exe itself first in a
// native build, the emulator's words and then exe in a cross build (the
// first word is then the emulator, an absolute path for execve).
inline std::vector<std::string> ProgramCommand(
    const std::string& exe, const std::vector<std::string>& args = {}) {
  std::vector<std::string> all = EmulatorPrefix();
  all.push_back(exe);
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// EmulatorPrefix as the start of a shell command (each word quoted, a
// blank after the last one), or "" in a native build.
inline std::string EmulatorCommand() {
  std::string command;
  for (const std::string& w : EmulatorPrefix()) {
    command += "'";
    for (char c : w) {
      if (c == '\'') {
        command += "'\\''";
      } else {
        command += c;
      }
    }
    command += "' ";
  }
  return command;
}

// Pointers for execve into env, which must outlive them.
inline std::vector<char*> EnvPointers(std::vector<std::string>& env) {
  std::vector<char*> p;
  for (std::string& e : env) p.push_back(e.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace testing_support

#endif  // TESTS_CHILD_ENV_H_
