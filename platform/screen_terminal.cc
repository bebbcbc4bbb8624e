#include "platform/screen_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/process.h"
#include "platform/screen_start_fail.h"
#include "platform/terminal_keys.h"

namespace platform {
namespace {

using screen_start::Fail;
using screen_start::FailTooSmall;
using screen_start::TooSmall;

// How long a lone ESC waits for the rest of a key sequence.
constexpr int kEscDelayMs = 60;
// How long a look at the keyboard waits for a key when none is there, so
// that polling loops (the field editor) do not spin.
constexpr int kPollMs = 10;

// The last screen as text, rebuilt whenever it is shown, so that a signal
// handler can write it without building anything.
constexpr size_t kDumpSize = kScreenRows * (kScreenColumns * 3 + 1) + 1;

struct Terminal {
  bool active = false;
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  bool out_opened = false;  // out is our own /dev/tty stream
  bool colour = false;
  bool bright_colours = false;  // 16 foreground colours without bold
  ScreenCell cells[kScreenColumns * kScreenRows];
  int cursor_col = 1;
  int cursor_row = 1;
  bool cursor_visible = true;
  char dump[kDumpSize] = {};
  size_t dump_len = 0;
};

Terminal& Term() {
  static Terminal terminal;
  return terminal;
}

// DOS colour numbers (blue 1, green 2, cyan 3, red 4, ...) to curses.
constexpr short kCursesColour[8] = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                    COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                    COLOR_YELLOW, COLOR_WHITE};

short PairFor(int fg, int bg) {
  if (Term().bright_colours) return static_cast<short>(1 + bg * 16 + fg);
  return static_cast<short>(1 + bg * 8 + (fg & 7));
}

void SetUpColours() {
  Terminal& t = Term();
  if (!has_colors() || start_color() == ERR) return;
  t.colour = true;
  t.bright_colours = COLORS >= 16 && COLOR_PAIRS > 8 * 16;
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < (t.bright_colours ? 16 : 8); ++fg) {
      short curses_fg = kCursesColour[fg & 7];
      if (fg >= 8) curses_fg = static_cast<short>(curses_fg + 8);
      init_pair(PairFor(fg, bg), curses_fg, kCursesColour[bg]);
    }
  }
}

void BuildDump(const ScreenCell* cells) {
  Terminal& t = Term();
  std::string text;
  int last_row = 0;
  std::string rows[kScreenRows];
  for (int r = 0; r < kScreenRows; ++r) {
    std::string line;
    for (int c = 0; c < kScreenColumns; ++c) {
      line += static_cast<char>(cells[r * kScreenColumns + c].ch);
    }
    size_t end = line.find_last_not_of(std::string(" \0\xff", 3));
    line.resize(end == std::string::npos ? 0 : end + 1);
    rows[r] = Cp437ToUtf8(line);
    if (!line.empty()) last_row = r + 1;
  }
  for (int r = 0; r < last_row; ++r) text += rows[r] + "\n";
  t.dump_len = text.size() < kDumpSize ? text.size() : kDumpSize - 1;
  std::memcpy(t.dump, text.data(), t.dump_len);
}

void Draw() {
  Terminal& t = Term();
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const ScreenCell& cell = t.cells[r * kScreenColumns + c];
      int fg = cell.attr & 0x0F;
      int bg = (cell.attr >> 4) & 0x07;
      attr_t attrs = A_NORMAL;
      short pair = 0;
      if (t.colour) {
        pair = PairFor(fg, bg);
        if (fg >= 8 && !t.bright_colours) attrs |= A_BOLD;
      } else {
        if (bg != 0) attrs |= A_REVERSE;
        if (fg >= 8) attrs |= A_BOLD;
      }
      if (cell.attr & 0x80) attrs |= A_BLINK;
      wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), 0};
      cchar_t cc;
      setcchar(&cc, glyph, attrs, pair, nullptr);
      // The bottom right cell cannot move the cursor on; curses then
      // reports an error although the cell is drawn.
      mvadd_wch(r, c, &cc);
    }
  }
  curs_set(t.cursor_visible ? 1 : 0);
  move(t.cursor_row - 1, t.cursor_col - 1);
  refresh();
}

void Present(const ScreenCell* cells, int cursor_col, int cursor_row,
             bool cursor_visible) {
  Terminal& t = Term();
  if (!t.active) return;
  std::memcpy(t.cells, cells, sizeof t.cells);
  t.cursor_col = cursor_col;
  t.cursor_row = cursor_row;
  t.cursor_visible = cursor_visible;
  BuildDump(cells);
  Draw();
}

