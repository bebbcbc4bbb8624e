// Writing behind against writing every step at once: the built MAILCONV
// runs on random captures, settings and files already there, under random
// file-size limits (a write cut off as on a full disk), once as it is and
// once with MAILCONV_WRITE_AT_ONCE set. Both must end with the same exit
// code, the same output and the same bytes in every file; so must the
// next run without a limit, which rolls the failed one back. Some trials
// have a folder where a stub file is to go, which stops the run there; most
// let the log go to the files every few headers, on the writer thread.
// Where the tests run as root, the list folder is also put on a small
// tmpfs that fills up: a full disk, where the files of the run share the
// room, so that what one file takes another cannot get.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/fault_support.h"
#include "tests/run_support.h"
#include "tests/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kMyCall[] = "QQ0ST";

struct Trial {
  std::string config;
  std::string capture;
  std::map<std::string, std::string> lists;  // files there before the run
  int64_t limit = -1;
  int blocked_stub = 0;  // a folder where this stub file goes, or none
  int log_bytes = 0;     // MAILCONV_TEST_LOG_BYTES of the run writing behind
  int tmpfs_kb = 0;      // the list folder on a tmpfs of this size, or not
  std::vector<std::string> args;  // of the first run
};

// Mounts a tmpfs of kb KB on path; false when it cannot be done here.
bool MountTmpfs(const std::string& path, int kb) {
  if (::geteuid() != 0) return false;
  const std::string cmd = "mount -t tmpfs -o size=" + std::to_string(kb) +
                          "k tmpfs '" + path + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// Why the tmpfs cases cannot run here, or empty when they can.
std::string WhyNoTmpfs() {
  if (::geteuid() != 0) return "mounting a small file system needs root";
  TempDir probe;
  if (!MountTmpfs(probe.path(), 64)) return "cannot mount a tmpfs here";
  std::system(("umount '" + probe.path() + "'").c_str());
  return "";
}

std::string Mark(const std::string& list, int32_t num, int32_t rec) {
  std::string m = std::string(1, '\0') + "QQ0BBS   " + list +
                  std::string(9 - list.size(), ' ');
  for (int32_t v : {num, rec}) {
    for (int b = 0; b < 4; ++b) m += static_cast<char>((v >> (8 * b)) & 255);
  }
  return m;
}

Trial RandomTrial(std::mt19937& rng) {
  auto chance = [&](double p) {
    return std::uniform_real_distribution<double>(0, 1)(rng) < p;
  };
  auto below = [&](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
  };
  Trial t;
  t.config =
      "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
      "ListFile = \"CAPTURE.TXT\"\r\nListDir = \"LISTS\"\r\n"
      "RXSubject = (\"APRS*\", \"*KEPS\")\r\nReceive = (\"<QQ7??\")\r\n"
      "Exclude = (\"<QQ9ZZ\", \">SALE\")\r\n";
  t.config += std::string("SaveExcludes = ") + (chance(0.8) ? "YES" : "NO") +
              "\r\nAutoFwdExcludes = " + (chance(0.5) ? "YES" : "NO") +
              "\r\nVerbose = " + (chance(0.3) ? "YES" : "NO") + "\r\n";
  // Some captures are nearly all plain new mail, filed in runs of lines.
  const bool quiet = chance(0.3);
  const double priv = quiet ? 0.002 : below(4) * 0.04;
  const double excl = quiet ? 0.002 : below(4) * 0.1;
  const double fwd = quiet ? 0.002 : below(4) * 0.1;
  const int count = 20 + below(below(2) ? 3000 : 300);
  std::string& c = t.capture;
  c = "[File captured: 26-04-2026 12:00]\r\n";
  for (int i = 1, n = 1; i <= count; ++i, ++n) {
    // Now and then the numbers fall back (the number rule skips those).
    if (chance(0.01)) n = std::max(1, n - 1 - below(100));
    if (chance(0.02)) c += "QQ0BBS> lr\r\n";
    if (chance(0.01)) c += "12x4   P    12 ALL    QQ0BBS QQ1AB  0426 bad\r\n";
    const std::string to = chance(priv)  ? kMyCall
                           : chance(0.1) ? "SALE"
                                         : "ALL";
    const std::string from = chance(excl)  ? "QQ9ZZ"
                             : chance(fwd) ? "QQ7AB"
                                           : "QQ1AB";
    const std::string subject = chance(fwd) ? "APRS news" : "Other news";
    c += fault::ListLine(n, to, from, subject) + "\r\n";
  }
  c += "QQ0BBS>\r\n";
  if (chance(0.5)) {
    // A list, marks and a private list from an earlier run, some with a
    // piece of a record at the end.
    std::string list;
    for (int i = 0; i < below(5); ++i) list += std::string(80, 'x');
    if (chance(0.5)) list += std::string(1 + below(79), 'y');
    t.lists["QQ0BBS.LST"] = list;
    std::string marks;
    for (int i = 0; i < below(4); ++i) marks += Mark("OTHER", i, i);
    if (chance(0.5)) marks += std::string(1 + below(26), 'z');
    t.lists["RXMSG.TPK"] = marks;
    if (chance(0.5)) t.lists["EXCLUDE.LST"] = std::string(80 + below(90), 'e');
  }
  if (priv > 0 && chance(0.3)) {
    // Stubs from before (a run that was undone), and a folder in place of
    // one of the stub files, which stops the run there.
    t.lists["MSG_PRIV/" + std::to_string(1 + below(6))] = "old\r\n";
    if (chance(0.6)) t.blocked_stub = 1 + below(8);
  }
  // Rounds of a few headers to many.
  if (chance(0.8)) t.log_bytes = 100 + below(30000);
  // A limit up to a little more than the BBS list's size, so that it cuts
  // off any one of the files; or a little above the size of a file that
  // was there, so that it is cut off while the others still grow.
  if (!chance(0.1)) t.limit = below(count * 80 + 2000);
  if (!t.lists.empty() && chance(0.5)) {
    auto it = t.lists.begin();
    std::advance(it, below(static_cast<int>(t.lists.size())));
    t.limit = static_cast<int64_t>(it->second.size()) + below(400);
  }
  return t;
}

struct Outcome {
  fault::RunResult run;
  std::map<std::string, std::string> files;
};

Outcome RunTrial(const Trial& t, bool at_once, bool with_limit) {
  TempDir dir;
  const std::string exe = fault::CopyProgram(MAILCONV_TEST_PATH, dir.path());
  const std::string lists = dir / "LISTS";
  std::filesystem::create_directory(lists);
  // Unmounted however the trial ends, before the folder goes.
  struct Mount {
    std::string path;
    ~Mount() {
      if (!path.empty()) std::system(("umount '" + path + "'").c_str());
    }
  } mount;
  if (t.tmpfs_kb > 0) {
    EXPECT_TRUE(MountTmpfs(lists, t.tmpfs_kb));
    mount.path = lists;
  }
  WriteFile(dir / "MAILCONV.CFG", t.config);
  WriteFile(dir / "CAPTURE.TXT", t.capture);
  std::filesystem::create_directory(lists + "/MSG_PRIV");
  for (const auto& [name, bytes] : t.lists)
    WriteFile(lists + "/" + name, bytes);
  if (t.blocked_stub > 0 &&
      !t.lists.count("MSG_PRIV/" + std::to_string(t.blocked_stub))) {
    std::filesystem::create_directory(lists + "/MSG_PRIV/" +
                                      std::to_string(t.blocked_stub));
  }
  Outcome o;
  fault::RunOptions opts;
  opts.cwd = dir.path();
  opts.env = {"MAILCONV_NOSYNC=1"};
  if (at_once) opts.env.push_back("MAILCONV_WRITE_AT_ONCE=1");
  if (!at_once && t.log_bytes > 0) {
    opts.env.push_back("MAILCONV_TEST_LOG_BYTES=" +
                       std::to_string(t.log_bytes));
  }
  opts.file_size_limit = t.limit;
  o.run = fault::RunProgram(exe, t.args, opts);
  // The two runs are made in different folders: their names are left out
  // (also a name cut short where the limit stopped the output).
  auto unnamed = [&](std::string text) {
    for (size_t at; (at = text.find(dir.path())) != std::string::npos;) {
      text.replace(at, dir.path().size(), "@");
    }
    static const std::regex kFolder("mailconv-test-[A-Za-z0-9]{0,6}");
    return std::regex_replace(text, kFolder, "@");
  };
  auto snapshot = [&](const std::string& when) {
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(dir.path())) {
      if (!e.is_regular_file() || e.path().filename() == "MAILCONV") continue;
      // A journal's check values are keyed afresh by every run: that it
      // is there is what counts.
      o.files[when + std::filesystem::relative(e.path(), dir.path()).string()] =
          e.path().filename() == "MAILCONV.JNL" ? "(journal)"
          : e.path().filename() == "MAILCONV.CAP"
              ? testing_support::ResumeFileAlike(ReadFile(e.path().string()))
              : unnamed(ReadFile(e.path().string()));
    }
  };
  snapshot("");
  if (t.tmpfs_kb > 0) {
    // Room again: the files move to a roomy folder of the same name.
    const std::string kept = dir / "KEPT";
    std::filesystem::create_directory(kept);
    std::system(("cp -a '" + lists + "/.' '" + kept + "/'").c_str());
    std::system(("umount '" + lists + "'").c_str());
    mount.path.clear();
    std::system(
        ("cp -a '" + kept + "/.' '" + lists + "/' && rm -rf '" + kept + "'")
            .c_str());
  }
  // The next run, without a limit, starts from what the first one left.
  if (with_limit || t.tmpfs_kb > 0) {
    opts.file_size_limit = -1;
    fault::RunResult next = fault::RunProgram(exe, {}, opts);
    o.run.out += "--- next run, exit code " + std::to_string(next.exit_code) +
                 "\n" + next.out;
    snapshot("next run: ");
  }
  o.run.out = unnamed(o.run.out);
  o.run.err = unnamed(o.run.err);
  return o;
}

