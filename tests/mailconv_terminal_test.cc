// Terminal test of MAILCONV: the converter runs in a tmux pane on a capture
// large enough that the conversion takes several seconds; the test reads
// the pane as a person would, waits for the live progress line, stops the
// run with ESC (in a second run with Ctrl-C, in a third with ESC while
// standard output goes to a file), and checks the abort message, the
// totals, the exit code, the restored terminal and the counters and lists
// on disk. Also: control sequences received in a capture never steer the
// terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/child_env.h"
#include "tests/shell_support.h"
#include "tests/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Clock = std::chrono::steady_clock;

constexpr char kMailconv[] = MAILCONV_PATH;
constexpr int32_t kFirstNumber = 1000000;
// Lines before the first message line: the capture stamp, the connect text,
// the prompt, the command and the list heading.
const std::vector<std::string> kHead = {
    "[File captured: 22.12.2026 01:00:00]",
    "*** Connected to QQ0BBS",
    "",
    "QQ0BBS BBS (A,B,C,D,F,G,H,I,J,K,L,M,N,O,R,S,T,U,V,W,X,Y,Z) >",
    "lr",
    "Msg#    TSLD Size To    @ BBS   From   Date/Time Subject",
};
// Seven-digit message numbers: the default layout with a wider number
// column, so that millions of ascending numbers fit.
constexpr char kListFormat[] =
    "NNNNNNN P   IIIII TTTTTT BBBBBB FFFFFF MMDD      "
    "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS";
// How long the conversion of the whole capture should last, and the bounds
// of its size.
constexpr double kRunSeconds = 5.0;
constexpr int64_t kMinMessages = 1'000'000;
constexpr int64_t kMaxMessages = 6'000'000;

using testing_support::ShellQuote;

// Runs a shell command; returns its standard output, or nothing when it
// failed.
std::optional<std::string> Shell(const std::string& command) {
  int status;
  std::string out =
      testing_support::RunShell(command + " 2>/dev/null", &status);
  if (!testing_support::ShellSucceeded(status)) return std::nullopt;
  return out;
}

bool HaveTmux() {
  return Shell("tmux -V").has_value();
}

// Appends `count` message lines with consecutive numbers from `first` on.
void WriteMessages(std::FILE* out, int32_t first, int64_t count) {
  static const char* const kTo[] = {"ALL", "SAT",  "KEPS", "DX",
                                    "WX",  "APRS", "TECH", "PACKET"};
  static const char* const kRoute[] = {"WW", "EU", "QQNET", "QQWEST"};
  static const char* const kFrom[] = {"QQ1AB", "QQ2CD", "QQ7DX", "QQ5KEP",
                                      "QQ3EF", "QQ9ZZ", "QQ6IJ"};
  static const char* const kSubject[] = {
      "2m band plan update",     "Satellite pass times",
      "DX-NEWS week 50",         "Storm warning for the west",
      "New 70cm node in valley", "Keplerian elements 2-line set",
      "Club meeting on friday",  "Coax loss table"};
  std::string chunk;
  chunk.reserve(1 << 20);
  char line[128];
  for (int64_t i = 0; i < count; ++i) {
    int len = std::snprintf(
        line, sizeof line,
        "%-7ld B$  %5ld %-6s@%-6s %-6s %02ld%02ld/%02ld%02ld %s\r\n",
        static_cast<long>(first + i), static_cast<long>(i % 9000 + 12),
        kTo[i % 8], kRoute[i % 4], kFrom[i % 7],
        static_cast<long>(i / 30000 % 12 + 1),
        static_cast<long>(i / 1000 % 28 + 1), static_cast<long>(i % 24),
        static_cast<long>(i % 60), kSubject[i % 8]);
    chunk.append(line, static_cast<size_t>(len));
    if (chunk.size() > (1 << 20) - 256) {
      std::fwrite(chunk.data(), 1, chunk.size(), out);
      chunk.clear();
    }
  }
  std::fwrite(chunk.data(), 1, chunk.size(), out);
}

void WriteCapture(const std::string& path, int64_t messages) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr) << path;
  for (const std::string& l : kHead) std::fprintf(out, "%s\r\n", l.c_str());
  WriteMessages(out, kFirstNumber, messages);
  std::fputs("\r\nQQ0BBS BBS >\r\nb\r\n*** Disconnected\r\n", out);
  const bool written = std::ferror(out) == 0;
  ASSERT_EQ(std::fclose(out), 0) << path;
  ASSERT_TRUE(written) << "writing " << path << " failed";
}

