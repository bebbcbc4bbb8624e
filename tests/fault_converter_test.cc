// Fault injection for the converter, run as the built program: writes cut
// off by a file-size limit (as on a full disk), files and directories that
// cannot be written, the state file taken away during the run, damaged
// records, and runs killed with SIGKILL at random moments of a large
// conversion and of a rescan. Each case checks what a user can rely on:
// the message and exit code of a detected failure, no crash, counters and
// state on disk as they were before a failed run, and a next run that ends
// normally with every file a whole number of records and no message lost.
// What a killed or failed run can leave behind is described in
// tests/RELIABILITY.md.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/fault_support.h"
#include "tests/paced_run.h"
#include "tests/temp_dir.h"
#include "tests/test_seed.h"

namespace {

using fault::RunOptions;
using fault::RunResult;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kMyCall[] = "QQ0ST";

bool IsRoot() {
  return ::geteuid() == 0;
}

RunOptions SizeLimit(int64_t bytes) {
  RunOptions o;
  o.file_size_limit = bytes;
  return o;
}

// Makes path unchangeable even for root (the immutable attribute), when
// the file system supports it.
bool MakeImmutable(const std::string& path, bool on) {
  std::string cmd = std::string("chattr ") + (on ? "+i '" : "-i '") + path +
                    "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class ConverterFault : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = fault::CopyProgram(MAILCONV_PATH, tmp_.path());
    lists_ = tmp_ / "LISTS";
    std::filesystem::create_directory(lists_);
    WriteConfig("");
  }
  void TearDown() override {
    for (const std::string& p : immutable_) MakeImmutable(p, false);
  }

  void WriteConfig(const std::string& extra) {
    WriteFile(tmp_ / "MAILCONV.CFG",
              "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\n"
              "BBSCall = \"QQ0BBS\"\r\nListFile = \"CAPTURE.TXT\"\r\n"
              "ListDir = \"LISTS\"\r\nRXSubject = (\"APRS*\")\r\n"
              "Exclude = (\"<QQ9ZZ\")\r\n" +
                  extra);
  }
  void WriteCapture(const std::string& text) {
    WriteFile(tmp_ / "CAPTURE.TXT", text);
  }
  RunResult Run(std::vector<std::string> args = {}, RunOptions opts = {}) {
    opts.cwd = tmp_.path();
    return fault::RunProgram(exe_, args, opts);
  }
  std::string L(const std::string& name) const { return lists_ + "/" + name; }
  std::string State() const { return tmp_ / "MAILCONV.BIN"; }
  // chattr +i that TearDown undoes; false when it cannot be made.
  bool Immutable(const std::string& path) {
    if (!MakeImmutable(path, true)) return false;
    immutable_.push_back(path);
    return true;
  }

  // Every record file of the list directory and the state file holds a
  // whole number of records.
  void ExpectWholeRecords(const std::string& when) {
    for (const auto& e : std::filesystem::directory_iterator(lists_)) {
      if (!e.is_regular_file()) continue;
      std::string name = e.path().filename().string();
      int64_t size = fault::FileSize(e.path().string());
      std::string ext = e.path().extension().string();
      if (ext == ".LST") {
        EXPECT_EQ(size % 80, 0) << name << " " << when;
      } else if (ext == ".NUM") {
        EXPECT_EQ(size, 12) << name << " " << when;
      } else if (name == "RXMSG.TPK") {
        EXPECT_EQ(size % 27, 0) << name << " " << when;
      }
    }
    if (fault::FileSize(State()) >= 0) {
      EXPECT_EQ(fault::FileSize(State()), 85) << "MAILCONV.BIN " << when;
    }
  }

  // The BBS message numbers filed anywhere: the BBS list, the exclude list
  // and the private list, whose headers carry the private number n while
  // the stub MSG_PRIV/n holds the BBS number.
  std::set<int> FiledNumbers() {
    std::set<int> all;
    for (int n : fault::HeaderNumbers(L("QQ0BBS.LST"))) all.insert(n);
    for (int n : fault::HeaderNumbers(L("EXCLUDE.LST"))) all.insert(n);
    for (int n : fault::HeaderNumbers(L("MSG_PRIV.LST"))) {
      std::string stub = ReadFile(L("MSG_PRIV") + "/" + std::to_string(n));
      if (!stub.empty()) all.insert(std::atoi(stub.c_str()));
    }
    return all;
  }
  void ExpectAllFiled(int first, int count, const std::string& when) {
    std::set<int> filed = FiledNumbers();
    int missing = 0;
    for (int n = first; n < first + count; ++n) missing += !filed.count(n);
    EXPECT_EQ(missing, 0) << "messages lost " << when;
  }

  int32_t LastNumber(const std::string& num_file) {
    std::string b = ReadFile(L(num_file));
    if (b.size() < 4) return -1;
    return static_cast<int32_t>(
        static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8 |
        static_cast<uint8_t>(b[2]) << 16 |
        static_cast<uint32_t>(static_cast<uint8_t>(b[3])) << 24);
  }

  TempDir tmp_;
  std::string exe_;
  std::string lists_;
  std::vector<std::string> immutable_;
};

// ---- Writes cut off part-way by a file-size limit (EFBIG, as a full disk).

