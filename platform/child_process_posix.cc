// The POSIX part of child_process.h: children by fork and execv, their
// output through a pipe; a copy of the process is a fork.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/child_process.h"
#include "platform/process.h"

namespace platform {

ChildResult RunChild(const std::string& program,
                     const std::vector<std::string>& args, ChildTick tick) {
  ChildResult r;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    r.error = errno;
    return r;
  }
  // The child learns whether exec worked through a pipe closed on exec.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    r.error = errno;
    ::close(out[0]);
    ::close(out[1]);
    return r;
  }
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) {
    r.error = errno;
    for (int fd : {out[0], out[1], report[0], report[1]}) ::close(fd);
    return r;
  }
  if (pid == 0) {
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execv(program.c_str(), argv.data());
    int e = errno;
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(report[1]);
  int exec_error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &exec_error, sizeof exec_error)) < 0 &&
         errno == EINTR) {
  }
  ::close(report[0]);

  bool signalled = false;
  bool open = true;
  char buf[4096];
  while (open) {
    struct pollfd p = {out[0], POLLIN, 0};
    int n = ::poll(&p, 1, 100);
    if (n > 0) {
      ssize_t k = ::read(out[0], buf, sizeof buf);
      if (k > 0) {
        r.output.append(buf, static_cast<size_t>(k));
      } else if (k == 0 || errno != EINTR) {
        open = false;
      }
    }
    if (!signalled && tick != nullptr && tick()) {
      ::kill(pid, SIGTERM);
      signalled = true;
    }
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
    if (!signalled && tick != nullptr && tick()) {
      ::kill(pid, SIGTERM);
      signalled = true;
    }
  }
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    r.error = exec_error;
    return r;
  }
  r.started = true;
  r.exit_code =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

namespace {

// Everything from fd until its end, reading on after interruptions.
std::string ReadAll(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t k = ::read(fd, buf, sizeof buf);
    if (k > 0) {
      text.append(buf, static_cast<size_t>(k));
    } else if (k == 0 || errno != EINTR) {
      return text;
    }
  }
}

// In the copy: every descriptor on a terminal (the console the parent
// keeps in polling mode) now leads to /dev/null, so that a clean-up that
// restores or writes to "its" terminal touches nothing.
void LetGoOfTheTerminal(int null_fd) {
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != null_fd && ::isatty(fd)) ::dup2(null_fd, fd);
  }
}

}  // namespace

CopyResult CallInCopy(CopyCall call, const std::vector<std::string>& args) {
  CopyResult r;
  OutFlush();
  std::fflush(nullptr);
  int out[2];
  int back[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    r.error = errno;
    return r;
  }
  if (::pipe2(back, O_CLOEXEC) != 0) {
    r.error = errno;
    ::close(out[0]);
    ::close(out[1]);
    return r;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    r.error = errno;
    for (int fd : {out[0], out[1], back[0], back[1]}) ::close(fd);
    return r;
  }
  if (pid == 0) {
    ::close(out[0]);
    ::close(back[0]);
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
      LetGoOfTheTerminal(null_fd);
      ::dup2(null_fd, 0);
    }
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[1]);
    const std::string result = call(args);
    OutFlush();
    std::fflush(nullptr);
    size_t done = 0;
    while (done < result.size()) {
      ssize_t k = ::write(back[1], result.data() + done, result.size() - done);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) ::_exit(1);
      done += static_cast<size_t>(k);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(back[1]);
  // The output first: a copy that writes much would wait for it to be
  // read. Its result is written only after the call.
  r.output = ReadAll(out[0]);
  r.result = ReadAll(back[0]);
  ::close(out[0]);
  ::close(back[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      r.error = errno;
      return r;
    }
  }
  r.started = true;
  r.exit_code =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (r.exit_code != 0) r.result.clear();
  return r;
}

void ServeCopyCalls(std::initializer_list<CopyCall>,
                    const std::vector<std::string>&) {
  // A copy here is a fork: it makes its call where CallInCopy asked it.
}

}  // namespace platform