// A folder with its own copy of the program and a configuration that
// converts `capture` into <folder>/LISTS.
std::string MakeRunFolder(const TempDir& tmp, const std::string& name,
                          const std::string& capture) {
  const std::string dir = tmp / name;
  std::filesystem::create_directory(dir);
  std::filesystem::create_directory(dir + "/LISTS");
  std::filesystem::copy_file(kMailconv, dir + "/MAILCONV");
  WriteFile(dir + "/MAILCONV.CFG",
            "DefaultConfig = YES\r\n"
            "MyCall = \"QQ0ST\"\r\n"
            "BBSCall = \"QQ0BBS\"\r\n"
            "ListFile = \"" +
                capture +
                "\"\r\n"
                "ListDir = \"" +
                dir +
                "/LISTS\"\r\n"
                "ListFormat = \"" +
                kListFormat + "\"\r\n");
  return dir;
}

// Runs the program in `dir` without a controlling terminal; returns the
// seconds it took, or a negative value when it did not end with 0.
double TimedRun(const std::string& dir) {
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<std::string> env = testing_support::ChildEnvironment();
    std::vector<char*> envp = testing_support::EnvPointers(env);
    char name[] = "MAILCONV";
    char* argv[] = {name, nullptr};
    ::execve("./MAILCONV", argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int32_t Int32At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
  }
  return static_cast<int32_t>(v);
}

// One tmux server of its own, with one pane of a fixed size; killed with
// everything in it when the object goes.
class TmuxPane {
 public:
  explicit TmuxPane(const std::string& name)
      : socket_("mailconv-" + name + "-" + std::to_string(::getpid())) {}
  ~TmuxPane() { Shell(Tmux("kill-server")); }

  bool Start(const std::string& command, int columns = 100) {
    return Shell(Tmux("new-session -d -x " + std::to_string(columns) +
                      " -y 30 -s conv " + ShellQuote(command)))
        .has_value();
  }
  std::string Screen() {
    return Shell(Tmux("capture-pane -p -t conv")).value_or("");
  }
  // The screen with every row that scrolled off it.
  std::string History() {
    return Shell(Tmux("capture-pane -p -S - -t conv")).value_or("");
  }
  bool Keys(const std::string& keys) {
    return Shell(Tmux("send-keys -t conv " + keys)).has_value();
  }
  std::string Format(const std::string& format) {
    return Shell(Tmux("display-message -p -t conv " + ShellQuote(format)))
        .value_or("");
  }

