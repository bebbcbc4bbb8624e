// Terminal tests of the full-screen console: SCREEN_DEMO runs in a tmux
// pane, gets real key presses through tmux and is read back from the pane
// as a person would see it (characters and colours).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell_support.h"
#include "tests/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr char kDemo[] = SCREEN_DEMO_PATH;
constexpr char kTitle[] = "Demo: ESC=Abort  F10=Save";

std::string Quote(const std::string& s) {
  return testing_support::ShellQuote(s);
}

// Runs a shell command; its standard output, and the exit status in *status.
std::string Shell(const std::string& command, int* status = nullptr) {
  int ignored;
  return testing_support::RunShell(command, status ? status : &ignored);
}

bool HaveTmux() {
  int status = 0;
  Shell("command -v tmux >/dev/null 2>&1", &status);
  return status == 0;
}

// ANSI colour numbers (red 1, blue 4) as DOS ones (blue 1, red 4).
int DosColour(int ansi) {
  static const int kDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (ansi < 0 || ansi > 15) return ansi;
  return kDos[ansi & 7] + (ansi & 8);
}

// One cell of the pane as read from `capture-pane -e`.
struct PaneCell {
  char32_t ch = U' ';
  int fg = -1;  // DOS colour numbers; -1: the terminal's default colour
  int bg = -1;
};

// Decodes UTF-8 and the SGR colour sequences that tmux writes into rows of
// cells. Colours carry over from row to row as they do in the output.
std::vector<std::vector<PaneCell>> ParsePane(const std::string& text) {
  std::vector<std::vector<PaneCell>> rows(1);
  int fg = -1;
  int bg = -1;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = text.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') {
        std::vector<int> params;
        std::string body = text.substr(i + 2, end - i - 2);
        size_t pos = 0;
        do {
          size_t semi = body.find(';', pos);
          std::string p = body.substr(
              pos, semi == std::string::npos ? std::string::npos : semi - pos);
          params.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
          pos = semi == std::string::npos ? body.size() + 1 : semi + 1;
        } while (pos <= body.size());
        for (size_t k = 0; k < params.size(); ++k) {
          int p = params[k];
          if (p == 0) {
            fg = bg = -1;
          } else if (p >= 30 && p <= 37) {
            fg = p - 30;
          } else if (p >= 90 && p <= 97) {
            fg = p - 90 + 8;
          } else if (p == 39) {
            fg = -1;
          } else if (p >= 40 && p <= 47) {
            bg = p - 40;
          } else if (p >= 100 && p <= 107) {
            bg = p - 100 + 8;
          } else if (p == 49) {
            bg = -1;
          } else if ((p == 38 || p == 48) && k + 2 < params.size() &&
                     params[k + 1] == 5) {
            (p == 38 ? fg : bg) = params[k + 2];
            k += 2;
          }
        }
      }
      i = end + 1;
    } else {
      char32_t u = c;
      int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      if (extra) u = c & (0x3F >> extra);
      for (int k = 1; k <= extra && i + k < text.size(); ++k) {
        u = (u << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      }
      rows.back().push_back(PaneCell{u, DosColour(fg), DosColour(bg)});
      i += 1 + extra;
    }
  }
  return rows;
}

std::u32string RowText(const std::vector<PaneCell>& row) {
  std::u32string s;
  for (const PaneCell& cell : row) s += cell.ch;
  return s;
}

std::u32string U32(const std::string& utf8) {
  std::u32string s;
  auto rows = ParsePane(utf8);
  for (const PaneCell& cell : rows[0]) s += cell.ch;
  return s;
}

