/*
 * Runs the line console in a forked child whose terminal is a pseudo-terminal, and checks its
 * keys, status lines, cursor sequences and signal handling from outside. RunOnPty joins the two
 * sides: the child lambda makes the console calls and returns a check number, while the parent
 * lambda types keys or sends signals. A pipe carries one byte per step, so the parent acts only
 * once the child is ready. What the child drew comes back as raw bytes, so the expected strings
 * spell out the escape sequences and their order.
 */
#include "platform/line_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/cursor.h"

namespace platform {
namespace {

// A child process whose controlling terminal is a pseudo-terminal that the
// test drives from the master side. The child's body returns 0 when all
// its checks held, or the number of the check that failed.
struct PtyRun {
  int exit_code = -1;
  std::string screen;  // what the child wrote to its terminal
};

// A hang-up or error on the descriptor also makes poll return a positive count, so true means that
// a read will not block, not that it will give data. Callers still check what read returns.
bool WaitForByte(int fd, int timeout_ms) {
  struct pollfd p {};
  p.fd = fd;
  p.events = POLLIN;
  return ::poll(&p, 1, timeout_ms) > 0;
}

// Waits (at most two seconds) until a key is waiting.
bool KeySoon() {
  for (int i = 0; i < 2000; ++i) {
    if (ConsoleKeyPressed()) return true;
    ::usleep(1000);
  }
  return false;
}

// The parent callback runs to its end before the screen is read, so a child must not write more
// than the terminal buffers before its last step.
PtyRun RunOnPty(
    const std::function<int(int step_fd)>& child,
    const std::function<void(int master, pid_t pid, int step_fd)>& parent,
    bool with_terminal = true) {
  int master = -1, slave = -1;
  EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int steps[2];
  EXPECT_EQ(::pipe(steps), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::close(steps[0]);
    ::setsid();
    // The setsid call above left the child without a controlling terminal, and this makes the
    // slave the new one. Without it opening /dev/tty fails, which is the state the test without a
    // terminal needs.
    if (with_terminal) ::ioctl(slave, TIOCSCTTY, 0);
    ::_exit(child(steps[1]));
  }
  ::close(slave);
  ::close(steps[1]);
  parent(master, pid, steps[0]);
  PtyRun run;
  int status = 0;
  // Read the terminal while the child finishes.
  for (;;) {
    if (WaitForByte(master, 50)) {
      char buf[256];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        run.screen.append(buf, static_cast<size_t>(n));
        continue;
      }
    }
    // Reached when 50 ms pass without output or the read fails, as it does on Linux once the slave
    // side is closed. WNOHANG keeps the loop reading while the child still runs.
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
  }
  // The child may have written between the last poll and its exit, so what is left is drained
  // without waiting.
  while (WaitForByte(master, 0)) {
    char buf[256];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    run.screen.append(buf, static_cast<size_t>(n));
  }
  // A child ended by a signal has no exit code; 100 stands for it, so the checks' own numbers must
  // stay clear of 100.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  ::close(master);
  ::close(steps[0]);
  return run;
}

// The child tells the parent it reached a step; the parent waits for it.
void Step(int fd) {
  char c = 's';
  ssize_t ignored = ::write(fd, &c, 1);
  (void)ignored;
}
// A failed assertion returns from this function only; the calling lambda goes on with its next
// line.
void AwaitStep(int fd) {
  ASSERT_TRUE(WaitForByte(fd, 5000));
  char c;
  ASSERT_EQ(::read(fd, &c, 1), 1);
}

bool InPollingMode() {
  struct termios t;
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY);
  bool got = ::tcgetattr(fd, &t) == 0;
  ::close(fd);
  return got && !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
}

TEST(LineConsoleTest, KeysArePolledAndTheModeRestored) {
  PtyRun run = RunOnPty(
      [](int step) {
        if (InPollingMode()) return 1;
        LineConsoleStart();
        if (!ConsoleAvailable()) return 2;
        if (!InPollingMode()) return 3;
        if (ConsoleKeyPressed()) return 4;
        // Sent only after the mode has changed; a key typed earlier could be echoed or held until
        // a line end.
        Step(step);
        if (!KeySoon() || ConsoleReadKey() != kKeyEsc) return 5;
        Step(step);
        if (!KeySoon() || ConsoleReadKey() != kKeyOther) return 6;
        if (!KeySoon() || ConsoleReadKey() != 'x') return 7;
        if (ConsoleKeyPressed()) return 8;
        LineConsoleRestore();
        if (InPollingMode()) return 9;
        return 0;
      },
      [](int master, pid_t, int step) {
        AwaitStep(step);
        ASSERT_EQ(::write(master, "\x1b", 1), 1);  // a lone ESC
        // The child must have taken the lone ESC before more bytes arrive, or it could be read as
        // the start of the next sequence.
        AwaitStep(step);
        // The three bytes of the arrow must come out as one kKeyOther and x as a key of its own;
        // check 8 then shows that nothing is left over.
        ASSERT_EQ(::write(master, "\x1b[Ax", 4), 4);  // an arrow, then x
      });
  EXPECT_EQ(run.exit_code, 0);
}