struct LimitCase {
  const char* name;
  int64_t limit;
  int to_every;    // every n-th message is private (0: none)
  int from_every;  // every n-th message is from the excluded sender
  const char* failing_file;
  const char* message;  // followed by the file's path (with_path) and the bell
  bool with_path = true;
  int existing_marks = 0;  // marks in RXMSG.TPK before the run
};

// Shown in failure messages.
void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class ConverterFileSizeLimit : public ConverterFault,
                               public ::testing::WithParamInterface<LimitCase> {
};

std::string MixedCapture(int count, int to_every, int from_every) {
  std::string s = "[File captured: 26-04-2026 12:00]\r\n";
  for (int n = 1; n <= count; ++n) {
    std::string to = to_every && n % to_every == 0 ? kMyCall : "ALL";
    std::string from = from_every && n % from_every == 0 ? "QQ9ZZ" : "QQ1AB";
    std::string subject = n % 3 == 0 ? "APRS news" : "Other news";
    s += fault::ListLine(n, to, from, subject) + "\r\n";
  }
  return s;
}

TEST_P(ConverterFileSizeLimit, ReportsKeepsCountersAndRecovers) {
  const LimitCase& c = GetParam();
  const int count = 3000;
  WriteCapture(MixedCapture(count, c.to_every, c.from_every));
  std::string marks;
  for (int i = 0; i < c.existing_marks; ++i) {
    marks += std::string(1, '\0') + "QQ0BBS   OTHER    " + std::string(8, '\1');
  }
  WriteFile(L("RXMSG.TPK"), marks);
  RunResult r = Run({}, SizeLimit(c.limit));
  EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
  EXPECT_EQ(r.term_signal, 0);
  const std::string expected =
      std::string(c.message) +
      (c.with_path ? L(c.failing_file) : c.failing_file) + "\a\n";
  EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n"
                                                     << fault::Describe(r);
  // The counters and the state stay as they were before the run.
  EXPECT_EQ(LastNumber("QQ0BBS.NUM"), 0);
  EXPECT_EQ(LastNumber("MSG_PRIV.NUM"), 1);
  EXPECT_EQ(ReadFile(State()), std::string(85, '\0'));

  RunResult again = Run();
  EXPECT_EQ(again.exit_code, 0) << fault::Describe(again);
  ExpectWholeRecords("after the next run");
  ExpectAllFiled(1, count, "after the next run");
  EXPECT_EQ(LastNumber("QQ0BBS.NUM"), count);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ConverterFileSizeLimit,
    ::testing::Values(
        // RXMSG.TPK nearly full from earlier runs (36 marks, 972 bytes):
        // the second new mark crosses the limit before any list does.
        LimitCase{"Marks", 1000, 7, 5, "RXMSG.TPK", "*** Error writing ", false,
                  36},
        // The BBS list reaches 1000 bytes first, at its 13th header.
        LimitCase{"BbsListFirst", 1000, 7, 5, "QQ0BBS.LST",
                  "*** Error writing to "},
        // The lists are written in runs of headers: the BBS list's second
        // run crosses the limit, once within a record and once at a record
        // boundary (52224 and 51200 bytes).
        LimitCase{"BbsListMidRecord", 52224, 7, 5, "QQ0BBS.LST",
                  "*** Error writing to "},
        LimitCase{"BbsListAtRecord", 51200, 7, 5, "QQ0BBS.LST",
                  "*** Error writing to "},
        LimitCase{"PrivateList", 20000, 1, 0, "MSG_PRIV.LST",
                  "*** Error writing to "},
        LimitCase{"ExcludeList", 20000, 0, 1, "EXCLUDE.LST",
                  "*** Error writing to "}),
    [](const auto& info) { return std::string(info.param.name); });

