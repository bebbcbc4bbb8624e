// Running shell commands from tests: quoting a word for sh, and a command
// with its standard output read back.
#ifndef TESTS_SHELL_SUPPORT_H_
#define TESTS_SHELL_SUPPORT_H_

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/child_env.h"

namespace testing_support {

// The text as one word for sh, in single quotes.
inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs command through sh, in the environment of tests/child_env.h;
// returns its standard output and puts the wait status in *status (-1 when
// it could not be started).
inline std::string RunShell(const std::string& command, int* status) {
  std::string out;
  *status = -1;
  const std::string clean =
      ChildEnvironmentCommand() + "sh -c " + ShellQuote(command);
  FILE* pipe = ::popen(clean.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  *status = ::pclose(pipe);
  return out;
}

inline bool ShellSucceeded(int status) {
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_support

#endif  // TESTS_SHELL_SUPPORT_H_