// Returns the exit code of the run writing every step at once.
int ExpectSameAsAtOnce(const Trial& t) {
  const Outcome behind = RunTrial(t, false, t.limit >= 0);
  const Outcome at_once = RunTrial(t, true, t.limit >= 0);
  EXPECT_EQ(behind.run.err, at_once.run.err);
  EXPECT_FALSE(at_once.run.timed_out);
  EXPECT_EQ(behind.run.exit_code, at_once.run.exit_code)
      << fault::Describe(behind.run) << fault::Describe(at_once.run);
  EXPECT_EQ(behind.run.term_signal, at_once.run.term_signal);
  EXPECT_EQ(behind.run.out, at_once.run.out);
  EXPECT_EQ(behind.files.size(), at_once.files.size());
  for (const auto& [name, bytes] : at_once.files) {
    auto it = behind.files.find(name);
    if (it == behind.files.end()) {
      ADD_FAILURE() << name << " missing";
      continue;
    }
    EXPECT_EQ(it->second, bytes) << name << " differs";
  }
  return at_once.run.exit_code;
}

std::string Lines(int first, int last, const std::string& to = "ALL",
                  const std::string& from = "QQ1AB") {
  std::string s;
  for (int n = first; n <= last; ++n) {
    s += fault::ListLine(n, to, from, "Other news") + "\r\n";
  }
  return s;
}

