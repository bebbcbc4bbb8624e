// The line console on Windows, a first form: no console is driven (the
// progress and status lines are dropped, no key is ever waiting), and
// Ctrl-C or Ctrl-Break ask the run to stop as SIGINT does on Linux. The
// console API's own form (WriteConsoleW, ReadConsoleInputW) comes later.
#include <windows.h>

#include <atomic>

#include "platform/line_console.h"

namespace platform {
namespace internal {
bool status_pending = false;

void FlushStatus() {
  status_pending = false;
}
}  // namespace internal

namespace {

std::atomic<bool> g_stop{false};

BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    g_stop.store(true);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void LineConsoleStart() {
  static bool started = false;
  if (started) return;
  started = true;
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

void LineConsoleRestore() {}

bool ConsoleAvailable() {
  return false;
}

void ConsoleWrite(std::string_view) {}

void ConsoleColumn1() {}

void ConsoleStatus(std::string_view) {}

bool ConsoleKeyPressed() {
  return false;
}

int ConsoleReadKey() {
  return kKeyOther;
}

bool ConsoleStopRequested() {
  return g_stop.load();
}

void SetConsoleStopRequested(bool stop) {
  g_stop.store(stop);
}

}  // namespace platform
