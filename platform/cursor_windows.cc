// The cursor on Windows: the console's own (SetConsoleCursorInfo), unless
// a full screen has taken it over.
#include <windows.h>

#include <cstdio>

#include "platform/cursor.h"

namespace platform {
namespace {

CursorHandler& Handler() {
  static CursorHandler handler = nullptr;
  return handler;
}

void ConsoleCursor(bool visible) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_CURSOR_INFO info;
  if (out == INVALID_HANDLE_VALUE || !::GetConsoleCursorInfo(out, &info)) {
    return;
  }
  std::fflush(stdout);
  info.bVisible = visible ? TRUE : FALSE;
  ::SetConsoleCursorInfo(out, &info);
}

}  // namespace

void SetCursorVisible(bool visible) {
  if (Handler()) {
    Handler()(visible);
  } else {
    ConsoleCursor(visible);
  }
}

void SetCursorHandler(CursorHandler handler) {
  Handler() = handler;
}

}  // namespace platform