// The cases the random trials meet only now and then.
TEST(WriteBehindTest, FixedCasesLeaveWhatWritingEveryStepAtOnceLeaves) {
  const std::string config =
      "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
      "ListFile = \"CAPTURE.TXT\"\r\nListDir = \"LISTS\"\r\n"
      "Exclude = (\"<QQ9ZZ\")\r\nSaveExcludes = YES\r\n";
  const std::string stamp = "[File captured: 26-04-2026 12:00]\r\n";
  const std::string piece(80 + 30, 'p');  // a record and a piece of one
  struct Case {
    const char* name;
    std::string capture;
    std::map<std::string, std::string> lists;
    int blocked_stub;
  } cases[] = {
      // The stub cannot be made (the first private mail gets number 2);
      // the list's first write, logged after it, would cover the piece at
      // the list's end.
      {"stub before the private list's first write",
       stamp + Lines(1, 3) + Lines(4, 4, kMyCall) + Lines(5, 6),
       {{"MSG_PRIV.LST", piece}},
       2},
      {"stub before the exclude list's first write",
       stamp + Lines(1, 1) + Lines(2, 2, kMyCall) + Lines(3, 3) +
           Lines(4, 4, kMyCall) + Lines(5, 5, "ALL", "QQ9ZZ") + Lines(6, 6),
       {{"EXCLUDE.LST", piece}},
       3},
      // Runs of plain lines with a number that falls back inside one, and
      // a run that begins at or below the counter's last number.
      {"numbers falling back within a run",
       stamp + Lines(1, 100) + Lines(90, 95) + Lines(101, 400),
       {},
       0},
      {"a run beginning below the last number",
       stamp + Lines(1, 300),
       {{"QQ0BBS.NUM", std::string("\x1e\0\0\0", 4) + std::string(8, '\0')}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trial t;
    t.config = config;
    t.capture = c.capture;
    t.lists = c.lists;
    t.blocked_stub = c.blocked_stub;
    ExpectSameAsAtOnce(t);
  }
}

// A full disk: the list folder on a small tmpfs, where the lists, the marks
// and the stub files of private mail (a page each) take the same room. The
// step where writing behind stops must be the one where writing every step
// at once stops: the same message, exit code and files, and the same files
// after the next run with room.
TEST(WriteBehindTest, FullDiskStopsAtTheStepWritingAtOnceStopsAt) {
  const std::string why = WhyNoTmpfs();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string config =
      "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
      "ListFile = \"CAPTURE.TXT\"\r\nListDir = \"LISTS\"\r\n"
      "RXSubject = (\"APRS*\")\r\nExclude = (\"<QQ9ZZ\")\r\n"
      "SaveExcludes = YES\r\n";
  struct Case {
    int tmpfs_kb;
    int messages;
    int log_bytes;
    std::map<std::string, std::string> lists;
  } cases[] = {
      {64, 3000, 0, {}},
      {64, 3000, 2000, {}},
      {96, 4000, 300, {}},
      {128, 6000, 30000, {}},
      {72,
       3000,
       5000,
       {{"QQ0BBS.LST", std::string(80 * 40 + 7, 'x')},
        {"MSG_PRIV/9", "old\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tmpfs of " + std::to_string(c.tmpfs_kb) + " KB, " +
                 std::to_string(c.messages) + " messages, log bytes " +
                 std::to_string(c.log_bytes));
    Trial t;
    t.config = config;
    t.capture = fault::Capture(1, c.messages, kMyCall);
    t.lists = c.lists;
    t.log_bytes = c.log_bytes;
    t.tmpfs_kb = c.tmpfs_kb;
    t.args = {"/D"};  // past the rough free-space check
    EXPECT_EQ(ExpectSameAsAtOnce(t), 1);
  }
  // Random captures and files on random small file systems.
  const unsigned seed = run_support::TrialSeed("trials");
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 12; ++trial) {
    Trial t = RandomTrial(rng);
    t.limit = -1;
    t.tmpfs_kb = std::uniform_int_distribution<int>(24, 160)(rng);
    t.args = {"/D"};
    SCOPED_TRACE("trial " + std::to_string(trial) + " of seed " +
                 std::to_string(seed) + ", tmpfs of " +
                 std::to_string(t.tmpfs_kb) + " KB");
    ExpectSameAsAtOnce(t);
  }
}

TEST(WriteBehindTest, LeavesWhatWritingEveryStepAtOnceLeaves) {
  const unsigned seed = run_support::TrialSeed("trials");
  std::mt19937 rng(seed);
  int failed_runs = 0;
  for (int trial = 0; trial < 80; ++trial) {
    const Trial t = RandomTrial(rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + " of seed " +
                 std::to_string(seed) + ", limit " + std::to_string(t.limit));
    if (ExpectSameAsAtOnce(t) != 0) ++failed_runs;
  }
  // The limits are drawn so that most runs meet one.
  EXPECT_GT(failed_runs, 10);
}

}  // namespace