// A write that fails part-way must not leave a piece of a record behind:
// the terminal program reads the list files as arrays of whole records.
// A write that stops part-way is cut back to the last whole record.
// The lists are written in runs of headers, yet a failed write stops the
// run where writing every header at once would have stopped it: at the
// 13th header of the BBS list (message 18), after its mark, with nothing of
// the messages after it in any file.
TEST_F(ConverterFault, FailedWriteStopsTheRunAtThatHeader) {
  WriteCapture(MixedCapture(3000, 7, 5));
  RunResult r = Run({}, SizeLimit(1000));
  ASSERT_EQ(r.exit_code, 1) << fault::Describe(r);
  const std::string error = "*** Error writing to " + L("QQ0BBS.LST") + "\a\n";
  ASSERT_GE(r.out.size(), error.size()) << fault::Describe(r);
  EXPECT_EQ(r.out.substr(r.out.size() - error.size()), error)
      << fault::Describe(r);
  EXPECT_EQ(fault::HeaderNumbers(L("QQ0BBS.LST")),
            (std::vector<int>{1, 2, 3, 4, 6, 8, 9, 11, 12, 13, 16, 17}));
  EXPECT_EQ(fault::HeaderNumbers(L("EXCLUDE.LST")),
            (std::vector<int>{5, 10, 15}));
  EXPECT_EQ(fault::HeaderNumbers(L("MSG_PRIV.LST")), (std::vector<int>{2, 3}));
  EXPECT_EQ(ReadFile(L("MSG_PRIV/3")), "14\r\n\r\n\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(L("MSG_PRIV/4")));
  // The marks: list name, message number, record number.
  std::string want;
  auto mark = [&](const std::string& list, int32_t num, int32_t rec) {
    std::string name = list + std::string(9 - list.size(), ' ');
    want += std::string(1, '\0') + "QQ0BBS   " + name;
    for (int32_t v : {num, rec}) {
      for (int b = 0; b < 4; ++b)
        want += static_cast<char>((v >> (8 * b)) & 255);
    }
  };
  mark("QQ0BBS", 3, 3);
  mark("QQ0BBS", 6, 5);
  mark("MSG_PRIV", 7, 1);
  mark("QQ0BBS", 9, 7);
  mark("QQ0BBS", 12, 9);
  mark("MSG_PRIV", 14, 2);
  mark("EXCLUDE", 15, 3);
  mark("QQ0BBS", 18, 13);
  EXPECT_EQ(ReadFile(L("RXMSG.TPK")), want);
}

TEST_F(ConverterFault, FailedWriteLeavesWholeRecords) {
  WriteCapture(MixedCapture(3000, 7, 5));
  RunResult r = Run({}, SizeLimit(52224));
  ASSERT_EQ(r.exit_code, 1) << fault::Describe(r);
  ExpectWholeRecords("after a write cut off by the file-size limit");
}

// ---- Files and directories that cannot be opened or written.

struct BlockedCase {
  const char* name;
  const char* file;     // in the list directory
  const char* message;  // followed by the path and the bell
};

// Shown in failure messages.
void PrintTo(const BlockedCase& c, std::ostream* os) {
  *os << c.name;
}

class ConverterBlocked : public ConverterFault,
                         public ::testing::WithParamInterface<BlockedCase> {
 protected:
  // Snapshot of every file's bytes in the list directory.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> m;
    for (const auto& e : std::filesystem::recursive_directory_iterator(lists_))
      if (e.is_regular_file())
        m[e.path().string()] = ReadFile(e.path().string());
    return m;
  }
  // The failure is reported; the lists and marks the terminal program had
  // are still there (a run may have appended to them before the failure
  // showed); once the file is usable again the next run files everything.
  void Check(const RunResult& r,
             const std::map<std::string, std::string>& before,
             const std::function<void()>& unblock) {
    const BlockedCase& c = GetParam();
    EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
    EXPECT_NE(r.out.find(std::string(c.message) + L(c.file) + "\a\n"),
              std::string::npos)
        << fault::Describe(r);
    for (const auto& [path, bytes] : before) {
      if (path.ends_with(".NUM")) continue;  // counters are rewritten
      EXPECT_EQ(ReadFile(path).substr(0, bytes.size()), bytes)
          << path << " lost part of its content";
    }
    unblock();
    RunResult again = Run();
    EXPECT_EQ(again.exit_code, 0) << fault::Describe(again);
    ExpectWholeRecords("after the next run");
    ExpectAllFiled(1, 100, "after the next run");
  }
};

const BlockedCase kBlocked[] = {
    {"BbsList", "QQ0BBS.LST", "*** Error reading "},
    {"Marks", "RXMSG.TPK", "*** Error accessing "},
    {"PrivateCounter", "MSG_PRIV.NUM", "*** Error accessing "},
    {"PrivateList", "MSG_PRIV.LST", "*** Error reading "},
    {"ExcludeList", "EXCLUDE.LST", "*** Error reading "},
    {"BbsCounter", "QQ0BBS.NUM", "*** Error accessing "},
    {"ExcludeCounter", "EXCLUDE.NUM", "*** Error accessing "},
};

// A directory where the file should be: the same for every user.
TEST_P(ConverterBlocked, DirectoryInPlaceOfFile) {
  const BlockedCase& c = GetParam();
  WriteCapture(fault::Capture(1, 50, kMyCall));
  ASSERT_EQ(Run().exit_code, 0);
  WriteCapture(fault::Capture(51, 50, kMyCall, "[File captured: second]"));
  const std::string kept = ReadFile(L(c.file));
  std::filesystem::remove(L(c.file));
  std::filesystem::create_directory(L(c.file));
  auto before = Snapshot();
  Check(Run(), before, [&] {
    std::filesystem::remove(L(c.file));
    WriteFile(L(c.file), kept);
  });
}

// A read-only file: permission bits for an ordinary user, the immutable
// attribute for root (who is not held back by permission bits).
TEST_P(ConverterBlocked, ReadOnlyFile) {
  const BlockedCase& c = GetParam();
  WriteCapture(fault::Capture(1, 50, kMyCall));
  ASSERT_EQ(Run().exit_code, 0);
  WriteCapture(fault::Capture(51, 50, kMyCall, "[File captured: second]"));
  if (IsRoot()) {
    if (!Immutable(L(c.file)))
      GTEST_SKIP() << "running as root and chattr +i is not available here";
  } else {
    ::chmod(L(c.file).c_str(), 0444);
  }
  auto before = Snapshot();
  Check(Run(), before, [&] {
    if (IsRoot()) MakeImmutable(L(c.file), false);
    ::chmod(L(c.file).c_str(), 0644);
  });
}

// EXCLUDE.NUM fails after the BBS counter has been written back: the
// private and excluded headers of the run are in their lists by then, so
// the advanced counter keeps nothing from being filed.
TEST_F(ConverterFault, CounterFailureLosesNoHeader) {
  WriteCapture(fault::Capture(1, 50, kMyCall));
  ASSERT_EQ(Run().exit_code, 0);
  WriteCapture(fault::Capture(51, 50, kMyCall, "[File captured: second]"));
  std::filesystem::remove(L("EXCLUDE.NUM"));
  std::filesystem::create_directory(L("EXCLUDE.NUM"));
  EXPECT_EQ(Run().exit_code, 1);
  std::filesystem::remove(L("EXCLUDE.NUM"));
  EXPECT_EQ(Run().exit_code, 0);
  ExpectAllFiled(1, 100, "after the failed run and the next one");
}