// A tmux server of its own (socket name unique to the test), with one pane
// running a command; the server is killed when the test ends.
class TmuxPane {
 public:
  TmuxPane(int cols, int rows, const std::string& command) {
    static int count = 0;
    socket_ = "mcv-screen-" + std::to_string(::getpid()) + "-" +
              std::to_string(++count);
    testing_support::WriteFile(dir_ / "tmux.conf",
                               "set -g status off\n"
                               "set -g default-terminal tmux-256color\n"
                               "set -g escape-time 0\n");
    // The pane stays after the command ends so that what it printed last
    // can be read.
    // After the program: its exit status, and whether the terminal is back
    // in line mode with echo.
    std::string script =
        "env LANG=C.UTF-8 LC_ALL=C.UTF-8 " + command +
        "; echo \"[exit $?]\"; stty -a | tr -s ' ;' '\\n\\n' | "
        "grep -x -e echo -e -echo -e icanon -e -icanon | tr '\\n' ' '; "
        "echo; sleep 600";
    // The server must not hold the pipe of the command that started it.
    // The pane gets its size before the program starts, so that the
    // program sees exactly cols x rows.
    Tmux("-f " + Quote(dir_ / "tmux.conf") + " new-session -d -s t -x " +
         std::to_string(cols) + " -y " + std::to_string(rows + 1) +
         " 'sleep 600' >/dev/null");
    Tmux("set-option -g status off");
    Tmux("resize-window -t t -x " + std::to_string(cols) + " -y " +
         std::to_string(rows));
    size_ = Tmux("display-message -p -t t '#{pane_width}x#{pane_height}'");
    Tmux("respawn-pane -k -t t " + Quote(script) + " >/dev/null");
  }
  ~TmuxPane() { Tmux("kill-server"); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  std::string Tmux(const std::string& args) {
    return Shell("tmux -L " + Quote(socket_) + " " + args + " 2>/dev/null");
  }
  // The visible pane; with history, every line it ever showed.
  // With history, lines the pane wrapped are joined again and trailing
  // blanks dropped, so that a line reads as the program wrote it.
  std::string Capture(bool escapes = false, bool history = false) {
    std::string text =
        Tmux(std::string("capture-pane -p -t t") + (escapes ? " -e" : "") +
             (history ? " -J -S -" : ""));
    if (!history) return text;
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      line.erase(line.find_last_not_of(' ') + 1);
      out += line + "\n";
      start = end + 1;
    }
    return out;
  }
  // The process id of the program the pane's shell runs.
  int ProgramPid() {
    std::string shell = Tmux("display-message -p -t t '#{pane_pid}'");
    int pid = std::atoi(shell.c_str());
    std::string children =
        testing_support::ReadFile("/proc/" + std::to_string(pid) + "/task/" +
                                  std::to_string(pid) + "/children");
    return std::atoi(children.c_str());
  }
  // Where the pane's cursor is (0-based, as tmux counts) and whether it
  // is shown: "x,y,flag".
  std::string Cursor() {
    std::string out = Tmux(
        "display-message -p -t t '#{cursor_x},#{cursor_y},#{cursor_flag}'");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool WaitForCursor(const std::string& want) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Cursor() == want) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Key names as tmux knows them (Home, F10, Escape, ...).
  void Keys(const std::string& keys) { Tmux("send-keys -t t " + keys); }
  // Text typed literally (UTF-8).
  void Type(const std::string& text) {
    Tmux("send-keys -t t -l " + Quote(text));
  }