void Redraw() {
  clearok(curscr, TRUE);
  Draw();
}

int NextKey(bool wait) {
  Terminal& t = Term();
  if (!t.active) return kKeyEsc;
  timeout(wait ? -1 : kPollMs);
  for (;;) {
    wint_t code = 0;
    int kind = get_wch(&code);
    if (kind == ERR) {
      if (!wait) return kNoKey;
      // A wait interrupted (a signal such as a resize): look again.
      continue;
    }
    if (kind == KEY_CODE_YES && code == KEY_RESIZE) {
      Redraw();
      if (!wait) return kNoKey;
      continue;
    }
    int key = DecodeTerminalKey(kind == KEY_CODE_YES, code);
    if (key != kNoKey) return key;
    if (!wait) return kNoKey;
  }
}

bool CtrlHeld() {
  return false;
}

void Beep() {
  if (Term().active) beep();
}

void WriteDump() {
  Terminal& t = Term();
  if (!t.out || t.dump_len == 0) return;
  int fd = fileno(t.out);
  size_t done = 0;
  while (done < t.dump_len) {
    ssize_t n = ::write(fd, t.dump + done, t.dump_len - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// Gives the terminal back and leaves the last screen on it as text.
void Restore(bool from_signal) {
  Terminal& t = Term();
  if (!t.active) return;
  t.active = false;
  curs_set(1);
  endwin();
  std::fflush(t.out);
  WriteDump();
  if (!from_signal) {
    delscreen(t.screen);
    t.screen = nullptr;
    if (t.out_opened) std::fclose(t.out);
    t.out = nullptr;
  }
}

void Stop(const ScreenCell* cells) {
  if (Term().active) BuildDump(cells);
  Restore(false);
}

void OnSignal(int sig) {
  Restore(true);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

const ScreenBackend kTerminal = {Present, NextKey, CtrlHeld, Beep, Stop};

}  // namespace

void StartTerminalScreen() {
  Terminal& t = Term();
  if (t.active) return;
  OutFlush();
  if (!::isatty(STDIN_FILENO)) {
    Fail(
        "standard input is not a terminal; the full-screen console needs "
        "one");
  }
  struct winsize ws {};
  bool known_size = ::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0 &&
                    ws.ws_col > 0 && ws.ws_row > 0;
  if (known_size && TooSmall(ws.ws_col, ws.ws_row)) {
    FailTooSmall(ws.ws_col, ws.ws_row);
  }

  // The screen shows code page 437 glyphs as Unicode: the terminal is
  // driven as UTF-8 even when the locale does not say so.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }

  t.out = stdout;
  t.out_opened = false;
  if (!::isatty(STDOUT_FILENO)) {
    t.out = std::fopen("/dev/tty", "w");
    if (!t.out) Fail("cannot open the terminal for output");
    t.out_opened = true;
  }
  // The size is the terminal's own, not stale LINES and COLUMNS from the
  // environment.
  use_tioctl(TRUE);
  t.screen = newterm(nullptr, t.out, stdin);
  if (!t.screen) {
    const char* term = std::getenv("TERM");
    char message[160];
    std::snprintf(message, sizeof message,
                  "cannot drive the terminal (TERM=%s)", term ? term : "");
    if (t.out_opened) std::fclose(t.out);
    t.out = nullptr;
    Fail(message);
  }
  set_term(t.screen);
  // A terminal that cannot put the cursor anywhere (TERM=dumb, a printing
  // terminal) would show the screen as a stream of text while the keys
  // still work on it blind.
  const char* cup = tigetstr("cup");
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
    const char* term = std::getenv("TERM");
    char message[160];
    std::snprintf(message, sizeof message,
                  "cannot drive the terminal (TERM=%s): it has no cursor "
                  "addressing",
                  term ? term : "");
    endwin();
    delscreen(t.screen);
    t.screen = nullptr;
    if (t.out_opened) std::fclose(t.out);
    t.out = nullptr;
    Fail(message);
  }
  if (TooSmall(COLS, LINES)) {
    int cols = COLS;
    int rows = LINES;
    endwin();
    delscreen(t.screen);
    t.screen = nullptr;
    if (t.out_opened) std::fclose(t.out);
    t.out = nullptr;
    FailTooSmall(cols, rows);
  }
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(kEscDelayMs);
  for (const KeySequence& seq : ExtraKeySequences()) {
    define_key(seq.bytes, seq.curses_key);
  }
  SetUpColours();
  t.active = true;
  t.dump_len = 0;

  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
  StartScreen(kTerminal, false);
}

}  // namespace platform