INSTANTIATE_TEST_SUITE_P(Files, ConverterBlocked, ::testing::ValuesIn(kBlocked),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// The list directory cannot take new files: the first file to be created
// there is the BBS list.
TEST_F(ConverterFault, ReadOnlyListDirectory) {
  WriteCapture(fault::Capture(1, 20, kMyCall));
  if (IsRoot()) {
    if (!Immutable(lists_))
      GTEST_SKIP() << "running as root and chattr +i is not available here";
  } else {
    ::chmod(lists_.c_str(), 0555);
  }
  RunResult r = Run();
  ::chmod(lists_.c_str(), 0755);
  EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
  EXPECT_NE(r.out.find("*** Error reading " + L("QQ0BBS.LST") + "\a\n"),
            std::string::npos)
      << fault::Describe(r);
}

// The private-mail directory is a file: the first stub cannot be written.
TEST_F(ConverterFault, PrivateDirectoryIsAFile) {
  WriteCapture(fault::Capture(1, 20, kMyCall));
  WriteFile(L("MSG_PRIV"), "not a directory");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
  EXPECT_NE(r.out.find("*** Error writing " + L("MSG_PRIV") + "/2\a\n"),
            std::string::npos)
      << fault::Describe(r);
  EXPECT_EQ(ReadFile(L("MSG_PRIV")), "not a directory");
  EXPECT_EQ(LastNumber("MSG_PRIV.NUM"), 1);
}

// The list directory on a file system without room (a small tmpfs; only
// where this test may mount one, which needs root).
TEST_F(ConverterFault, FullFileSystem) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small file system needs root";
  std::string cmd =
      "mount -t tmpfs -o size=64k tmpfs '" + lists_ + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteCapture(MixedCapture(3000, 7, 5));
  RunResult r = Run({"/D"});  // past the rough free-space check
  RunResult again;
  // Room again: the files move to a roomy directory of the same name.
  std::string kept = tmp_ / "KEPT";
  std::filesystem::create_directory(kept);
  std::system(("cp -a '" + lists_ + "/.' '" + kept + "/'").c_str());
  std::system(("umount '" + lists_ + "'").c_str());
  std::system(("cp -a '" + kept + "/.' '" + lists_ + "/'").c_str());
  EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_NE(r.out.find("*** Error writing"), std::string::npos)
      << fault::Describe(r);
  EXPECT_EQ(LastNumber("QQ0BBS.NUM"), 0);
  again = Run();
  EXPECT_EQ(again.exit_code, 0) << fault::Describe(again);
  ExpectWholeRecords("after the next run with room");
  ExpectAllFiled(1, 3000, "after the next run with room");
}

// A rescan keeps the part of the BBS list it reads again and all of
// RXMSG.TPK in the journal, beside the state file, before it rewrites them
// in place. The program folder on a small tmpfs: with less room than that
// the run stops before anything changes, with a message that says how
// much room it needs and where (/D or not); with the room it names, the
// rescan leaves what it leaves on a roomy disk.
TEST_F(ConverterFault, RescanWantsRoomForItsJournalBeforeItStarts) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string prog = tmp_ / "PROG";
  std::filesystem::create_directory(prog);
  const int64_t exe_kb = (fault::FileSize(MAILCONV_PATH) + 4095) / 4096 * 4;
  std::string cmd = "mount -t tmpfs -o size=" + std::to_string(exe_kb + 1024) +
                    "k tmpfs '" + prog + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::string path;
    ~Unmount() { std::system(("umount '" + path + "'").c_str()); }
  } unmount{prog};
  const std::string exe = fault::CopyProgram(MAILCONV_PATH, prog);
  const std::string state = prog + "/MAILCONV.BIN";
  WriteFile(prog + "/MAILCONV.CFG",
            "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\n"
            "BBSCall = \"QQ0BBS\"\r\nListFile = \"" +
                (tmp_ / "CAPTURE.TXT") + "\"\r\nListDir = \"" + lists_ +
                "\"\r\nRXSubject = (\"APRS*\")\r\n");
  auto run = [&](std::vector<std::string> args) {
    RunOptions opts;
    opts.cwd = tmp_.path();
    return fault::RunProgram(exe, args, opts);
  };
  WriteCapture(fault::Capture(1, 3000, kMyCall));
  ASSERT_EQ(run({}).exit_code, 0);
  // Every file of the list folder and the program folder but the filler.
  auto files = [&] {
    std::map<std::string, std::string> all;
    for (const std::string& d : {lists_, prog}) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(d)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name != "FILLER" && name != "MAILCONV") {
          all[e.path().string()] = ReadFile(e.path().string());
        }
      }
    }
    return all;
  };
  const std::map<std::string, std::string> before = files();
  const int64_t kept =
      fault::FileSize(L("QQ0BBS.LST")) + fault::FileSize(L("RXMSG.TPK"));
  // The room left: half of what the journal keeps.
  auto leave_room = [&](int64_t room) {
    std::filesystem::remove(prog + "/FILLER");
    const int64_t free_now =
        static_cast<int64_t>(std::filesystem::space(prog).available);
    ASSERT_GT(free_now, room);
    WriteFile(prog + "/FILLER",
              std::string(static_cast<size_t>(free_now - room), 'f'));
  };
  leave_room(kept / 2);
  const std::string folder = prog + "/";
  int64_t needed = -1;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/A", "/N"},
        std::vector<std::string>{"/A", "/N", "/D"},
        std::vector<std::string>{"/R", "/N"}}) {
    SCOPED_TRACE(args.back());
    // /R from the first header: the capture state is forgotten.
    if (args[0] == "/R") WriteFile(state, std::string(85, '\0'));
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
    // Standard output holds the banner alone; the message is on standard
    // error.
    EXPECT_EQ(r.out, "FBB-List to TPK file-format converter V1.11\n\n");
    const std::string head =
        "*** Error: Not enough diskspace for the rescan.\n"
        "           It needs ";
    ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    needed = std::stoll(r.err.substr(head.size()));
    EXPECT_GE(needed, kept);
    EXPECT_NE(r.err.find(" bytes free in " + folder + " ("), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("/D does not skip this check.\n"), std::string::npos)
        << r.err;
    if (args[0] == "/R") WriteFile(state, before.at(state));
    // Nothing changed, and no journal is left.
    EXPECT_EQ(files(), before);
  }
  // With the room the message names, the rescan goes through, and leaves
  // what it leaves with room to spare.
  leave_room((needed + 4095) / 4096 * 4096);
  RunResult tight = run({"/A", "/N"});
  EXPECT_EQ(tight.exit_code, 0) << fault::Describe(tight);
  EXPECT_NE(tight.out.find("Rescan of "), std::string::npos) << tight.out;
  const std::map<std::string, std::string> after_tight = files();
  for (const auto& [name, bytes] : before) WriteFile(name, bytes);
  std::filesystem::remove(prog + "/FILLER");
  RunResult roomy = run({"/A", "/N"});
  EXPECT_EQ(roomy.exit_code, 0) << fault::Describe(roomy);
  EXPECT_EQ(tight.out, roomy.out);
  EXPECT_EQ(after_tight, files());
  EXPECT_FALSE(std::filesystem::exists(prog + "/MAILCONV.JNL"));
}

