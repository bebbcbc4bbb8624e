// The tests' system calls on Linux: fork and execve, setrlimit, signals.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/test_system.h"

namespace testing_support {

void SetEnv(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) {
  ::unsetenv(name.c_str());
}

std::string MakeUniqueDir(const std::string& base, const std::string& prefix) {
  // mkdtemp writes the six letters it picks over the X's, so it needs a buffer of its own to
  // change.
  std::string tmpl = base + "/" + prefix + "XXXXXX";
  char* made = ::mkdtemp(tmpl.data());
  return made ? made : "";
}

void LeaveTerminal() {
  ::setsid();
}

intptr_t HoldLock(const std::string& path) {
  // A flock lock belongs to the open file, so a program that inherited this descriptor would keep
  // the lock after ReleaseLock; O_CLOEXEC closes it at exec.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  // Without LOCK_NB this waits until another holder lets go.
  if (::flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void ReleaseLock(intptr_t lock) {
  if (lock >= 0) ::close(static_cast<int>(lock));
}

bool FileSizeLimits() {
  return true;
}

Child StartChild(const ChildSpec& spec) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv;
  // The pointers lead into args, which must not change before execve reads them.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = spec.env;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto or_null = [](const std::string& p) {
    return p.empty() ? std::string("/dev/null") : p;
  };
  const std::string in_path = or_null(spec.in_path);
  const std::string out_path = or_null(spec.out_path);
  const std::string err_path = or_null(spec.err_path);

  Child child;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (spec.new_session) ::setsid();
    // The folder is changed before the files are opened, so relative paths in spec count from cwd.
    // A failed step leaves by _exit, which neither runs the test's exit handlers nor flushes
    // output buffers copied by the fork; the code tells the step, such as 126 here.
    if (!spec.cwd.empty() && ::chdir(spec.cwd.c_str()) != 0) ::_exit(126);
    int in = ::open(in_path.c_str(), O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (spec.out_broken_pipe) {
      int p[2];
      if (::pipe(p) != 0) ::_exit(125);
      ::close(p[0]);  // nobody reads: every write fails
      out = p[1];
    }
    // Sharing out's open file gives both streams one write position; a second open of the same
    // path would let them overwrite each other.
    int err = spec.err_to_out ? out
                              : ::open(err_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(123);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // An ignored signal stays ignored across execve, so a write past the limit fails with EFBIG
    // instead of SIGXFSZ ending the program. The limit also binds output caught in a regular file.
    if (spec.file_size_limit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max =
          static_cast<rlim_t>(spec.file_size_limit);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(124);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // A failed fork leaves -1 here; a failed execve shows only later, as exit code 127.
  child.id = pid;
  return child;
}

namespace {

int CodeOf(int status) {
  // A program that returns 3 gives 3; one killed by SIGKILL (9) gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool ChildEnded(Child& child, int* code) {
  int status = 0;
  // waitpid gives 0 while the child runs and its id once it has ended. That call also reaps it, so
  // a later call for the same child returns false.
  if (::waitpid(static_cast<pid_t>(child.id), &status, WNOHANG) !=
      static_cast<pid_t>(child.id)) {
    return false;
  }
  *code = CodeOf(status);
  return true;
}

int WaitChild(Child& child, double timeout) {
  const pid_t pid = static_cast<pid_t>(child.id);
  int status = 0;
  if (timeout < 0) {
    ::waitpid(pid, &status, 0);
    return CodeOf(status);
  }
  const auto start = std::chrono::steady_clock::now();
  int code = 0;
  // The child is asked before the clock, so one that has already ended gives its code even with a
  // timeout of 0. A child killed here is reaped too and leaves no zombie.
  while (!ChildEnded(child, &code)) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count() > timeout) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return code;
}

void KillChild(Child& child) {
  ::kill(static_cast<pid_t>(child.id), SIGKILL);
}

bool InterruptChild(Child& child) {
  return ::kill(static_cast<pid_t>(child.id), SIGINT) == 0;
}

int KilledExitCode() {
  return 128 + SIGKILL;
}

std::string PrintedText(const std::string& printed) {
  return printed;
}

std::string SystemPath(const std::string& path) {
  return path;
}

std::string PathsAsWritten(const std::string& text,
                           const std::vector<std::string>&) {
  return text;
}

bool FileModesKept() {
  return true;
}

int LargeRunDivisor() {
  return 1;
}

bool FifosAndLinks() {
  return true;
}

bool MakeFifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

bool PermissionsBind() {
  // Root passes permission checks whatever the bits say.
  return ::geteuid() != 0;
}

bool ErrnoExitCodes() {
  return true;
}

bool StopSignals() {
  return true;
}

bool SendStop(int64_t pid) {
  return SendSignal(pid, SIGTERM);
}

bool SendSignal(int64_t pid, int signal) {
  return ::kill(static_cast<pid_t>(pid), signal) == 0;
}

bool DeathTestsShareState() {
  return true;
}

std::string ProgramFileName(const std::string& name) {
  return name;
}

}  // namespace testing_support
