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

// Pointers for execve into env, which must outlive them.
inline std::vector<char*> EnvPointers(std::vector<std::string>& env) {
  std::vector<char*> p;
  for (std::string& e : env) p.push_back(e.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace testing_support

#endif  // TESTS_CHILD_ENV_H_