  // Polls the pane until it holds text; false after the timeout.
  bool WaitFor(const std::string& text, bool history = false,
               std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Capture(false, history).find(text) != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  testing_support::TempDir dir_;
  std::string socket_;
  std::string size_;

 public:
  // The pane's size as tmux reports it, "80x25\n".
  const std::string& size() const { return size_; }
};

class ScreenTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

// The field's row on the screen: window row 2, text from column 11.
constexpr int kFieldRow = 4;
constexpr int kFieldCol = 11;

std::u32string FieldText(TmuxPane& pane, size_t len) {
  auto rows = ParsePane(pane.Capture());
  if (rows.size() < kFieldRow) return {};
  std::u32string row = RowText(rows[kFieldRow - 1]);
  if (row.size() < kFieldCol - 1) return {};
  return row.substr(kFieldCol - 1, len);
}

// Polls until the field shows text.
bool WaitForField(TmuxPane& pane, const std::string& text) {
  std::u32string want = U32(text);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (FieldText(pane, want.size()) == want) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST_F(ScreenTerminalTest, WindowFieldAndQuestionWithRealKeys) {
  TmuxPane pane(80, 25, Quote(kDemo));
  ASSERT_EQ(pane.size(), "80x25\n");
  ASSERT_TRUE(pane.WaitFor(kTitle)) << pane.Capture();
  ASSERT_TRUE(WaitForField(pane, "World")) << pane.Capture();

  // What a person sees: the window with inside (3, 3)-(75, 8).
  auto rows = ParsePane(pane.Capture(true));
  ASSERT_GE(rows.size(), 25u);
  std::u32string top = RowText(rows[1]);
  ASSERT_GE(top.size(), 80u);
  EXPECT_EQ(top.substr(1, 1), U"╔");
  EXPECT_EQ(top.substr(2, 23), std::u32string(23, U'═'));
  // W = 72, L = 25: the title's blank at column 26.
  EXPECT_EQ(top.substr(25, 27), U" " + U32(kTitle) + U" ");
  EXPECT_EQ(top.substr(52, 23), std::u32string(23, U'═'));
  EXPECT_EQ(top.substr(75, 1), U"╗");
  for (int row = 3; row <= 8; ++row) {
    std::u32string line = RowText(rows[row - 1]);
    EXPECT_EQ(line.substr(1, 1), U"║") << row;
    EXPECT_EQ(line.substr(75, 1), U"║") << row;
  }
  std::u32string bottom = RowText(rows[8]);
  EXPECT_EQ(bottom.substr(1, 75), U"╚" + std::u32string(73, U'═') + U"╝");
  EXPECT_EQ(RowText(rows[0]).substr(0, 27), U"Screen toolkit test program");

  // Frame and inside in white on light grey; the background pattern light
  // grey on blue; the shadow dark grey on black over the pattern.
  EXPECT_EQ(rows[1][1].fg, 15);
  EXPECT_EQ(rows[1][1].bg, 7);
  EXPECT_EQ(rows[3][10].bg, 7);
  EXPECT_EQ(rows[1][76].fg, 7);  // no shadow beside the top line
  EXPECT_EQ(rows[1][76].bg, 1);
  for (int row = 3; row <= 9; ++row) {
    for (int col : {77, 78}) {
      const PaneCell& cell = rows[row - 1][col - 1];
      EXPECT_EQ(cell.ch, U'░') << col << "," << row;
      EXPECT_EQ(cell.fg, 8) << col << "," << row;
      EXPECT_EQ(cell.bg, 0) << col << "," << row;
    }
    EXPECT_EQ(rows[row - 1][78].bg, 1) << row;
  }
  for (int col = 4; col <= 78; ++col) {
    EXPECT_EQ(rows[9][col - 1].fg, 8) << col;
    EXPECT_EQ(rows[9][col - 1].bg, 0) << col;
  }
  EXPECT_EQ(rows[9][2].bg, 1);
  EXPECT_EQ(rows[9][78].bg, 1);

  // The cursor shown on the field's first character (column 11, row 4).
  EXPECT_TRUE(pane.WaitForCursor("10,3,1")) << pane.Cursor();

  // Editing with real keys.
  pane.Keys("Home");
  pane.Type("X");
  ASSERT_TRUE(WaitForField(pane, "XWorld")) << pane.Capture();
  EXPECT_TRUE(pane.WaitForCursor("11,3,1")) << pane.Cursor();
  pane.Keys("End");
  pane.Type("ä");
  ASSERT_TRUE(WaitForField(pane, "XWorldä")) << pane.Capture();
  pane.Keys("Left");
  pane.Keys("Left");
  pane.Type("-");
  ASSERT_TRUE(WaitForField(pane, "XWorl-dä")) << pane.Capture();
  pane.Keys("Right");
  pane.Keys("Right");
  pane.Keys("Up");  // an ending key the program edits on after
  pane.Type("!");
  ASSERT_TRUE(WaitForField(pane, "XWorl-dä!")) << pane.Capture();
  pane.Keys("F10");

  ASSERT_TRUE(pane.WaitFor("Keep the text? [Y/N]")) << pane.Capture();
  rows = ParsePane(pane.Capture(true));
  // L = 20: the question's window from column 29 to 51 on row 11.
  std::u32string question_row = RowText(rows[10]);
  EXPECT_EQ(question_row.substr(27, 25), U"║ Keep the text? [Y/N]  ║");
  EXPECT_EQ(rows[10][28].fg, 14);  // yellow on red
  EXPECT_EQ(rows[10][28].bg, 4);
  EXPECT_EQ(RowText(rows[9]).substr(27, 1), U"╔");
  // The field editor left the cursor hidden; it stands after the question.
  EXPECT_TRUE(pane.WaitForCursor("49,10,0")) << pane.Cursor();
  pane.Keys("x");  // not an answer
  pane.Keys("Escape");

  // The shell prints the terminal modes right after the exit code; wait for
  // both, or the capture may come between the two.
  ASSERT_TRUE(pane.WaitFor("[exit 0]\nicanon echo", true))
      << pane.Capture(false, true);
  std::string all = pane.Capture(false, true);
  EXPECT_NE(all.find("text: XWorl-dä!\nkey: 68\nanswer: no\n[exit 0]\n"
                     "icanon echo"),
            std::string::npos)
      << all;
  // The last screen stays readable above what the program printed.
  size_t title = all.find(kTitle);
  size_t field = all.find(" Text : XWorl-dä!");
  size_t result = all.find("text: XWorl-dä!");
  EXPECT_NE(title, std::string::npos) << all;
  EXPECT_NE(field, std::string::npos) << all;
  EXPECT_LT(title, result);
  EXPECT_LT(field, result);
  EXPECT_NE(all.find("╚═════"), std::string::npos) << all;
}

TEST_F(ScreenTerminalTest, EscInsDelAndYes) {
  TmuxPane pane(100, 30, Quote(kDemo) + " Hello");
  ASSERT_TRUE(WaitForField(pane, "Hello")) << pane.Capture();
  pane.Keys("Right");
  pane.Keys("IC");  // Ins: overwrite from here on
  pane.Type("ip");
  ASSERT_TRUE(WaitForField(pane, "Hiplo")) << pane.Capture();
  pane.Keys("DC");  // Del
  ASSERT_TRUE(WaitForField(pane, "Hipo ")) << pane.Capture();
  pane.Keys("BSpace");
  ASSERT_TRUE(WaitForField(pane, "Hio  ")) << pane.Capture();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("Keep the text? [Y/N]")) << pane.Capture();
  pane.Keys("y");
  ASSERT_TRUE(pane.WaitFor("[exit 0]", true)) << pane.Capture(false, true);
  std::string all = pane.Capture(false, true);
  EXPECT_NE(all.find("text: Hio\nkey: 27\nanswer: yes\n"), std::string::npos)
      << all;
}

// The same keys whichever description of the terminal TERM names: the key
// sequences ncurses does not know from it are taught to it besides.
class ScreenTerminalKeysTest
    : public ScreenTerminalTest,
      public ::testing::WithParamInterface<const char*> {};

TEST_P(ScreenTerminalKeysTest, EveryKeyInItsDosForm) {
  TmuxPane pane(
      80, 25,
      "env TERM=" + std::string(GetParam()) + " " + Quote(kDemo) + " --keys");
  ASSERT_TRUE(pane.WaitFor("Press keys")) << pane.Capture();
  struct Key {
    const char* tmux;  // as send-keys names it
    const char* dos;   // as the program reads it
  } keys[] = {
      {"F1", "0,59"},   {"F2", "0,60"},    {"F3", "0,61"},    {"F4", "0,62"},
      {"F5", "0,63"},   {"F6", "0,64"},    {"F7", "0,65"},    {"F8", "0,66"},
      {"F9", "0,67"},   {"F10", "0,68"},   {"Up", "0,72"},    {"Down", "0,80"},
      {"Left", "0,75"}, {"Right", "0,77"}, {"Home", "0,71"},  {"End", "0,79"},
      {"IC", "0,82"},   {"DC", "0,83"},    {"PPage", "0,73"}, {"NPage", "0,81"},
      {"Enter", "13"},  {"BSpace", "8"},   {"Tab", "9"},      {"a", "97"},
      {"Z", "90"},      {"F12", nullptr},  {"Escape", "27"},
  };
  std::string want;
  for (const Key& key : keys) {
    pane.Keys(key.tmux);
    if (!key.dos) continue;  // no DOS form: nothing is read
    want += (want.empty() ? "" : " ") + std::string(key.dos);
    // One key at a time, so that a lone ESC is not read as the start of
    // the next key's sequence.
    ASSERT_TRUE(pane.WaitFor("[" + std::string(key.dos) + "]"))
        << key.tmux << "\n"
        << pane.Capture();
  }
  ASSERT_TRUE(pane.WaitFor("[exit 0]", true)) << pane.Capture(false, true);
  EXPECT_NE(pane.Capture(false, true).find("keys: " + want + "\n"),
            std::string::npos)
      << pane.Capture(false, true);
}

INSTANTIATE_TEST_SUITE_P(Terms, ScreenTerminalKeysTest,
                         ::testing::Values("tmux-256color", "screen",
                                           "xterm-256color"));

TEST_F(ScreenTerminalTest, TypedLettersInCodePage437) {
  TmuxPane pane(80, 25, Quote(kDemo) + " --keys");
  ASSERT_TRUE(pane.WaitFor("Press keys")) << pane.Capture();
  // å ä ö Å Ä Ö é ü, then € and ø, which code page 437 lacks.
  for (const char* letter :
       {"å", "ä", "ö", "Å", "Ä", "Ö", "é", "ü", "€", "ø"}) {
    pane.Type(letter);
  }
  ASSERT_TRUE(pane.WaitFor("[129]")) << pane.Capture();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("[exit 0]", true)) << pane.Capture(false, true);
  EXPECT_NE(pane.Capture(false, true)
                .find("keys: 134 132 148 143 142 153 130 129 27\n"),
            std::string::npos)
      << pane.Capture(false, true);
}