  // Polls the screen until `done` holds for it or `seconds` have passed;
  // returns the last screen read.
  template <typename Pred>
  std::string WaitFor(Pred done, double seconds, bool* ok) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    std::string screen;
    for (;;) {
      screen = Screen();
      if (done(screen)) {
        *ok = true;
        return screen;
      }
      if (Clock::now() > deadline) {
        *ok = false;
        return screen;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  std::string Tmux(const std::string& args) const {
    return "tmux -L " + socket_ + " -f /dev/null " + args;
  }
  std::string socket_;
};

std::vector<std::string> Rows(const std::string& screen) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (start <= screen.size()) {
    size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    std::string row = screen.substr(start, end - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
    start = end + 1;
  }
  return rows;
}

const std::regex kTotals(
    "Lines read: ([0-9]+)  New mails: ([0-9]+)  AutoFwd: 0  Excluded: 0  "
    "Private: 0");

// The "Lines read" figure of the progress line on the screen, or -1.
int64_t ProgressLines(const std::string& screen) {
  if (screen.find("EXIT=") != std::string::npos) return -1;
  std::smatch m;
  for (const std::string& row : Rows(screen)) {
    if (std::regex_match(row, m, kTotals)) return std::stoll(m[1]);
  }
  return -1;
}

class MailconvTerminalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTmux()) return;
    tmp_ = new TempDir();
    capture_ = *tmp_ / "CAPTURE.BBS";
    // How fast is the converter here? Time a conversion of a smaller
    // capture and size the real one to last kRunSeconds.
    const int64_t probe = 300'000;
    WriteCapture(capture_, probe);
    double seconds = TimedRun(MakeRunFolder(*tmp_, "probe", capture_));
    ASSERT_GT(seconds, 0) << "the timing run of MAILCONV failed";
    int64_t wanted = static_cast<int64_t>(probe / seconds * kRunSeconds);
    messages_ = std::clamp(wanted, kMinMessages, kMaxMessages);
    WriteCapture(capture_, messages_);
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_NE(tmp_, nullptr);
    ASSERT_GT(messages_, 0);
  }

  // Runs the converter in a pane, waits for the live progress line, sends
  // `keys` and checks everything a stopped run must leave. With
  // `redirect`, standard output goes to a file and only the console's
  // output (the progress line) reaches the pane.
  void StopRunWith(const std::string& name, const std::string& keys,
                   bool redirect) {
    const std::string dir = MakeRunFolder(*tmp_, name, capture_);
    TmuxPane pane(name);
    // stty -g before and after: the program must give the terminal back
    // in the mode it found it.
    ASSERT_TRUE(pane.Start(
        "bash --norc --noprofile -c " +
        ShellQuote("cd " + ShellQuote(dir) + " && S=$(stty -g) && ./MAILCONV" +
                   (redirect ? " >out.txt" : "") +
                   "; echo EXIT=$?; "
                   "if [ \"$(stty -g)\" = \"$S\" ]; then echo TTY=same; "
                   "else echo TTY=changed; fi; exec sleep 600")));

    // The progress line shows up and counts on while the run goes.
    bool ok = false;
    std::string screen = pane.WaitFor(
        [](const std::string& s) { return ProgressLines(s) > 0; }, 20, &ok);
    ASSERT_TRUE(ok) << "no progress line:\n" << screen;
    const int64_t first_seen = ProgressLines(screen);
    screen = pane.WaitFor(
        [&](const std::string& s) { return ProgressLines(s) > first_seen; }, 10,
        &ok);
    ASSERT_TRUE(ok) << "the progress line stands still at " << first_seen
                    << ":\n"
                    << screen;
    // Drawn before every tenth line, from the first: the lines read so far
    // are a multiple of 10 each time.
    EXPECT_EQ(first_seen % 10, 0);
    EXPECT_EQ(ProgressLines(screen) % 10, 0);
    EXPECT_EQ(screen.find("*** Conversion aborted."), std::string::npos);

    ASSERT_TRUE(pane.Keys(keys));
    screen = pane.WaitFor(
        [](const std::string& s) {
          return s.find("TTY=") != std::string::npos;
        },
        20, &ok);
    ASSERT_TRUE(ok) << "the program did not end:\n" << screen;

    // Exit code 0, the terminal's mode restored and the cursor shown again.
    // (With a redirected output the echo lands in the progress line's
    // row, after the cursor's move to column 1.)
    std::smatch exit_code;
    ASSERT_TRUE(
        std::regex_search(screen, exit_code, std::regex("EXIT=([0-9]+)")));
    EXPECT_EQ(exit_code[1], "0") << screen;
    EXPECT_NE(screen.find("TTY=same"), std::string::npos) << screen;
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1\n");

    // The abort message, blanked to 79 columns so that it covers the
    // progress line on screen, and the totals line after it. On screen the
    // message stands in the progress line's row; in a redirected output
    // the lines carry no carriage return (the move to column 1 is made on
    // the console).
    std::vector<std::string> rows;
    if (redirect) {
      const std::string out = ReadFile(dir + "/out.txt");
      EXPECT_EQ(out.find('\r'), std::string::npos);
      EXPECT_EQ(screen.find("*** Conversion aborted."), std::string::npos)
          << screen;
      rows = Rows(out);
      screen = out;
    } else {
      rows = Rows(screen);
    }
    size_t abort_row = rows.size();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].find("*** Conversion aborted.") != std::string::npos) {
        abort_row = i;
        break;
      }
    }
    ASSERT_LT(abort_row + 1, rows.size()) << screen;
    EXPECT_EQ(rows[abort_row], "*** Conversion aborted.") << screen;
    if (redirect) {
      EXPECT_NE(screen.find("*** Conversion aborted." + std::string(56, ' ') +
                            "\nLines read: "),
                std::string::npos)
          << screen;
    } else {
      EXPECT_EQ(rows[abort_row + 2], "EXIT=0") << screen;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(rows[abort_row + 1], m, kTotals)) << screen;
    const int64_t lines_read = std::stoll(m[1]);
    const int64_t new_mails = std::stoll(m[2]);

    // Every message line read was new and filed; the run stopped well
    // before the end of the capture.
    EXPECT_EQ(lines_read, new_mails + static_cast<int64_t>(kHead.size()));
    EXPECT_GE(new_mails, first_seen - static_cast<int64_t>(kHead.size()));
    EXPECT_LT(new_mails, messages_);

    // On disk: the list holds exactly the headers counted, in order; the
    // counter names the last of them; the capture state names it too and
    // its marker is cleared, so the next run reads the capture again.
    const std::string lst = ReadFile(dir + "/LISTS/QQ0BBS.LST");
    ASSERT_EQ(lst.size() % 80, 0u);
    EXPECT_EQ(static_cast<int64_t>(lst.size() / 80), new_mails);
    ASSERT_GE(lst.size(), 160u);
    EXPECT_EQ(lst.substr(1, 7), std::to_string(kFirstNumber));
    const int32_t last_number =
        kFirstNumber + static_cast<int32_t>(new_mails) - 1;
    EXPECT_EQ(lst.substr(lst.size() - 79, 7), std::to_string(last_number));
    const std::string num = ReadFile(dir + "/LISTS/QQ0BBS.NUM");
    ASSERT_EQ(num.size(), 12u);
    EXPECT_EQ(Int32At(num, 0), last_number);
    EXPECT_EQ(Int32At(num, 4), 0);
    EXPECT_EQ(Int32At(num, 8), 0);
    const std::string state = ReadFile(dir + "/MAILCONV.BIN");
    ASSERT_EQ(state.size(), 85u);
    EXPECT_EQ(Int32At(state, 0), last_number);
    EXPECT_EQ(state[4], 0) << "capture marker not cleared";
    EXPECT_FALSE(std::filesystem::exists(dir + "/LISTS/RXMSG.TPK"));
  }

  static TempDir* tmp_;
  static std::string capture_;
  static int64_t messages_;
};

