// Beside a real DOS emulator: DOSBox (run headless) writes captures
// through DOS commands into a folder mounted as its drive C:, MAILCONV and
// MCV_WATCH convert them from settings that hold only DOS paths, and
// DOSBox then sees the lists under their DOS names. Also every error of a
// drive that cannot be reached.
//
// The DOSBox tests need the program `dosbox` (Debian's package, which
// .ci/run installs). Where it is missing they are skipped, unless
// MAILCONV_REQUIRE_DOSBOX is set, as .ci/run sets it: there a missing
// emulator fails them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/paced_run.h"
#include "tests/shell_support.h"
#include "tests/temp_dir.h"

#ifndef MAILCONV_BINARY
#error "MAILCONV_BINARY must name the built program"
#endif
#ifndef TPKDUMP_BINARY
#error "TPKDUMP_BINARY must name the built program"
#endif
#ifndef MCV_WATCH_BINARY
#error "MCV_WATCH_BINARY must name the built program"
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunShell;
using testing_support::ShellQuote;
using testing_support::ShellSucceeded;
using testing_support::TempDir;
using testing_support::WriteFile;

using Env = std::map<std::string, std::string>;

struct Result {
  int exit_code = -1;
  std::string out;
};

// The environment of a run: the clean one of tests/child_env.h (nothing
// that could give a drive map of the machine running the tests), plus env.
std::vector<std::string> RunEnvironment(const Env& env) {
  std::vector<std::string> added;
  for (const auto& [name, value] : env) added.push_back(name + "=" + value);
  return testing_support::ChildEnvironment(added);
}

// Starts program in dir with args, no controlling terminal, standard
// output and error into out_path.
pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::string& dir, const Env& env,
            const std::string& out_path) {
  std::vector<std::string> envs = RunEnvironment(env);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool DosboxInstalled() {
  int status;
  RunShell("command -v dosbox >/dev/null 2>&1", &status);
  return ShellSucceeded(status);
}

#define REQUIRE_DOSBOX()                                               \
  do {                                                                 \
    if (!DosboxInstalled()) {                                          \
      if (std::getenv("MAILCONV_REQUIRE_DOSBOX") != nullptr) {         \
        FAIL() << "dosbox is not installed (apt-get install dosbox)";  \
      }                                                                \
      GTEST_SKIP() << "dosbox is not installed (.ci/run installs it: " \
                      "apt-get install dosbox)";                       \
    }                                                                  \
  } while (0)

// The capture lines of the test, in the BBS's "lr" layout (the default
// ListFormat); QQ0ST is the station itself.
std::string ListLine(int number, const char* to, const char* from,
                     const char* subject) {
  char buf[120];
  std::snprintf(buf, sizeof buf, "%-6d B$   %4d %-5s @WW     %-6s 1203/0815 %s",
                number, 100 + number % 900, to, from, subject);
  return buf;
}

// A station laid out for a test: the host folder of drive C: (partly in
// lower case, as made on the host), the DOSBox configuration that mounts
// it, and a kit folder with MAILCONV, MCV_WATCH and a MAILCONV.CFG that
// holds only DOS paths.
class Station {
 public:
  Station() {
    fs::create_directories(c() + "/tpk/Lists/msg_priv");
    fs::create_directories(kit());
    fs::create_directories(dosbox_home());
    fs::create_directories(home());
    for (const char* p : {MAILCONV_BINARY, MCV_WATCH_BINARY}) {
      fs::copy_file(p, kit() + "/" + fs::path(p).filename().string());
    }
    WriteFile(conf(), "[sdl]\nfullscreen=false\n[autoexec]\nmount c \"" + c() +
                          "\" -t dir\n");
    WriteFile(kit() + "/MAILCONV.CFG",
              "DefaultConfig = YES\r\n"
              "MyCall   = \"QQ0ST\"\r\n"
              "BBSCall  = \"QQ0BBS\"\r\n"
              "ListFile = \"C:\\TPK\\CAPTURE\\MAIL.BBS\"\r\n"
              "ListDir  = \"c:\\tpk\\lists\"\r\n"
              "Receive  = (\">SAT\")\r\n");
  }
  std::string c() const { return root_ / "c"; }
  std::string kit() const { return root_ / "kit"; }
  std::string conf() const { return root_ / "box.conf"; }
  std::string home() const { return root_ / "home"; }
  std::string dosbox_home() const { return root_ / "dosbox-home"; }
  std::string root() const { return root_.path(); }
  Env MapFromDosbox() const {
    return {{"MAILCONV_DOSBOX", conf()}, {"HOME", home()}};
  }

  // DOSBox runs the DOS commands with drive C: mounted, then ends.
  void Dos(const std::vector<std::string>& commands) const {
    std::string text = ReadFile(conf());
    for (const std::string& c : commands) text += c + "\n";
    text += "exit\n";
    const std::string run_conf = root_ / "run.conf";
    WriteFile(run_conf, text);
    int status;
    std::string log = RunShell(
        "cd " + ShellQuote(root()) + " && HOME=" + ShellQuote(dosbox_home()) +
            " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox "
            "-conf " +
            ShellQuote(run_conf) + " 2>&1",
        &status);
    ASSERT_TRUE(ShellSucceeded(status)) << log;
  }

  // The DOS commands that write a capture as the terminal does: the
  // first line replaces the file, the rest are appended.
  static std::vector<std::string> WriteCapture(
      const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (size_t i = 0; i < lines.size(); ++i) {
      out.push_back("echo " + lines[i] + (i == 0 ? " > " : " >> ") +
                    "C:\\TPK\\CAPTURE\\MAIL.BBS");
    }
    return out;
  }

  Result Run(const std::string& program, const std::vector<std::string>& args,
             const Env& env) const {
    const std::string out = root_ / "out.txt";
    Result r;
    r.exit_code = Wait(Start(kit() + "/" + program, args, kit(), env, out));
    r.out = ReadFile(out);
    return r;
  }

 private:
  TempDir root_;
};

// Every file below dir, by its path relative to dir.
std::map<std::string, std::string> FilesBelow(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) {
      files[fs::relative(e.path(), dir).string()] = ReadFile(e.path());
    }
  }
  return files;
}

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(ch));
  return s;
}