TEST_F(ScreenTerminalTest, ResizeRedrawsTheScreen) {
  TmuxPane pane(80, 25, Quote(kDemo));
  ASSERT_TRUE(WaitForField(pane, "World")) << pane.Capture();
  // Shrinking loses what did not fit; growing back shows the screen again
  // only if the program draws it anew.
  pane.Tmux("resize-window -t t -x 40 -y 10");
  ASSERT_TRUE(pane.WaitFor("Screen toolkit"));
  pane.Tmux("resize-window -t t -x 80 -y 25");
  ASSERT_TRUE(pane.WaitFor("F10=Save")) << pane.Capture();
  ASSERT_TRUE(pane.WaitFor("╚═══")) << pane.Capture();
  EXPECT_TRUE(
      pane.WaitFor("░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░"
                   "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n░░░"))
      << pane.Capture();
  pane.Type("?");
  ASSERT_TRUE(WaitForField(pane, "?World")) << pane.Capture();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Keep the text? [Y/N]")) << pane.Capture();
  pane.Keys("n");
  ASSERT_TRUE(pane.WaitFor("[exit 0]", true)) << pane.Capture(false, true);
  EXPECT_NE(pane.Capture(false, true).find("text: ?World\nkey: 13\n"),
            std::string::npos);
}