TempDir* MailconvTerminalTest::tmp_ = nullptr;
std::string MailconvTerminalTest::capture_;
int64_t MailconvTerminalTest::messages_ = 0;

// One test for all runs, so that they share the large capture.
TEST_F(MailconvTerminalTest, EscAndCtrlCStopTheRunWithListsAndCountersInStep) {
  {
    SCOPED_TRACE("ESC");
    StopRunWith("esc", "Escape", false);
  }
  {
    SCOPED_TRACE("Ctrl-C");
    StopRunWith("ctrlc", "C-c", false);
  }
  {
    SCOPED_TRACE("ESC, standard output redirected");
    StopRunWith("redirected", "Escape", true);
  }
}

// A terminal narrower than the progress line: the line is cut before the
// last column, so every update stays in its row, and the only row that
// starts with "Lines read:" is the totals line at the end (which wraps:
// standard output is written as it is). --version works on a terminal.
TEST_F(MailconvTerminalTest, ProgressLineNeverWrapsOnANarrowTerminal) {
  const std::string dir = MakeRunFolder(*tmp_, "narrow", capture_);
  TmuxPane pane("narrow");
  ASSERT_TRUE(pane.Start(
      "bash --norc --noprofile -c " +
          ShellQuote("cd " + ShellQuote(dir) +
                     " && ./MAILCONV --version; echo VERSION=$?; ./MAILCONV;"
                     " echo EXIT=$?; exec sleep 600"),
      50));
  bool ok = false;
  std::string screen = pane.WaitFor(
      [](const std::string& s) { return s.find("EXIT=") != std::string::npos; },
      120, &ok);
  ASSERT_TRUE(ok) << "the program did not end:\n" << screen;
  const std::string history = pane.History();
  EXPECT_NE(history.find("MAILCONV V1.11\nVERSION=0\n"), std::string::npos)
      << history;
  EXPECT_NE(history.find("EXIT=0"), std::string::npos) << history;
  int rows = 0;
  for (const std::string& row : Rows(history)) {
    if (row.rfind("Lines read:", 0) == 0) ++rows;
  }
  EXPECT_EQ(rows, 1) << history;
}

// Radio text with terminal control sequences in it (a title change, a
// screen clear), shown by the parser's warnings: on the terminal they
// appear as ^[ and the rest, and the terminal is not steered by them.
TEST_F(MailconvTerminalTest,
       ControlSequencesFromACaptureDoNotReachTheTerminal) {
  const std::string capture = *tmp_ / "RADIO.BBS";
  WriteFile(capture,
            "\x1b]2;XQ\x07 title\r\n"
            "\x1b[2J\x1b[H clear\r\n");
  const std::string dir = MakeRunFolder(*tmp_, "radio", capture);
  TmuxPane pane("radio");
  ASSERT_TRUE(
      pane.Start("bash --norc --noprofile -c " +
                 ShellQuote("cd " + ShellQuote(dir) +
                            " && echo BEFORE && ./MAILCONV /V; echo EXIT=$?; "
                            "exec sleep 600")));
  bool ok = false;
  std::string screen = pane.WaitFor(
      [](const std::string& s) { return s.find("EXIT=") != std::string::npos; },
      60, &ok);
  ASSERT_TRUE(ok) << "the program did not end:\n" << screen;
  EXPECT_NE(screen.find("BEFORE"), std::string::npos) << screen;
  EXPECT_NE(screen.find("*** Warning: Illegal messagenumber: ^[]2;XQ^G"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("*** Warning: Illegal messagenumber: ^[[2J^[[H"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  EXPECT_NE(pane.Format("#{pane_title}"), "XQ\n");
}

}  // namespace