// The free-space check compares bytes with bytes: the room left on the
// list directory's file system (a tmpfs of 1 MB) against twice the
// capture's size. Just over half of the room stops the run before it files
// anything; /D turns the check off; just under half converts.
TEST_F(ConverterFault, DiskCheckWantsTwiceTheCapturesBytes) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small file system needs root";
  std::string cmd =
      "mount -t tmpfs -o size=1m tmpfs '" + lists_ + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  const int64_t room =
      static_cast<int64_t>(std::filesystem::space(lists_).available);
  // No private mail (a stub takes a whole page of the tmpfs).
  auto capture_of = [](int64_t bytes) {
    const int64_t line = static_cast<int64_t>(
        fault::ListLine(1000, "ALL", "QQ1AB", "Message number 1000").size() +
        2);
    std::string c =
        fault::Capture(1000, static_cast<int>(bytes / line), "QQ0XX");
    c.resize(static_cast<size_t>(bytes), '\n');
    return c;
  };
  WriteCapture(capture_of(room / 2 + 20000));
  RunResult big = Run();
  RunResult forced = Run({"/D"});
  // A fresh file system of the same size, and no memory of the capture.
  std::system(("umount '" + lists_ + "'; mount -t tmpfs -o size=1m tmpfs '" +
               lists_ + "'")
                  .c_str());
  std::filesystem::remove(State());
  WriteCapture(capture_of(room / 2 - 60000));
  RunResult small = Run();
  std::system(("umount '" + lists_ + "'").c_str());

  EXPECT_EQ(big.exit_code, 1) << fault::Describe(big);
  EXPECT_NE(big.out.find("*** Error: Not enough diskspace (I think).\n"
                         "           Use /D to suppress this error.\n"),
            std::string::npos)
      << fault::Describe(big);
  EXPECT_EQ(big.out.find("Lines read:"), std::string::npos) << big.out;
  EXPECT_EQ(forced.exit_code, 0) << fault::Describe(forced);
  EXPECT_EQ(small.exit_code, 0) << fault::Describe(small);
  EXPECT_EQ(small.out.find("diskspace"), std::string::npos) << small.out;
  EXPECT_NE(small.out.find("New mails: 6"), std::string::npos) << small.out;
}

// A capture file that opens but cannot be read: the process's own memory
// file, whose first read fails with EIO. The loop ends, the failure is
// reported after it, the counters and the state stay as they were.
TEST_F(ConverterFault, CaptureReadFails) {
  if (!std::filesystem::exists("/proc/self/mem"))
    GTEST_SKIP() << "no /proc/self/mem here";
  WriteCapture(fault::Capture(1, 20, kMyCall));
  ASSERT_EQ(Run().exit_code, 0);
  const std::string state = ReadFile(State());
  const std::string counter = ReadFile(L("QQ0BBS.NUM"));
  RunResult r = Run({"/L/proc/self/mem"});
  EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
  EXPECT_NE(r.out.find("*** Error reading /proc/self/mem\n    or writing " +
                       L("QQ0BBS.LST") + "\a\n"),
            std::string::npos)
      << fault::Describe(r);
  EXPECT_EQ(ReadFile(L("QQ0BBS.NUM")), counter);
  EXPECT_EQ(ReadFile(State()), state);
  ExpectWholeRecords("after the failed read");
}