TEST_F(ScreenTerminalTest, InterruptGivesTheTerminalBack) {
  TmuxPane pane(80, 25, Quote(kDemo));
  ASSERT_TRUE(WaitForField(pane, "World")) << pane.Capture();
  int pid = pane.ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  ASSERT_TRUE(pane.WaitFor("[exit 130]\nicanon echo", true))
      << pane.Capture(false, true);
  std::string all = pane.Capture(false, true);
  // The last screen is left, and the terminal is back in line mode.
  EXPECT_NE(all.find(kTitle), std::string::npos) << all;
  EXPECT_NE(all.find(" Text : World"), std::string::npos) << all;
  EXPECT_EQ(all.find("answer:"), std::string::npos) << all;
  EXPECT_NE(all.find("[exit 130]\nicanon echo"), std::string::npos) << all;
}

TEST_F(ScreenTerminalTest, TerminalSmallerThanTheScreen) {
  TmuxPane pane(70, 20, Quote(kDemo));
  ASSERT_TRUE(pane.WaitFor("[exit 1]", true)) << pane.Capture(false, true);
  std::string all = pane.Capture(false, true);
  EXPECT_NE(all.find("*** Error: the terminal is 70 x 20; the full-screen "
                     "console needs at least 80 x 25\n[exit 1]"),
            std::string::npos)
      << all;
}

TEST(ScreenNoTerminalTest, StandardInputNotATerminal) {
  testing_support::TempDir dir;
  int status = 0;
  std::string out = Shell(testing_support::EmulatorCommand() + Quote(kDemo) +
                              " </dev/null 2>" + Quote(dir / "err") + " >" +
                              Quote(dir / "out"),
                          &status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(testing_support::ReadFile(dir / "err"),
            "*** Error: standard input is not a terminal; the full-screen "
            "console needs one\n");
  EXPECT_EQ(testing_support::ReadFile(dir / "out"), "");
}

}  // namespace