const std::vector<std::string> kFirstCapture = {
    "[File captured: 22.12.2026 07:30]",
    ListLine(14501, "ALL", "QQ1AB", "2m band plan update"),
    ListLine(14502, "SAT", "QQ2CD", "transponder times"),
    ListLine(14503, "QQ0ST", "QQ1AB", "Re: sked on sunday"),
    ListLine(14505, "DX", "QQ7DX", "DX news week 50"),
};

TEST(EmulatorTest, DosboxCaptureConvertedFromDosPathsLandsInTheFoldersFound) {
  REQUIRE_DOSBOX();
  Station s;
  std::vector<std::string> dos = {"md C:\\TPK\\CAPTURE"};
  for (const std::string& c : Station::WriteCapture(kFirstCapture)) {
    dos.push_back(c);
  }
  s.Dos(dos);
  ASSERT_TRUE(fs::exists(s.c() + "/tpk/CAPTURE/MAIL.BBS"));

  Result r = s.Run("MAILCONV", {}, s.MapFromDosbox());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Sourcefile       : C:\\TPK\\CAPTURE\\MAIL.BBS\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Destinationfile  : C:\\TPK\\LISTS\\QQ0BBS.LST\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("New mails: 4  AutoFwd: 1  Excluded: 0  Private: 1"),
            std::string::npos)
      << r.out;

  // Into the folders the user made: no second TPK, LISTS or MSG_PRIV.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(s.c())) {
    top.push_back(e.path().filename().string());
  }
  EXPECT_EQ(top, std::vector<std::string>{"tpk"});
  EXPECT_FALSE(fs::exists(s.c() + "/tpk/LISTS"));
  EXPECT_FALSE(fs::exists(s.c() + "/tpk/Lists/MSG_PRIV"));
  EXPECT_FALSE(fs::is_empty(s.c() + "/tpk/Lists/msg_priv"));

  // Byte for byte the files of the same conversion with host paths.
  TempDir ref;
  fs::copy_file(MAILCONV_BINARY, ref / "MAILCONV");
  fs::create_directories(ref / "LISTS");
  WriteFile(ref / "HOST.CFG", "MyCall = \"QQ0ST\"\r\nReceive = (\">SAT\")\r\n");
  int status;
  std::string ref_out =
      RunShell("cd " + ShellQuote(ref.path()) + " && ./MAILCONV /BQQ0BBS /L" +
                   ShellQuote(s.c() + "/tpk/CAPTURE/MAIL.BBS") + " /T" +
                   ShellQuote(ref / "LISTS") + " /C" +
                   ShellQuote(ref / "HOST.CFG") + " 2>&1",
               &status);
  ASSERT_TRUE(ShellSucceeded(status)) << ref_out;
  std::map<std::string, std::string> expected = FilesBelow(ref / "LISTS");
  std::map<std::string, std::string> got = FilesBelow(s.c() + "/tpk/Lists");
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [name, bytes] : got) {
    std::string dos_name = Upper(name);
    ASSERT_TRUE(expected.count(dos_name)) << name;
    EXPECT_EQ(bytes, expected[dos_name]) << name;
  }

  // DOSBox lists every file under its DOS name and size.
  s.Dos({"dir C:\\TPK\\LISTS > C:\\DIR.TXT",
         "dir C:\\TPK\\LISTS\\MSG_PRIV > C:\\DIR2.TXT"});
  const std::string listing =
      ReadFile(s.c() + "/DIR.TXT") + ReadFile(s.c() + "/DIR2.TXT");
  for (const auto& [name, bytes] : got) {
    fs::path p = Upper(name);
    std::string base = p.stem().string();
    std::string ext = p.extension().string();
    if (!ext.empty()) ext = ext.substr(1);
    std::string prefix = base + std::string(9 - base.size(), ' ') + ext;
    size_t at = listing.find("\n" + prefix + " ");
    ASSERT_NE(at, std::string::npos) << prefix << "\n" << listing;
    std::string line = listing.substr(at + 1, listing.find('\r', at) - at - 1);
    std::string size = line.substr(prefix.size());
    std::erase(size, ',');
    size = size.substr(size.find_first_not_of(' '));
    EXPECT_EQ(std::stoll(size.substr(0, size.find(' '))),
              static_cast<long long>(bytes.size()))
        << line;
  }
}