// ---- Fatal platform errors: the I/O error's number as exit code and one
// line on standard error, no message of the converter's own.

TEST_F(ConverterFault, StandardOutputFull) {
  WriteCapture(fault::Capture(1, 20, kMyCall));
  RunOptions opts;
  opts.stdout_file = "/dev/full";
  RunResult r = Run({}, opts);
  EXPECT_EQ(r.exit_code, ENOSPC) << fault::Describe(r);
  EXPECT_NE(r.err.find("standard output"), std::string::npos)
      << fault::Describe(r);
  EXPECT_EQ(r.term_signal, 0);
}

TEST_F(ConverterFault, PrivateDirectoryCannotBeMade) {
  WriteCapture(fault::Capture(1, 20, kMyCall));
  ASSERT_EQ(Run().exit_code, 0);
  std::filesystem::remove_all(L("MSG_PRIV"));
  int expected;
  if (IsRoot()) {
    if (!Immutable(lists_))
      GTEST_SKIP() << "running as root and chattr +i is not available here";
    expected = EPERM;
  } else {
    ::chmod(lists_.c_str(), 0555);
    expected = EACCES;
  }
  RunResult r = Run();
  ::chmod(lists_.c_str(), 0755);
  EXPECT_EQ(r.exit_code, expected) << fault::Describe(r);
  EXPECT_NE(r.err.find(L("MSG_PRIV")), std::string::npos) << fault::Describe(r);
  EXPECT_EQ(r.out.find("*** Error"), std::string::npos) << fault::Describe(r);
}

// ---- The capture state file.

struct StateCase {
  const char* name;
  void (*damage)(const std::string& state_path);
};

TEST_F(ConverterFault, DamagedStateFileEndsTheRunBeforeAnyFile) {
  const StateCase cases[] = {
      {"short",
       [](const std::string& p) { WriteFile(p, std::string(40, '\0')); }},
      {"empty", [](const std::string& p) { WriteFile(p, ""); }},
      {"directory",
       [](const std::string& p) { std::filesystem::create_directory(p); }},
  };
  WriteCapture(fault::Capture(1, 20, kMyCall));
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(State());
    std::filesystem::remove_all(lists_);
    std::filesystem::create_directory(lists_);
    c.damage(State());
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
    EXPECT_NE(r.out.find("*** Error reading " + State() + "\a\n"),
              std::string::npos)
        << fault::Describe(r);
    EXPECT_TRUE(std::filesystem::is_empty(lists_)) << "files made anyway";
  }
}

// A state file longer than one record: record 0 is what counts.
TEST_F(ConverterFault, OversizedStateFileUsesItsFirstRecord) {
  const std::string stamp = "[File captured: 26-04-2026 12:00]";
  std::string record(85, '\0');
  record[4] = static_cast<char>(stamp.size());
  record.replace(5, stamp.size(), stamp);
  WriteFile(State(), record + std::string(100, 'x'));
  WriteCapture(fault::Capture(1, 20, kMyCall, stamp));
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
  EXPECT_NE(r.out.find("File has already been processed."), std::string::npos)
      << fault::Describe(r);
}

// The state file cannot be created: the program's directory takes no new
// file.
TEST_F(ConverterFault, StateFileCannotBeCreated) {
  WriteCapture(fault::Capture(1, 20, kMyCall));
  if (IsRoot()) {
    if (!Immutable(tmp_.path()))
      GTEST_SKIP() << "running as root and chattr +i is not available here";
  } else {
    ::chmod(tmp_.path().c_str(), 0555);
  }
  RunResult r = Run();
  if (IsRoot()) {
    MakeImmutable(tmp_.path(), false);
    immutable_.clear();
  }
  ::chmod(tmp_.path().c_str(), 0755);
  EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
  EXPECT_NE(r.out.find("*** Error reading " + State() + "\a\n"),
            std::string::npos)
      << fault::Describe(r);
}

