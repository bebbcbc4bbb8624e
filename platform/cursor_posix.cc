/*
 * Shows or hides the cursor through the installed handler or, without one, by an escape sequence
 * written to the controlling terminal.
 */
#include "platform/cursor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace platform {
namespace {

CursorHandler& Handler() {
  static CursorHandler handler = nullptr;
  return handler;
}

void TerminalCursor(bool visible) {
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  // Text still buffered goes out first, so the switch cannot overtake it.
  std::fflush(stdout);
  const char* seq = visible ? "\x1b[?25h" : "\x1b[?25l";
  // Both sequences are 6 bytes long.
  ssize_t ignored = ::write(fd, seq, 6);
  (void)ignored;
  ::close(fd);
}

}  // namespace

void SetCursorVisible(bool visible) {
  if (Handler()) {
    Handler()(visible);
  } else {
    TerminalCursor(visible);
  }
}

void SetCursorHandler(CursorHandler handler) {
  Handler() = handler;
}

}  // namespace platform