// Waits until the file holds at least count lines containing what.
bool WaitForLines(const std::string& path, const std::string& what,
                  size_t count, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    std::string text = ReadFile(path);
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1)) {
      ++n;
    }
    if (n >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(EmulatorTest, WatchConvertsEachDosboxCaptureOnceAndEndsOnSigterm) {
  REQUIRE_DOSBOX();
  Station s;
  const std::string out = s.root() + "/watch.txt";
  // The capture and its folder are missing at the start: waited for.
  pid_t watch =
      Start(s.kit() + "/MCV_WATCH", {}, s.kit(), s.MapFromDosbox(), out);
  ASSERT_TRUE(WaitForLines(out, "Watching C:\\TPK\\CAPTURE\\MAIL.BBS", 1, 10))
      << ReadFile(out);
  EXPECT_NE(ReadFile(out).find("  C: " + s.c() + "  (" + s.conf() + ")"),
            std::string::npos)
      << ReadFile(out);

  std::vector<std::string> dos = {"md C:\\TPK\\CAPTURE"};
  for (const std::string& c : Station::WriteCapture(kFirstCapture)) {
    dos.push_back(c);
  }
  s.Dos(dos);
  ASSERT_TRUE(WaitForLines(out, "  exit ", 1, 20)) << ReadFile(out);

  // The second capture replaces the first; it repeats two numbers.
  s.Dos(Station::WriteCapture({
      "[File captured: 22.12.2026 08:15]",
      ListLine(14503, "QQ0ST", "QQ1AB", "Re: sked on sunday"),
      ListLine(14505, "DX", "QQ7DX", "DX news week 50"),
      ListLine(14506, "SAT", "QQ3EF", "keps"),
      ListLine(14507, "WX", "QQ4GH", "Storm warning"),
  }));
  ASSERT_TRUE(WaitForLines(out, "  exit ", 2, 20)) << ReadFile(out);
  // Nothing more happens while nobody writes.
  std::this_thread::sleep_for(std::chrono::seconds(3));

  ASSERT_EQ(::kill(watch, SIGTERM), 0);
  EXPECT_EQ(Wait(watch), 0);
  const std::string text = ReadFile(out);
  EXPECT_EQ(Count(text, "  exit "), 2u) << text;
  EXPECT_NE(text.find("exit 0  Lines read: 5  New mails: 4  AutoFwd: 1  "
                      "Excluded: 0  Private: 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("exit 0  Lines read: 5  New mails: 2  AutoFwd: 1  "
                      "Excluded: 0  Private: 0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("watch ended"), std::string::npos) << text;
  // Every message filed once: 14501, 14502, 14505, 14506, 14507 in the
  // BBS list, 14503 in the private one.
  EXPECT_EQ(fs::file_size(s.c() + "/tpk/Lists/QQ0BBS.LST"), 5u * 80);
  EXPECT_EQ(fs::file_size(s.c() + "/tpk/Lists/MSG_PRIV.LST"), 1u * 80);
}

TEST(EmulatorTest, WatchNeverConvertsACaptureStillOpenForWriting) {
  Station s;
  fs::create_directories(s.c() + "/tpk/capture");
  const std::string out = s.root() + "/watch.txt";
  pid_t watch =
      Start(s.kit() + "/MCV_WATCH", {}, s.kit(),
            {{"MAILCONV_DRIVES", "C=" + s.c()}, {"HOME", s.home()}}, out);
  ASSERT_TRUE(WaitForLines(out, "Watching", 1, 10)) << ReadFile(out);
  {
    // A writer that keeps the capture open, quiet for longer than the
    // watch waits, then writes the rest.
    std::ofstream capture(s.c() + "/tpk/capture/MAIL.BBS", std::ios::binary);
    capture << kFirstCapture[0] << "\r\n" << kFirstCapture[1] << "\r\n";
    capture.flush();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(Count(ReadFile(out), "  exit "), 0u) << ReadFile(out);
    for (size_t i = 2; i < kFirstCapture.size(); ++i) {
      capture << kFirstCapture[i] << "\r\n";
    }
  }
  ASSERT_TRUE(WaitForLines(out, "  exit ", 1, 20)) << ReadFile(out);
  ASSERT_EQ(::kill(watch, SIGTERM), 0);
  EXPECT_EQ(Wait(watch), 0);
  const std::string text = ReadFile(out);
  EXPECT_EQ(Count(text, "  exit "), 1u) << text;
  EXPECT_NE(text.find("exit 0  Lines read: 5  New mails: 4"), std::string::npos)
      << text;
}

// A run held in the middle of its capture: SIGTERM to the watch then
// reaches that run, which stops as a run by hand would, and the watch ends
// after it.
TEST(EmulatorTest, WatchPassesSigtermToTheRunInProgress) {
  Station s;
  // The MAILCONV beside the watch is the test build that can be held at a
  // read of the capture: here before its second, once the capture's lines
  // are taken.
  fs::copy_file(MAILCONV_PACED_BINARY, s.kit() + "/MAILCONV",
                fs::copy_options::overwrite_existing);
  fs::create_directories(s.c() + "/tpk/capture");
  const std::string capture = s.c() + "/tpk/capture/MAIL.BBS";
  WriteFile(capture, kFirstCapture[0] + "\r\n" + kFirstCapture[1] + "\r\n");
  paced::Hold hold(s.root() + "/pace", "MAIL.BBS", 2);
  const std::string out = s.root() + "/watch.txt";
  pid_t watch =
      Start(s.kit() + "/MCV_WATCH", {}, s.kit(),
            {{"MAILCONV_DRIVES", "C=" + s.c()}, {"HOME", s.home()}}, out);
  ASSERT_TRUE(hold.AwaitHeld(30000)) << ReadFile(out);
  ASSERT_EQ(::kill(watch, SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Still running: the watch waits for the run, the run is held.
  EXPECT_EQ(Count(ReadFile(out), "  exit "), 0u) << ReadFile(out);
  // More lines: the run takes the first of them, then stops as after ESC.
  std::ofstream(capture, std::ios::binary | std::ios::app)
      << kFirstCapture[2] + "\r\n" + kFirstCapture[3] + "\r\n";
  hold.Release();
  EXPECT_EQ(Wait(watch), 0);
  const std::string text = ReadFile(out);
  EXPECT_EQ(Count(text, "  exit "), 1u) << text;
  EXPECT_NE(text.find("  (aborted)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("watch ended"), std::string::npos) << text;
}

// The terminal rewrites the capture (a new session) while the run the
// watch started reads it: that run keeps nothing and says why; the rewrite
// is a change the watch sees, so it runs again, and that run files every
// message of the capture as it stands.
TEST(EmulatorTest, WatchRunsAgainAfterTheCaptureWasRewrittenDuringItsRun) {
  Station s;
  fs::copy_file(MAILCONV_PACED_BINARY, s.kit() + "/MAILCONV",
                fs::copy_options::overwrite_existing);
  fs::create_directories(s.c() + "/tpk/capture");
  const std::string capture = s.c() + "/tpk/capture/MAIL.BBS";
  // Each session many read buffers long, the new one's numbers above.
  auto session = [](const std::string& stamp, int first) {
    std::string text = stamp + "\r\n";
    for (int n = first; n < first + 1000; ++n) {
      text += ListLine(n, "ALL", "QQ1AB", "news") + "\r\n";
    }
    return text;
  };
  WriteFile(capture, session("[File captured: 22.12.2026 07:30]", 1001));
  paced::Hold hold(s.root() + "/pace", "MAIL.BBS", 2);
  const std::string out = s.root() + "/watch.txt";
  pid_t watch =
      Start(s.kit() + "/MCV_WATCH", {}, s.kit(),
            {{"MAILCONV_DRIVES", "C=" + s.c()}, {"HOME", s.home()}}, out);
  ASSERT_TRUE(hold.AwaitHeld(30000)) << ReadFile(out);
  std::ofstream(capture, std::ios::binary | std::ios::trunc)
      << session("[File captured: 22.12.2026 08:15]", 3001);
  hold.Release();
  const bool twice = WaitForLines(out, "  exit ", 2, 30);
  ASSERT_EQ(::kill(watch, SIGTERM), 0);
  EXPECT_EQ(Wait(watch), 0);
  const std::string text = ReadFile(out);
  ASSERT_TRUE(twice) << text;
  const size_t kept_nothing = text.find(
      "  exit 0  *** C:\\TPK\\CAPTURE\\MAIL.BBS was "
      "rewritten while it was read");
  const size_t filed =
      text.find("  exit 0  Lines read: 1001  New mails: 1000  ");
  EXPECT_NE(kept_nothing, std::string::npos) << text;
  EXPECT_NE(filed, std::string::npos) << text;
  EXPECT_LT(kept_nothing, filed) << text;
  // The new session's messages, from its first.
  const std::string list = ReadFile(s.c() + "/tpk/Lists/QQ0BBS.LST");
  EXPECT_EQ(list.size(), 1000u * 80);
  EXPECT_EQ(std::atoi(list.substr(1, 7).c_str()), 3001);
}

// ESC typed in the watch's terminal ends it, exit code 0.
TEST(EmulatorTest, WatchEndsOnEscInItsTerminal) {
  int status;
  RunShell("tmux -V >/dev/null 2>&1", &status);
  if (!ShellSucceeded(status)) GTEST_SKIP() << "tmux is not installed";
  Station s;
  const std::string tmux =
      "tmux -L mcv-watch-" + std::to_string(::getpid()) + " ";
  const std::string command =
      "cd " + ShellQuote(s.kit()) +
      " && env -u MAILCONV_DOSBOX -u XDG_CONFIG_HOME HOME=" +
      ShellQuote(s.home()) + " MAILCONV_DRIVES=" + ShellQuote("C=" + s.c()) +
      " ./MCV_WATCH; echo EXIT=$?; sleep 60";
  RunShell(tmux + "new-session -d -x 100 -y 30 -s w " + ShellQuote(command),
           &status);
  ASSERT_TRUE(ShellSucceeded(status));
  auto screen_shows = [&](const std::string& what) {
    for (int i = 0; i < 100; ++i) {
      int st;
      std::string screen = RunShell(tmux + "capture-pane -p -t w", &st);
      if (screen.find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  EXPECT_TRUE(screen_shows("Watching C:\\TPK\\CAPTURE\\MAIL.BBS"));
  RunShell(tmux + "send-keys -t w Escape", &status);
  EXPECT_TRUE(screen_shows("EXIT=0"));
  EXPECT_TRUE(screen_shows("watch ended"));
  RunShell(tmux + "kill-server", &status);
}

TEST(EmulatorTest, WatchReportsSettingsErrorsAsMailconv) {
  Station s;
  // A drive without a folder: the line MAILCONV gives, exit code 1.
  Result w = s.Run("MCV_WATCH", {}, {{"HOME", s.home()}});
  Result m = s.Run("MAILCONV", {}, {{"HOME", s.home()}});
  EXPECT_EQ(w.exit_code, 1);
  EXPECT_EQ(m.exit_code, 1);
  const std::string line =
      "*** Error: Drive C: of ListFile (C:\\TPK\\CAPTURE\\MAIL.BBS) has no "
      "folder";
  EXPECT_NE(w.out.find(line), std::string::npos) << w.out;
  EXPECT_NE(m.out.find(line), std::string::npos) << m.out;
  // A missing setting: MAILCONV's own report and help.
  WriteFile(s.kit() + "/MAILCONV.CFG", "DefaultConfig = YES\r\n");
  w = s.Run("MCV_WATCH", {}, {{"HOME", s.home()}});
  m = s.Run("MAILCONV", {}, {{"HOME", s.home()}});
  EXPECT_EQ(w.exit_code, 1);
  EXPECT_EQ(w.out, m.out);
  EXPECT_NE(w.out.find("*** Error: Name of the capture-file ?"),
            std::string::npos);

  Result v = s.Run("MCV_WATCH", {"--version"}, {});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.out, "MCV_WATCH V1.11\n");
  for (const char* help : {"--help", "-h", "/?"}) {
    Result h = s.Run("MCV_WATCH", {help}, {});
    EXPECT_EQ(h.exit_code, 0) << help;
    EXPECT_NE(h.out.find("Usage: MCV_WATCH"), std::string::npos) << help;
  }
}

// A capture in the layout of kFirstCapture, captured at the given time
// of day, with these message numbers.
std::string CaptureAt(const std::string& time,
                      const std::vector<int>& numbers) {
  std::string text = "[File captured: 22.12.2026 " + time + "]\r\n";
  for (int n : numbers) {
    text += ListLine(n, n % 2 ? "ALL" : "SAT", "QQ1AB", "news") + "\r\n";
  }
  return text;
}

// MCV_WATCH running in the kit of a station, with the drive map of
// MAILCONV_DRIVES unless env is given, its lines in a file; SIGTERM ends
// it.
class Watch {
 public:
  explicit Watch(const Station& s, Env env = {})
      : out_(s.root() + "/watch.txt"),
        pid_(Start(s.kit() + "/MCV_WATCH", {}, s.kit(),
                   env.empty() ? Env{{"MAILCONV_DRIVES", "C=" + s.c()},
                                     {"HOME", s.home()}}
                               : env,
                   out_)) {}
  ~Watch() {
    if (pid_ > 0) End();
  }
  // Waits for the count-th line holding what.
  bool Shows(const std::string& what, size_t count = 1) const {
    return WaitForLines(out_, what, count, 20);
  }
  std::string Text() const { return ReadFile(out_); }
  int End() {
    ::kill(pid_, SIGTERM);
    int code = Wait(pid_);
    pid_ = -1;
    return code;
  }

 private:
  std::string out_;
  pid_t pid_;
};

// More than the quiet time after a write: a run it starts is over.
void AfterTheQuietTime() {
  std::this_thread::sleep_for(std::chrono::seconds(4));
}

// A run that ends without its totals, as a fatal error ends it (the
// runtime-error line on standard error) or a signal (its last line on
// standard output): the line shows that last line, and the capture.
TEST(EmulatorTest, WatchShowsTheLastLineOfARunThatEndsWithoutTotals) {
  Station s;
  fs::create_directories(s.c() + "/tpk/capture");
  // In place of MAILCONV: the first run ends with a runtime error, the
  // second is killed.
  const std::string runs = s.root() + "/runs";
  const std::string mailconv = s.kit() + "/MAILCONV";
  fs::remove(mailconv);
  WriteFile(
      mailconv,
      "#!/bin/sh\n"
      "n=$(cat " +
          ShellQuote(runs) +
          " 2>/dev/null)\n"
          "echo x >> " +
          ShellQuote(runs) +
          "\n"
          "printf '%s\\n' 'FBB-List to TPK file-format converter V1.11' ''"
          " 'Converting...' 'Destinationfile  : C:\\TPK\\LISTS\\QQ0BBS.LST'\n"
          "if [ -z \"$n\" ]; then\n"
          "  printf '%s\\n' 'Runtime error 28: write "
          "C:\\TPK\\LISTS\\QQ0BBS.LST: No space left on device' >&2\n"
          "  exit 28\n"
          "fi\n"
          "kill -9 $$\n");
  fs::permissions(mailconv, fs::perms::owner_all);
  const std::string capture = s.c() + "/tpk/capture/MAIL.BBS";
  WriteFile(capture, CaptureAt("07:30", {14501}));
  Watch w(s);
  ASSERT_TRUE(w.Shows("  exit ")) << w.Text();
  WriteFile(capture, CaptureAt("07:40", {14502}));
  ASSERT_TRUE(w.Shows("  exit ", 2)) << w.Text();
  EXPECT_EQ(w.End(), 0);
  const std::string text = w.Text();
  EXPECT_NE(text.find("  C:\\TPK\\CAPTURE\\MAIL.BBS  exit 28  Runtime error "
                      "28: write C:\\TPK\\LISTS\\QQ0BBS.LST: No space left on "
                      "device\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  C:\\TPK\\CAPTURE\\MAIL.BBS  exit 137  "
                      "Destinationfile  : C:\\TPK\\LISTS\\QQ0BBS.LST\n"),
            std::string::npos)
      << text;
}

// MAILCONV.CFG changed to another capture file: the watch says so, the
// new file is converted once written, a write to the old one converts
// nothing.
TEST(EmulatorTest, WatchFollowsTheCaptureFileTheSettingsNameNow) {
  Station s;
  fs::create_directories(s.c() + "/tpk/capture");
  Watch w(s);
  ASSERT_TRUE(w.Shows("Watching C:\\TPK\\CAPTURE\\MAIL.BBS")) << w.Text();
  WriteFile(s.c() + "/tpk/capture/MAIL.BBS",
            CaptureAt("07:30", {14501, 14502, 14503}));
  ASSERT_TRUE(
      w.Shows("  C:\\TPK\\CAPTURE\\MAIL.BBS  exit 0  Lines read: 4  "
              "New mails: 3"))
      << w.Text();

  std::string config = ReadFile(s.kit() + "/MAILCONV.CFG");
  const std::string old_name = "CAPTURE\\MAIL.BBS";
  config.replace(config.find(old_name), old_name.size(), "CAPTURE\\NEW.BBS");
  WriteFile(s.kit() + "/MAILCONV.CFG", config);
  ASSERT_TRUE(
      w.Shows("  settings changed: watching C:\\TPK\\CAPTURE\\NEW.BBS "
              "(" +
              s.c() +
              "/tpk/capture/NEW.BBS) instead of "
              "C:\\TPK\\CAPTURE\\MAIL.BBS\n"))
      << w.Text();
  WriteFile(s.c() + "/tpk/capture/NEW.BBS",
            CaptureAt("08:15", {14503, 14504, 14505}));
  ASSERT_TRUE(
      w.Shows("  C:\\TPK\\CAPTURE\\NEW.BBS  exit 0  Lines read: 4  "
              "New mails: 2"))
      << w.Text();
  WriteFile(s.c() + "/tpk/capture/MAIL.BBS", CaptureAt("09:00", {14506}));
  AfterTheQuietTime();
  EXPECT_EQ(w.End(), 0);
  EXPECT_EQ(Count(w.Text(), "  exit "), 2u) << w.Text();
  EXPECT_EQ(fs::file_size(s.c() + "/tpk/Lists/QQ0BBS.LST"), 5u * 80);
}

// Drive C: mounted elsewhere meanwhile (the DOSBox file changed, the
// settings did not): the write that starts the run is to the capture
// named before, so nothing is run then; the capture now named is
// watched and converted once it is ready.
TEST(EmulatorTest, WatchRunsNoCaptureButTheOneItWatched) {
  Station s;
  fs::create_directories(s.c() + "/tpk/capture");
  const std::string other = s.root() + "/other";
  fs::create_directories(other + "/TPK/CAPTURE");
  fs::create_directories(other + "/TPK/LISTS");
  WriteFile(other + "/TPK/CAPTURE/MAIL.BBS",
            CaptureAt("06:00", {14601, 14603}));
  Watch w(s, s.MapFromDosbox());
  ASSERT_TRUE(w.Shows("Watching")) << w.Text();
  WriteFile(s.c() + "/tpk/capture/MAIL.BBS",
            CaptureAt("07:30", {14501, 14503, 14505}));
  ASSERT_TRUE(w.Shows("exit 0  Lines read: 4  New mails: 3")) << w.Text();

  WriteFile(s.conf(), "[autoexec]\nmount c \"" + other + "\"\n");
  WriteFile(s.c() + "/tpk/capture/MAIL.BBS",
            CaptureAt("08:00", {14507, 14509}));
  ASSERT_TRUE(
      w.Shows("  settings changed: watching C:\\TPK\\CAPTURE\\MAIL.BBS "
              "(" +
              other +
              "/TPK/CAPTURE/MAIL.BBS) instead of "
              "C:\\TPK\\CAPTURE\\MAIL.BBS\n"))
      << w.Text();
  ASSERT_TRUE(w.Shows("exit 0  Lines read: 3  New mails: 2")) << w.Text();
  AfterTheQuietTime();
  EXPECT_EQ(w.End(), 0);
  EXPECT_EQ(Count(w.Text(), "  exit "), 2u) << w.Text();
  EXPECT_EQ(fs::file_size(s.c() + "/tpk/Lists/QQ0BBS.LST"), 3u * 80);
  EXPECT_EQ(fs::file_size(other + "/TPK/LISTS/QQ0BBS.LST"), 2u * 80);
}

// The same failure at every write is one line and a count; a settings
// error found while watching is a line of its own, and the watch goes on
// to convert once all is mended.
TEST(EmulatorTest, WatchShowsARepeatedFailureOnceAndOutlivesASettingsError) {
  Station s;
  fs::create_directories(s.c() + "/tpk/capture");
  // A list that cannot be opened.
  fs::create_directories(s.c() + "/tpk/Lists/QQ0BBS.LST");
  const std::string capture = s.c() + "/tpk/capture/MAIL.BBS";
  const std::string config = ReadFile(s.kit() + "/MAILCONV.CFG");
  Watch w(s);
  ASSERT_TRUE(w.Shows("Watching")) << w.Text();
  const std::string failure =
      "  C:\\TPK\\CAPTURE\\MAIL.BBS  exit 1  *** Error reading "
      "C:\\TPK\\LISTS\\QQ0BBS.LST";
  WriteFile(capture, CaptureAt("07:30", {14501}));
  ASSERT_TRUE(w.Shows(failure)) << w.Text();
  WriteFile(capture, CaptureAt("07:40", {14502}));
  AfterTheQuietTime();
  WriteFile(capture, CaptureAt("07:50", {14503}));
  AfterTheQuietTime();
  EXPECT_EQ(Count(w.Text(), "  exit "), 1u) << w.Text();

  std::string broken = config;
  broken.erase(
      broken.find("BBSCall"),
      broken.find('\n', broken.find("BBSCall")) - broken.find("BBSCall") + 1);
  WriteFile(s.kit() + "/MAILCONV.CFG", broken);
  ASSERT_TRUE(
      w.Shows("  settings changed: *** Error: BBS-call ?; still "
              "watching C:\\TPK\\CAPTURE\\MAIL.BBS\n"))
      << w.Text();
  WriteFile(capture, CaptureAt("08:00", {14504}));
  ASSERT_TRUE(
      w.Shows("  C:\\TPK\\CAPTURE\\MAIL.BBS  exit 1  *** Error: "
              "BBS-call ?\n"))
      << w.Text();

  fs::remove(s.c() + "/tpk/Lists/QQ0BBS.LST");
  WriteFile(s.kit() + "/MAILCONV.CFG", config);
  ASSERT_TRUE(w.Shows(
      "  settings changed: still watching C:\\TPK\\CAPTURE\\MAIL.BBS\n"))
      << w.Text();
  WriteFile(capture, CaptureAt("08:10", {14505}));
  ASSERT_TRUE(w.Shows("exit 0  Lines read: 2  New mails: 1")) << w.Text();
  EXPECT_EQ(w.End(), 0);

  // In this order, each once.
  const std::string text = w.Text();
  // The failure's line ends with MAILCONV's last line, the one on
  // standard error that says what it found in the list folder's place.
  std::vector<std::string> expected = {
      failure + "  --  looked for " + s.c() + "/tpk/Lists/QQ0BBS.LST: not a "
                "regular file (a folder)\n",
      "  the failure above 3 times in all, since ",
      "  settings changed: *** Error: BBS-call ?",
      "  C:\\TPK\\CAPTURE\\MAIL.BBS  exit 1  *** Error: BBS-call ?\n",
      "  settings changed: still watching",
      "  C:\\TPK\\CAPTURE\\MAIL.BBS  exit 0  Lines read: 2",
      "  watch ended\n"};
  size_t at = 0;
  for (const std::string& line : expected) {
    EXPECT_EQ(Count(text, line), 1u) << line << "\n" << text;
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << text;
    at = found;
  }
}

// Every way a DOS path cannot be reached: one line naming the letter and
// where the path came from, exit code 1, nothing written.
TEST(EmulatorTest, DriveErrorsStopTheRunBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::string drives;  // MAILCONV_DRIVES, "-" for unset
    std::string dosbox;  // the DOSBox file's text, "-" for none
    std::vector<std::string> args;
    std::string line;
  };
  Station s;
  const std::string file = s.root() + "/plain-file";
  WriteFile(file, "");
  const std::string how =
      "map C: in MAILCONV_DRIVES (C=/host/folder) or by a mount line of the "
      "DOSBox file (MAILCONV_DOSBOX), see \"Running beside a DOS emulator\" "
      "in MAILCONV.DOC.";
  const std::string capture =
      "Drive C: of ListFile (C:\\TPK\\CAPTURE\\MAIL.BBS)";
  const std::string box = s.root() + "/map.conf";
  const std::vector<Case> cases = {
      {"no folder",
       "-",
       "-",
       {},
       "*** Error: " + capture + " has no folder: " + how},
      {"folder missing",
       "C=/no/such/folder",
       "-",
       {},
       "*** Error: " + capture +
           " is the folder /no/such/folder (MAILCONV_DRIVES), which does not "
           "exist; create it or " +
           how},
      {"folder is a file",
       "C=" + file,
       "-",
       {},
       "*** Error: " + capture + " is " + file +
           " (MAILCONV_DRIVES), which is not a folder; " + how},
      {"bad entry",
       "C",
       "-",
       {},
       "*** Error: MAILCONV_DRIVES: bad entry \"C\" (LETTER=FOLDER "
       "expected); " +
           capture +
           " cannot be mapped, see \"Running beside a DOS "
           "emulator\" in MAILCONV.DOC."},
      {"letter outside A to Z",
       "1=/tmp",
       "-",
       {},
       "*** Error: MAILCONV_DRIVES: bad entry \"1=/tmp\" (a drive letter A to "
       "Z expected); " +
           capture +
           " cannot be mapped, see \"Running beside "
           "a DOS emulator\" in MAILCONV.DOC."},
      {"empty folder",
       "C=",
       "-",
       {},
       "*** Error: MAILCONV_DRIVES: bad entry \"C=\" (the folder is empty); " +
           capture +
           " cannot be mapped, see \"Running beside a DOS "
           "emulator\" in MAILCONV.DOC."},
      {"DOSBox file unreadable",
       "-",
       "",
       {},
       "*** Error: DOSBox configuration file " + box + " cannot be read; " +
           capture +
           " cannot be mapped, see \"Running beside a DOS "
           "emulator\" in MAILCONV.DOC."},
      {"DOSBox file with a bad mount",
       "-",
       "[autoexec]\nmount c \"/x\n",
       {},
       "*** Error: DOSBox configuration file " + box +
           " line 2: bad mount line \"mount c \"/x\" (a quote is not "
           "closed); " +
           capture +
           " cannot be mapped, see \"Running beside a DOS "
           "emulator\" in MAILCONV.DOC."},
      {"DOSBox mount relative",
       "-",
       "[autoexec]\nmount c dos\n",
       {},
       "*** Error: " + capture +
           ": the folder \"dos\" is relative to the folder DOSBox is started "
           "in (" +
           box + "); " + how},
      {"a switch",
       "C=" + s.c(),
       "-",
       {"/LQ:\\MAIL.BBS"},
       "*** Error: Drive Q: of /L (Q:\\MAIL.BBS) has no folder: "
       "map Q: in MAILCONV_DRIVES (Q=/host/folder) or by a mount line of "
       "the DOSBox file (MAILCONV_DOSBOX), see \"Running beside a DOS "
       "emulator\" in MAILCONV.DOC."},
      {"the target directory",
       "C=" + s.c(),
       "-",
       {"/TD:\\LISTS\\"},
       "*** Error: Drive D: of /T (D:\\LISTS\\) has no folder: "
       "map D: in MAILCONV_DRIVES (D=/host/folder) or by a mount line of "
       "the DOSBox file (MAILCONV_DOSBOX), see \"Running beside a DOS "
       "emulator\" in MAILCONV.DOC."},
      {"the configuration file",
       "-",
       "-",
       {"/CE:\\MAILCONV.CFG"},
       "*** Error: Drive E: of /C (E:\\MAILCONV.CFG) has no folder: "
       "map E: in MAILCONV_DRIVES (E=/host/folder) or by a mount line of "
       "the DOSBox file (MAILCONV_DOSBOX), see \"Running beside a DOS "
       "emulator\" in MAILCONV.DOC."},
  };
  fs::create_directories(s.c() + "/tpk/capture");
  WriteFile(s.c() + "/tpk/capture/MAIL.BBS", kFirstCapture[0] + "\r\n");
  for (const Case& c : cases) {
    Env env = {{"HOME", s.home()}};
    if (c.drives != "-") env["MAILCONV_DRIVES"] = c.drives;
    fs::remove(box);
    if (c.dosbox != "-") {
      env["MAILCONV_DOSBOX"] = box;
      if (!c.dosbox.empty()) WriteFile(box, c.dosbox);
    }
    Result r = s.Run("MAILCONV", c.args, env);
    EXPECT_EQ(r.exit_code, 1) << c.name;
    // The configuration file is named before the banner.
    const bool banner = c.args.empty() || c.args[0].substr(0, 2) != "/C";
    EXPECT_EQ(r.out, (banner ? "FBB-List to TPK file-format converter "
                               "V1.11\n\n"
                             : "") +
                         c.line + "\a\n")
        << c.name;
    EXPECT_FALSE(fs::exists(s.kit() + "/MAILCONV.BIN")) << c.name;
    EXPECT_TRUE(fs::is_empty(s.c() + "/tpk/Lists/msg_priv")) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(s.c() + "/tpk/Lists"),
                            fs::directory_iterator()),
              1)
        << c.name;
  }
}

TEST(EmulatorTest, DrivesVariableOverridesTheDosboxFileLetterByLetter) {
  Station s;
  // DOSBox mounts C: at a folder that does not hold the station; the
  // variable's C: wins, and D: still comes from the DOSBox file.
  TempDir other;
  fs::create_directories(other / "TPK/CAPTURE");
  fs::create_directories(other / "TPK/LISTS");
  std::string text;
  for (const std::string& l : kFirstCapture) text += l + "\r\n";
  WriteFile(other / "TPK/CAPTURE/MAIL.BBS", text);
  fs::create_directories(s.root() + "/d");
  WriteFile(s.conf(),
            "[autoexec]\nmount c " + s.c() + "\nmount d " + s.root() + "/d\n");
  WriteFile(s.root() + "/d/MY.CFG", ReadFile(s.kit() + "/MAILCONV.CFG"));
  Env env = s.MapFromDosbox();
  env["MAILCONV_DRIVES"] = "C=" + other.path();
  Result r = s.Run("MAILCONV", {"/Cd:\\my.cfg"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(fs::file_size(other / "TPK/LISTS/QQ0BBS.LST"), 3u * 80);
  EXPECT_FALSE(fs::exists(s.c() + "/tpk/Lists/QQ0BBS.LST"));

  // A configuration file named the DOS way and missing is shown as
  // written; the error output adds the host path looked for.
  r = s.Run("MAILCONV", {"/Cd:\\none"}, env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "*** Error: Configurationfile not found (d:\\none.CFG).\a\n"
            "    looked for " +
                fs::canonical(s.root()).string() +
                "/d/NONE.CFG: no such file\n");
}

// The names MAILCONV builds from a DOS target directory appear in their
// DOS full form in every message, whatever case they have on the host.
TEST(EmulatorTest, MessagesShowNamesOfTheTargetDirectoryTheDosWay) {
  Station s;
  fs::create_directories(s.c() + "/tpk/capture");
  std::string text;
  for (const std::string& l : kFirstCapture) text += l + "\r\n";
  WriteFile(s.c() + "/tpk/capture/MAIL.BBS", text);
  Env env = {{"MAILCONV_DRIVES", "C=" + s.c()}, {"HOME", s.home()}};
  Result r = s.Run("MAILCONV", {}, env);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  r = s.Run("MAILCONV", {"/R"}, env);
  EXPECT_NE(r.out.find("Rescan of C:\\TPK\\LISTS\\QQ0BBS.LST... "),
            std::string::npos)
      << r.out;
  // A list that cannot be opened, under a lower-case host name.
  fs::remove(s.c() + "/tpk/Lists/QQ0BBS.LST");
  fs::create_directory(s.c() + "/tpk/Lists/qq0bbs.lst");
  r = s.Run("MAILCONV", {}, env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("*** Error reading C:\\TPK\\LISTS\\QQ0BBS.LST\a\n"),
            std::string::npos)
      << r.out;
}

TEST(EmulatorTest, TpkdumpShowsTheMapAndWhereEachSettingLeads) {
  Station s;
  fs::copy_file(TPKDUMP_BINARY, s.kit() + "/TPKDUMP");
  fs::create_directories(s.root() + "/d");
  WriteFile(s.conf(),
            "[autoexec]\nmount c " + s.c() + "\nmount d " + s.root() + "/d\n");
  Env env = s.MapFromDosbox();
  env["MAILCONV_DRIVES"] = "D=" + s.root() + "/nowhere";
  Result r = s.Run("TPKDUMP", {"/M"}, env);
  EXPECT_EQ(r.exit_code, 2) << r.out;  // D: leads nowhere
  EXPECT_EQ(r.out,
            "Drive map:\n"
            "  C: " +
                s.c() + "  (" + s.conf() + ")\n" + "  D: " + s.root() +
                "/nowhere *** does not exist  "
                "(MAILCONV_DRIVES)\n" +
                "  DOSBox file: " + s.conf() +
                " (named by MAILCONV_DOSBOX)\n"
                "Settings of MAILCONV.CFG:\n"
                "  ListFile  = C:\\TPK\\CAPTURE\\MAIL.BBS\n"
                "    -> " +
                s.c() + "/tpk/CAPTURE/MAIL.BBS (*** no such folder: " + s.c() +
                "/tpk/CAPTURE/)\n"
                "    make that folder: until then the capture cannot be "
                "written and MAILCONV stops with \"*** Error reading "
                "C:\\TPK\\CAPTURE\\MAIL.BBS\"\n"
                "  ListDir   = c:\\tpk\\lists\n"
                "    -> " +
                s.c() + "/tpk/Lists/\n");

  // The directory argument the DOS way.
  r = s.Run("TPKDUMP", {"c:\\TPK\\LISTS\\"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "TPK list files in " + s.c() + "/tpk/Lists/");
  r = s.Run("TPKDUMP", {"E:\\LISTS"}, env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.substr(0, 60),
            std::string(
                "*** Error: Drive E: of the directory argument (E:\\LISTS) has")
                .substr(0, 60));
}

}  // namespace