// The state file taken away while the conversion runs (the run is held
// before its second read of the capture, half of which is there, so the
// moment is exact): the lists and counters are complete, the run ends
// with "*** Error writing" and exit code 1, and the next run starts a new
// state file and files nothing twice.
TEST_F(ConverterFault, StateFileGoneDuringTheRun) {
  struct Case {
    const char* name;
    void (*take_away)(const std::string& state_path);
  } cases[] = {
      {"deleted", [](const std::string& p) { std::filesystem::remove(p); }},
      {"replaced by a directory",
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       }},
  };
  const std::string capture = fault::Capture(1, 400, kMyCall);
  // Each read of the capture takes a whole buffer: the first half must
  // not fill one, or the hold comes after the whole capture.
  ASSERT_LT(capture.size() / 2, 32767u);
  // The test build, copied over the program under the same name.
  exe_ = fault::CopyProgram(MAILCONV_PACED_PATH, tmp_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(State());
    std::filesystem::remove_all(lists_);
    std::filesystem::create_directory(lists_);
    const size_t half = capture.size() / 2;
    WriteCapture(capture.substr(0, half));
    const std::string state = State();
    RunResult r;
    {
      paced::Hold hold(tmp_ / "pace", "CAPTURE.TXT", 2);
      RunOptions opts;
      opts.after_start = [&](pid_t) {
        // Held once it has read the state file and the first half.
        EXPECT_TRUE(hold.AwaitHeld());
        c.take_away(state);
        std::ofstream(tmp_ / "CAPTURE.TXT", std::ios::binary | std::ios::app)
            << capture.substr(half);
        hold.Release();
      };
      r = Run({}, opts);
    }
    EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
    EXPECT_NE(r.out.find("*** Error writing " + state + "\a\n"),
              std::string::npos)
        << fault::Describe(r);
    EXPECT_EQ(LastNumber("QQ0BBS.NUM"), 400);
    ExpectAllFiled(1, 400, "after the run");

    std::filesystem::remove_all(state);
    WriteCapture(capture);
    // The failed run is undone first, so the next one files every
    // message again, and each of them once.
    RunResult again = Run();
    EXPECT_EQ(again.exit_code, 0) << fault::Describe(again);
    EXPECT_NE(again.out.find("An interrupted run was rolled back.\n"),
              std::string::npos)
        << fault::Describe(again);
    EXPECT_NE(again.out.find("New mails: 400 "), std::string::npos)
        << fault::Describe(again);
    EXPECT_EQ(ReadFile(state).size(), 85u);
    ExpectAllFiled(1, 400, "after the next run");
    EXPECT_EQ(fault::HeaderNumbers(L("QQ0BBS.LST")).size() +
                  fault::HeaderNumbers(L("EXCLUDE.LST")).size() +
                  fault::HeaderNumbers(L("MSG_PRIV.LST")).size(),
              400u);
  }
}

// ---- Damaged records in the terminal program's files.

TEST_F(ConverterFault, TruncatedCounterRecords) {
  for (const char* file : {"QQ0BBS.NUM", "MSG_PRIV.NUM", "EXCLUDE.NUM"}) {
    SCOPED_TRACE(file);
    std::filesystem::remove_all(lists_);
    std::filesystem::create_directory(lists_);
    std::filesystem::remove(State());
    WriteCapture(fault::Capture(1, 30, kMyCall));
    ASSERT_EQ(Run().exit_code, 0);
    WriteFile(L(file), ReadFile(L(file)).substr(0, 5));
    WriteCapture(fault::Capture(31, 30, kMyCall, "[File captured: second]"));
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
    EXPECT_NE(r.out.find("*** Error accessing " + L(file) + "\a\n"),
              std::string::npos)
        << fault::Describe(r);
  }
}

TEST_F(ConverterFault, OversizedCounterUsesItsFirstRecord) {
  std::string record(12, '\0');
  record[0] = 100;  // LastNumber 100
  WriteFile(L("QQ0BBS.NUM"), record + std::string(12, '\x7f'));
  WriteCapture(fault::Capture(1, 200, kMyCall));
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
  std::set<int> filed = FiledNumbers();
  EXPECT_EQ(*filed.begin(), 101);
  EXPECT_EQ(LastNumber("QQ0BBS.NUM"), 200);
}

// A list or mark file ending in a piece of a record (left by an earlier
// failure): the whole records before it stay as they were and what the run
// appends starts on a record boundary.
TEST_F(ConverterFault, PartialRecordAtTheEndOfAList) {
  for (const char* file : {"QQ0BBS.LST", "RXMSG.TPK", "MSG_PRIV.LST"}) {
    SCOPED_TRACE(file);
    std::filesystem::remove_all(lists_);
    std::filesystem::create_directory(lists_);
    std::filesystem::remove(State());
    WriteCapture(fault::Capture(1, 60, kMyCall));
    ASSERT_EQ(Run().exit_code, 0);
    std::string whole = ReadFile(L(file));
    WriteFile(L(file), whole + "PIECE");
    WriteCapture(fault::Capture(61, 60, kMyCall, "[File captured: second]"));
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(ReadFile(L(file)).substr(0, whole.size()), whole);
    ExpectWholeRecords("after appending to a file with a piece of a record");
    ExpectAllFiled(1, 120, "");
  }
}

// ---- Runs killed with SIGKILL at seeded moments: before an operation
// that may change a file, picked from those of a whole run. The runs are
// of the test build (its kill point, and no flushes to the disk, which no
// kill can test and which would make each large run take seconds).

class ConverterKilled : public ConverterFault {
 protected:
  void SetUp() override {
    ConverterFault::SetUp();
    exe_ = fault::CopyProgram(MAILCONV_PACED_PATH, tmp_.path());
    seed_ = testing_support::TestSeed("kill points");
    rng_.seed(seed_);
    RecordProperty("seed", std::to_string(seed_));
  }
  RunResult Run(std::vector<std::string> args = {}, RunOptions opts = {}) {
    opts.env.push_back("MAILCONV_NOSYNC=1");
    return ConverterFault::Run(std::move(args), std::move(opts));
  }
  // The operations that may change a file in one whole run.
  long ChangesOf(const std::vector<std::string>& args) {
    RunOptions opts;
    opts.env = {"MAILCONV_TEST_COUNT_CHANGES=" + (counts_ / "changes")};
    RunResult r = Run(args, opts);
    EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
    const long changes =
        std::atol(testing_support::ReadFile(counts_ / "changes").c_str());
    EXPECT_GT(changes, 100);
    return changes;
  }
  void Reset() {
    std::filesystem::remove_all(lists_);
    std::filesystem::create_directory(lists_);
    std::filesystem::remove(State());
  }
  RunResult KilledAt(const std::vector<std::string>& args, long change) {
    RunOptions opts;
    opts.env = {"MAILCONV_TEST_KILL_AT=" + std::to_string(change)};
    return Run(args, opts);
  }
  std::string Moment(long change, long whole) const {
    return "killed before change " + std::to_string(change) + " of " +
           std::to_string(whole) + " (seed " + std::to_string(seed_) + ")";
  }