TEST(LineConsoleTest, StatusLinesReplaceEachOtherAndComeFirst) {
  PtyRun run = RunOnPty(
      [](int) {
        LineConsoleStart();
        SetCursorVisible(false);
        ConsoleStatus("first");
        SetCursorVisible(true);
        // Right after the first: held back, then replaced.
        SetCursorVisible(false);
        ConsoleStatus("second");
        SetCursorVisible(true);
        SetCursorVisible(false);
        ConsoleStatus("third");
        SetCursorVisible(true);
        ConsoleColumn1();  // the held-back line is drawn before this
        ConsoleWrite("end");
        return 0;
      },
      [](int, pid_t, int) {});
  EXPECT_EQ(run.exit_code, 0);
  // "second" is missing because "third" replaced it before it was drawn, and the cursor calls
  // around the held-back lines add no sequences of their own.
  EXPECT_EQ(run.screen,
            "\x1b[?25l\rfirst\x1b[?25h\x1b[?25l\rthird\x1b[?25h\rend");
}

// Sets the columns of the child's terminal (0: the terminal does not say).
void SetColumns(int columns) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY);
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(fd, TIOCSWINSZ, &ws);
  ::close(fd);
}

TEST(LineConsoleTest, StatusLinesAreCutBeforeTheLastColumn) {
  const std::string long_line(100, 'x');
  PtyRun run = RunOnPty(
      [&](int) {
        SetColumns(20);
        LineConsoleStart();
        // With 20 columns 19 characters fit: the 12 of "Lines read: " and then 1234567.
        ConsoleStatus("Lines read: 123456789  New mails: 1");
        ConsoleStatus("short");  // held back, drawn before the write
        ConsoleWrite("|");
        // With no width given the console falls back to 80 columns, so 79 of the 100 characters
        // are drawn.
        SetColumns(0);
        ConsoleStatus(long_line);
        ConsoleWrite("|");
        return 0;
      },
      [](int, pid_t, int) {});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.screen,
            "\x1b[?25l\rLines read: 1234567\x1b[?25h"
            "\x1b[?25l\rshort\x1b[?25h|"
            "\x1b[?25l\r" +
                std::string(79, 'x') + "\x1b[?25h|");
}

TEST(LineConsoleTest, StopSignalsSetTheRequestAndLeaveTheProgramRunning) {
  PtyRun run = RunOnPty(
      [](int step) {
        LineConsoleStart();
        if (ConsoleStopRequested()) return 1;
        Step(step);
        for (int i = 0; i < 2000 && !ConsoleStopRequested(); ++i) {
          ::usleep(1000);
        }
        if (!ConsoleStopRequested()) return 2;
        return 0;
      },
      [](int, pid_t pid, int step) {
        AwaitStep(step);
        ::kill(pid, SIGINT);
      });
  EXPECT_EQ(run.exit_code, 0);
}

TEST(LineConsoleTest, HangupRestoresTheTerminalAndEndsTheProgram) {
  PtyRun run = RunOnPty(
      [](int step) {
        LineConsoleStart();
        SetCursorVisible(false);
        Step(step);
        ::pause();
        // Reached only if pause returns, which would mean the hang-up had not ended the process.
        return 1;
      },
      [](int, pid_t pid, int step) {
        AwaitStep(step);
        ::kill(pid, SIGHUP);
      });
  EXPECT_EQ(run.exit_code, 100);  // ended by the signal
  EXPECT_EQ(run.screen, "\x1b[?25l\x1b[?25h");
}

TEST(LineConsoleTest, WithoutATerminalNothingIsWrittenAndNoKeyWaits) {
  PtyRun run = RunOnPty(
      [](int) {
        LineConsoleStart();
        if (ConsoleAvailable()) return 1;
        ConsoleStatus("status");
        ConsoleWrite("text");
        if (ConsoleKeyPressed() || ConsoleReadKey() != -1) return 2;
        return 0;
      },
      [](int, pid_t, int) {}, /*with_terminal=*/false);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.screen, "");
}

}  // namespace
}  // namespace platform
