#include "platform/line_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/cursor.h"
#include "platform/process.h"

namespace platform {
namespace internal {
bool status_pending = false;
}  // namespace internal

namespace {

constexpr char kHide[] = "\x1b[?25l";
constexpr char kShow[] = "\x1b[?25h";
// Status lines closer together than this are drawn only as the latest one.
constexpr int64_t kStatusIntervalNs = 40'000'000;
// The terminal is asked for keys at most this often; a key waits no longer.
constexpr int64_t kKeyPollIntervalNs = 2'000'000;
// How long an ESC may wait for the rest of an escape sequence.
constexpr int kEscSequenceWaitMs = 30;

struct Console {
  bool started = false;
  int fd = -1;            // the terminal, -1 when there is none
  bool mode_set = false;  // saved holds the mode to restore
  // The terminal is in polling mode now (not while the job is stopped or
  // was continued in the background).
  volatile std::sig_atomic_t mode_applied = 0;
  struct termios saved {};
  struct termios polling {};
  bool cursor_desired = true;
  bool cursor_emitted = true;  // what the terminal was last told
  std::string status;
  int64_t last_status_ns = INT64_MIN / 2;  // when a status line was drawn
  int64_t last_poll_ns = INT64_MIN / 2;
  char keys[64];
  size_t key_start = 0;
  size_t key_end = 0;
};

Console& C() {
  static Console console;
  return console;
}

volatile std::sig_atomic_t g_stop = 0;

int64_t NowNs() {
  struct timespec ts;
#ifdef CLOCK_MONOTONIC_COARSE
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// True while the program's job owns the terminal; a job sent to the
// background (Ctrl-Z, then bg) leaves it alone, since touching it would
// stop the job.
bool Foreground(int fd) {
  return fd >= 0 && ::tcgetpgrp(fd) == ::getpgrp();
}

// Writes all bytes to the terminal; failures are dropped (the console is
// a courtesy, never a reason to stop).
void RawWrite(const char* data, size_t size) {
  Console& c = C();
  if (!Foreground(c.fd)) return;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(c.fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void Write(std::string_view text) {
  OutFlush();
  RawWrite(text.data(), text.size());
}

void OnCursor(bool visible) {
  Console& c = C();
  c.cursor_desired = visible;
  if (c.fd < 0 || internal::status_pending || c.cursor_emitted == visible) {
    return;
  }
  Write(visible ? kShow : kHide);
  c.cursor_emitted = visible;
}

// Async-signal-safe part of the restore.
void RestoreTerminalNow() {
  Console& c = C();
  // In the background the mode was given back when the job was stopped.
  if (!Foreground(c.fd)) return;
  if (c.mode_applied) ::tcsetattr(c.fd, TCSANOW, &c.saved);
  c.mode_applied = 0;
  if (!c.cursor_emitted) {
    ssize_t ignored = ::write(c.fd, kShow, sizeof kShow - 1);
    (void)ignored;
  }
}

// Puts the terminal (back) into polling mode when the job owns it.
void ApplyPollingMode() {
  Console& c = C();
  if (c.mode_set && !c.mode_applied && Foreground(c.fd) &&
      ::tcsetattr(c.fd, TCSANOW, &c.polling) == 0) {
    c.mode_applied = 1;
  }
}

void OnStopSignal(int) {
  g_stop = 1;
}

// A signal that ends the program: restore the terminal, then let the
// signal do what it does by default.
void OnFatalSignal(int sig) {
  RestoreTerminalNow();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void OnSuspend(int sig) {
  int saved_errno = errno;
  RestoreTerminalNow();
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  // Continued: take the terminal back.
  struct sigaction sa {};
  sa.sa_handler = OnSuspend;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
  // Continued in the background (bg), the terminal is another job's; the
  // mode is taken back at the next key poll in the foreground (fg).
  Console& c = C();
  ApplyPollingMode();
  if (Foreground(c.fd) && !c.cursor_emitted) {
    ssize_t ignored = ::write(c.fd, kHide, sizeof kHide - 1);
    (void)ignored;
  }
  errno = saved_errno;
}

void Handle(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

// Reads what the terminal holds into the key buffer, waiting at most
// wait_ms (0: not at all).
void FetchKeys(int wait_ms) {
  Console& c = C();
  // Outside polling mode a read would wait for a whole line.
  if (!c.mode_applied || !Foreground(c.fd)) return;
  if (c.key_start == c.key_end) c.key_start = c.key_end = 0;
  if (c.key_end == sizeof c.keys) {
    std::memmove(c.keys, c.keys + c.key_start, c.key_end - c.key_start);
    c.key_end -= c.key_start;
    c.key_start = 0;
    if (c.key_end == sizeof c.keys) return;
  }
  if (wait_ms > 0) {
    struct pollfd p {};
    p.fd = c.fd;
    p.events = POLLIN;
    if (::poll(&p, 1, wait_ms) <= 0) return;
  }
  ssize_t n = ::read(c.fd, c.keys + c.key_end, sizeof c.keys - c.key_end);
  if (n > 0) c.key_end += static_cast<size_t>(n);
}

// The room for a status line: one less than the terminal's columns (80
// when it does not say).
size_t StatusWidth(int fd) {
  struct winsize ws {};
  int columns = ::ioctl(fd, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
  if (columns <= 0) columns = 80;
  return static_cast<size_t>(columns - 1);
}

bool KeysEnabled() {
  const Console& c = C();
  return c.fd >= 0 && c.mode_set;
}

}  // namespace

namespace internal {

void FlushStatus() {
  Console& c = C();
  status_pending = false;
  if (c.fd < 0) return;
  std::string out;
  out.reserve(c.status.size() + 16);
  if (c.cursor_emitted) out += kHide;
  out += '\r';
  // Cut before the last column: a line that reaches it makes the terminal
  // wrap, and every later status line would land on a new row.
  out.append(c.status, 0, std::min(c.status.size(), StatusWidth(c.fd)));
  if (c.cursor_desired) out += kShow;
  c.cursor_emitted = c.cursor_desired;
  Write(out);
  c.last_status_ns = NowNs();
}

}  // namespace internal

void LineConsoleStart() {
  Console& c = C();
  if (c.started) return;
  c.started = true;
  Handle(SIGINT, OnStopSignal);
  Handle(SIGTERM, OnStopSignal);
  // A write to a closed pipe then fails like any other failed write (a
  // fatal I/O error with its number as exit code, the terminal restored)
  // instead of ending the program by the signal.
  ::signal(SIGPIPE, SIG_IGN);

  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  // In the background the terminal belongs to another job: leave it be.
  if (::tcgetpgrp(fd) != ::getpgrp()) {
    ::close(fd);
    return;
  }
  c.fd = fd;
  if (::tcgetattr(fd, &c.saved) == 0) {
    c.polling = c.saved;
    c.polling.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    c.polling.c_cc[VMIN] = 0;
    c.polling.c_cc[VTIME] = 0;
    c.mode_set = true;
    ApplyPollingMode();
    if (!c.mode_applied) c.mode_set = false;
  }
  Handle(SIGHUP, OnFatalSignal);
  Handle(SIGQUIT, OnFatalSignal);
  Handle(SIGTSTP, OnSuspend);
  SetCursorHandler(OnCursor);
  AtExit(LineConsoleRestore);
}

void LineConsoleRestore() {
  Console& c = C();
  if (c.fd < 0) return;
  internal::status_pending = false;
  RestoreTerminalNow();
  c.mode_set = false;
  c.cursor_emitted = true;
  ::close(c.fd);
  c.fd = -1;
  SetCursorHandler(nullptr);
  ::signal(SIGHUP, SIG_DFL);
  ::signal(SIGQUIT, SIG_DFL);
  ::signal(SIGTSTP, SIG_DFL);
}

bool ConsoleAvailable() {
  return C().fd >= 0;
}

void ConsoleWrite(std::string_view text) {
  if (C().fd < 0) return;
  ConsoleSync();
  Write(text);
}

void ConsoleColumn1() {
  ConsoleWrite("\r");
}

void ConsoleStatus(std::string_view text) {
  Console& c = C();
  if (c.fd < 0) return;
  c.status.assign(text);
  internal::status_pending = true;
  if (NowNs() - c.last_status_ns >= kStatusIntervalNs) internal::FlushStatus();
}

bool ConsoleKeyPressed() {
  if (!KeysEnabled()) return false;
  Console& c = C();
  if (c.key_start < c.key_end) return true;
  int64_t now = NowNs();
  if (now - c.last_poll_ns < kKeyPollIntervalNs) return false;
  c.last_poll_ns = now;
  // A job in the background would be stopped by reading the terminal.
  if (!Foreground(c.fd)) return false;
  ApplyPollingMode();
  FetchKeys(0);
  return c.key_start < c.key_end;
}

int ConsoleReadKey() {
  if (!ConsoleKeyPressed()) return -1;
  Console& c = C();
  unsigned char ch = static_cast<unsigned char>(c.keys[c.key_start++]);
  if (ch != kKeyEsc) return ch;
  if (c.key_start == c.key_end) FetchKeys(kEscSequenceWaitMs);
  if (c.key_start == c.key_end) return kKeyEsc;
  char next = c.keys[c.key_start];
  if (next == 'O') {
    ++c.key_start;
    if (c.key_start == c.key_end) FetchKeys(kEscSequenceWaitMs);
    if (c.key_start < c.key_end) ++c.key_start;
    return kKeyOther;
  }
  if (next != '[') return kKeyEsc;
  ++c.key_start;
  // Parameters and intermediates up to the final byte of the sequence.
  for (;;) {
    if (c.key_start == c.key_end) FetchKeys(kEscSequenceWaitMs);
    if (c.key_start == c.key_end) break;
    unsigned char b = static_cast<unsigned char>(c.keys[c.key_start++]);
    if (b >= 0x40 && b <= 0x7E) break;
  }
  return kKeyOther;
}

bool ConsoleStopRequested() {
  return g_stop != 0;
}

void SetConsoleStopRequested(bool stop) {
  g_stop = stop ? 1 : 0;
}

}  // namespace platform