  unsigned seed_ = 0;
  std::mt19937 rng_;
  TempDir counts_;
};

TEST_F(ConverterKilled, DuringALargeConversion) {
  const int count = 40000;
  WriteCapture(fault::Capture(1, count, kMyCall));
  const long whole = ChangesOf({});
  std::uniform_int_distribution<long> moment(1, whole);
  for (int trial = 0; trial < 6; ++trial) {
    Reset();
    const long at = moment(rng_);
    SCOPED_TRACE(Moment(at, whole));
    RunResult killed = KilledAt({}, at);
    EXPECT_TRUE(killed.term_signal == SIGKILL || killed.exit_code == 0)
        << fault::Describe(killed);
    RunResult next = Run();
    EXPECT_EQ(next.exit_code, 0) << fault::Describe(next);
    ExpectWholeRecords("after the next run");
    ExpectAllFiled(1, count, "after the next run");
    EXPECT_EQ(LastNumber("QQ0BBS.NUM"), count);
  }
}

// A BBS list filed without rules, then rescanned with rules that move
// every fifth header to the exclude list and mark most of the others.
class ConverterRescanFault : public ConverterKilled {
 protected:
  static constexpr int kCount = 40000;
  void SetUp() override {
    ConverterKilled::SetUp();
    WriteFile(tmp_ / "MAILCONV.CFG",
              "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\n"
              "BBSCall = \"QQ0BBS\"\r\nListFile = \"CAPTURE.TXT\"\r\n"
              "ListDir = \"LISTS\"\r\n");
    WriteCapture(fault::Capture(1, kCount, "NOBODY"));
    ASSERT_EQ(Run().exit_code, 0);
    before_ = tmp_ / "BEFORE";
    std::filesystem::copy(lists_, before_,
                          std::filesystem::copy_options::recursive);
    state_before_ = ReadFile(State());
    WriteConfig("Receive = (\">ALL\")\r\n");
  }
  void Restore() {
    std::filesystem::remove_all(lists_);
    std::filesystem::copy(before_, lists_,
                          std::filesystem::copy_options::recursive);
    WriteFile(State(), state_before_);
  }
  void ExpectNoExcludedListed() {
    int listed = 0;
    for (int n : fault::HeaderNumbers(L("QQ0BBS.LST"))) listed += n % 5 == 0;
    EXPECT_EQ(listed, 0) << "excluded headers still in the BBS list";
  }

  std::string before_;
  std::string state_before_;
};

TEST_F(ConverterRescanFault, KilledThenRescannedAgain) {
  const long whole = ChangesOf({"/A", "/N"});
  std::uniform_int_distribution<long> moment(1, whole);
  for (int trial = 0; trial < 6; ++trial) {
    Restore();
    const long at = moment(rng_);
    SCOPED_TRACE(Moment(at, whole));
    RunResult killed = KilledAt({"/A", "/N"}, at);
    EXPECT_TRUE(killed.term_signal == SIGKILL || killed.exit_code == 0)
        << fault::Describe(killed);
    RunResult next = Run({"/A", "/N"});
    EXPECT_EQ(next.exit_code, 0) << fault::Describe(next);
    ExpectWholeRecords("after the next rescan");
    ExpectNoExcludedListed();
  }
}

// A rescan killed early loses no header: what it moved out of the BBS list
// is in its new list before the compacted list overwrites its old place.
// Kill moments are taken from the first tenth of the run, where a header
// moved but not yet written would show.
TEST_F(ConverterRescanFault, KilledRescanLosesNoHeader) {
  const long whole = ChangesOf({"/A", "/N"});
  for (int trial = 1; trial <= 6; ++trial) {
    Restore();
    const long at = std::max(1L, whole * trial / 60);
    SCOPED_TRACE(Moment(at, whole));
    KilledAt({"/A", "/N"}, at);
    ExpectAllFiled(1, kCount, "after the killed rescan");
  }
}

// A write that fails in the middle of the rescan ends the run with its
// message; the headers moved so far are not lost.
TEST_F(ConverterRescanFault, FailedRescanLosesNoHeader) {
  RunResult r = Run({"/A", "/N"}, SizeLimit(500000));
  EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
  EXPECT_NE(r.out.find("*** Error"), std::string::npos) << fault::Describe(r);
  ExpectAllFiled(1, kCount, "after the failed rescan");
}

TEST_F(ConverterRescanFault, FailedRescanIsReportedAndRecovers) {
  RunResult r = Run({"/A", "/N"}, SizeLimit(500000));
  EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_NE(r.out.find("*** Error writing"), std::string::npos)
      << fault::Describe(r);
  RunResult next = Run({"/A", "/N"});
  EXPECT_EQ(next.exit_code, 0) << fault::Describe(next);
  ExpectWholeRecords("after the next rescan");
  ExpectNoExcludedListed();
}

}  // namespace
