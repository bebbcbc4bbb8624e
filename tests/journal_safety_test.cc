// The journal never does harm: a run that fails before it changed
// anything leaves no journal; a roll-back puts back only what the
// interrupted run wrote (names gone since are passed over, marks the
// terminal program added since are kept) and stops, changing nothing,
// where a later write depends on what it would remove; a damaged journal
// stops the run with one line until TPKDUMP /J takes it away; a program
// folder that takes no new file still converts.
//
// Runs of the test build of MAILCONV (and of TPKDUMP) in fresh folders;
// kill points come from the test build's switch (MAILCONV_TEST_KILL_AT).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "converter/journal_check.h"
#include "tests/fault_support.h"
#include "tests/run_support.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using fault::RunOptions;
using fault::RunResult;
using run_support::Difference;
using run_support::Restore;
using run_support::Snapshot;
using run_support::TakeSnapshot;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kMyCall[] = "QQ0ST";
constexpr char kRolledBack[] = "An interrupted run was rolled back.\n";

std::string Config(const std::string& list_dir = "LISTS",
                   const std::string& capture = "CAPTURE.TXT") {
  return "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\nBBSCall = "
         "\"QQ0BBS\"\r\nListFile = \"" +
         capture + "\"\r\nListDir = \"" + list_dir +
         "\"\r\nRXSubject = (\"APRS*\")\r\nExclude = (\"<QQ9ZZ\")\r\n";
}

// A mark of RXMSG.TPK as the terminal program appends it.
std::string Mark(const std::string& list, int32_t number, int32_t record) {
  auto field = [](std::string s) {
    s.resize(9, ' ');
    return s;
  };
  auto int32 = [](int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
      s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    }
    return s;
  };
  return std::string(1, '\0') + field("QQ0BBS") + field(list) + int32(number) +
         int32(record);
}

void Append(const fs::path& path, const std::string& bytes) {
  WriteFile(path, ReadFile(path) + bytes);
}

class JournalSafety : public ::testing::Test {
 public:
  std::string L(const std::string& name) const {
    return tmp_.path() + "/LISTS/" + name;
  }

 protected:
  void SetUp() override {
    exe_ = fault::CopyProgram(MAILCONV_TEST_PATH, tmp_.path());
    tpkdump_ = fault::CopyProgram(TPKDUMP_PATH, tmp_.path());
    WriteFile(tmp_ / "MAILCONV.CFG", Config());
  }
  void TearDown() override {
    if (immutable_) {
      std::system(("chattr -i '" + tmp_.path() + "' 2>/dev/null").c_str());
    }
  }

  RunResult Run(const std::vector<std::string>& args = {},
                std::vector<std::string> env = {}, int64_t limit = -1) {
    RunOptions opts;
    opts.cwd = tmp_.path();
    env.push_back("MAILCONV_NOSYNC=1");
    opts.env = std::move(env);
    opts.file_size_limit = limit;
    return fault::RunProgram(exe_, args, opts);
  }
  RunResult KilledAt(long n, const std::vector<std::string>& args = {}) {
    return Run(args, {"MAILCONV_TEST_KILL_AT=" + std::to_string(n)});
  }
  RunResult Tpkdump(const std::vector<std::string>& args) {
    RunOptions opts;
    opts.cwd = tmp_.path();
    return fault::RunProgram(tpkdump_, args, opts);
  }

  // Files messages 1 to 40, then writes the capture of the run under test
  // (41 to 90); returns the state the run starts from.
  Snapshot Seed() {
    Restore(tmp_.path(), {});
    WriteFile(tmp_ / "CAPTURE.TXT",
              fault::Capture(1, 40, kMyCall, "[File captured: seed]"));
    RunResult seed = Run();
    EXPECT_EQ(seed.exit_code, 0) << fault::Describe(seed);
    WriteFile(tmp_ / "CAPTURE.TXT",
              fault::Capture(41, 50, kMyCall, "[File captured: next]"));
    return TakeSnapshot(tmp_.path());
  }

  bool JournalThere() const {
    std::error_code ec;
    return fs::exists(tmp_ / "MAILCONV.JNL", ec) ||
           fs::exists(L("MAILCONV.JNL"), ec);
  }

  // The run after an interrupted one ends as an uninterrupted run from
  // `want`'s start would: exit 0, nothing on standard error, the files.
  void ExpectFiles(const RunResult& r, const Snapshot& want,
                   const std::string& when) {
    EXPECT_EQ(r.exit_code, 0) << when << "\n" << fault::Describe(r);
    EXPECT_EQ(r.err, "") << when;
    EXPECT_EQ(Difference(want, TakeSnapshot(tmp_.path())), "") << when;
    EXPECT_FALSE(JournalThere()) << when;
  }

  TempDir tmp_;
  std::string exe_, tpkdump_;
  bool immutable_ = false;
};

// ---- A failed run leaves nothing behind.

struct Mistake {
  const char* name;
  std::function<void(JournalSafety&, const fs::path&)> make;
  std::function<void(JournalSafety&, const fs::path&)> mend;
};

class FailedRun : public JournalSafety,
                  public ::testing::WithParamInterface<Mistake> {};

// The first day's mistakes: once mended, the next run files as if the
// failed run had never been.
TEST_P(FailedRun, LeavesNoJournalAndTheMendedRunFilesEverything) {
  const Snapshot start = Seed();
  ASSERT_EQ(Run().exit_code, 0);
  const Snapshot want = TakeSnapshot(tmp_.path());
  Restore(tmp_.path(), start);

  GetParam().make(*this, tmp_.path());
  RunResult failed = Run();
  EXPECT_EQ(failed.exit_code, 1) << fault::Describe(failed);
  EXPECT_NE(failed.out.find("*** Error"), std::string::npos)
      << fault::Describe(failed);
  EXPECT_FALSE(JournalThere());
  GetParam().mend(*this, tmp_.path());
  RunResult again = Run();
  EXPECT_EQ(again.out.find(kRolledBack), std::string::npos);
  ExpectFiles(again, want, GetParam().name);
}

const Mistake kMistakes[] = {
    {"ListDirTypo",
     [](JournalSafety&, const fs::path& d) {
       WriteFile(d / "MAILCONV.CFG", Config("LSITS"));
     },
     [](JournalSafety&, const fs::path& d) {
       WriteFile(d / "MAILCONV.CFG", Config());
     }},
    {"CaptureNotThereYet",
     [](JournalSafety&, const fs::path& d) {
       fs::rename(d / "CAPTURE.TXT", d / "CAPTURE.LATER");
     },
     [](JournalSafety&, const fs::path& d) {
       fs::rename(d / "CAPTURE.LATER", d / "CAPTURE.TXT");
     }},
    {"StartedFromAnotherFolder",
     [](JournalSafety&, const fs::path& d) {
       WriteFile(d / "MAILCONV.CFG", Config((d / "ELSEWHERE").string()));
     },
     [](JournalSafety&, const fs::path& d) {
       WriteFile(d / "MAILCONV.CFG", Config());
     }},
};

INSTANTIATE_TEST_SUITE_P(Mistakes, FailedRun, ::testing::ValuesIn(kMistakes),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// A failed run on a set-up the terminal program has not marked anything
// in yet: the terminal's RXMSG.TPK made afterwards stays.
TEST_F(JournalSafety, FailedFirstRunKeepsTheTerminalsMarks) {
  Restore(tmp_.path(), {});
  RunResult failed = Run();  // no capture yet
  ASSERT_EQ(failed.exit_code, 1) << fault::Describe(failed);
  const std::string marks = Mark("QQ0BBS", 7, 1) + Mark("QQ0BBS", 9, 2);
  Append(L("RXMSG.TPK"), marks);
  WriteFile(tmp_ / "CAPTURE.TXT",
            fault::Capture(1, 40, kMyCall, "[File captured: seed]"));
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
  EXPECT_EQ(ReadFile(L("RXMSG.TPK")).substr(0, marks.size()), marks);
}

// ---- Foreign writes after a killed or failed run.

// Killed at moments all through the run; then the terminal program marks
// two old messages; the next run keeps those marks and leaves what an
// uninterrupted run from the marked lists leaves.
TEST_F(JournalSafety, MarksAddedAfterAKilledRunAreKept) {
  const Snapshot start = Seed();
  const std::string marks = Mark("QQ0BBS", 3, 3) + Mark("QQ0BBS", 4, 4);
  Append(L("RXMSG.TPK"), marks);
  ASSERT_EQ(Run().exit_code, 0);
  const Snapshot want = TakeSnapshot(tmp_.path());
  int killed = 0;
  for (long n = 1;; n += 3) {
    ASSERT_LT(n, 5000);
    Restore(tmp_.path(), start);
    RunResult k = KilledAt(n);
    if (k.term_signal != SIGKILL) break;
    ++killed;
    Append(L("RXMSG.TPK"), marks);
    ExpectFiles(Run(), want, "killed before operation " + std::to_string(n));
    if (HasFailure()) return;
  }
  EXPECT_GT(killed, 10);
}

// The same after a run that failed on a full disk.
TEST_F(JournalSafety, MarksAddedAfterAFailedRunAreKept) {
  const Snapshot start = Seed();
  const std::string marks = Mark("QQ0BBS", 3, 3);
  Append(L("RXMSG.TPK"), marks);
  ASSERT_EQ(Run().exit_code, 0);
  const Snapshot want = TakeSnapshot(tmp_.path());
  Restore(tmp_.path(), start);
  RunResult failed = Run({}, {}, fault::FileSize(L("QQ0BBS.LST")) + 800);
  ASSERT_EQ(failed.exit_code, 1) << fault::Describe(failed);
  ASSERT_TRUE(JournalThere());
  Append(L("RXMSG.TPK"), marks);
  ExpectFiles(Run(), want, "after the failed run");
}

// A mark the terminal made for a header of the killed run, or a stub it
// filled with the fetched message: undoing the run would lose it, so the
// next run stops, changing nothing, and says how to go on.
TEST_F(JournalSafety, LaterWriteThatDependsOnTheRunStopsTheNextRun) {
  const Snapshot start = Seed();
  const int64_t old_records = fault::FileSize(L("QQ0BBS.LST")) / 80;
  struct Case {
    const char* name;
    std::function<bool(JournalSafety&)> applies;
    std::function<void(JournalSafety&)> write;
  };
  const Case cases[] = {
      {"MarkForAHeaderOfTheRun",
       [&](JournalSafety& t) {
         return fault::FileSize(t.L("QQ0BBS.LST")) / 80 > old_records;
       },
       [&](JournalSafety& t) {
         Append(t.L("RXMSG.TPK"),
                Mark("QQ0BBS", 41, static_cast<int32_t>(old_records + 1)));
       }},
      {"StubFilledWithTheMessage",
       // The seed's stubs are 2 to 6; the run's begin at 7.
       [](JournalSafety& t) { return fs::exists(t.L("MSG_PRIV/8")); },
       [](JournalSafety& t) {
         WriteFile(t.L("MSG_PRIV/8"), "49\r\nFrom: QQ1AB\r\nHello there\r\n");
       }},
  };
  for (const Case& c : cases) {
    bool seen = false;
    for (long n = 1; n < 5000; n += 2) {
      Restore(tmp_.path(), start);
      if (KilledAt(n).term_signal != SIGKILL) break;
      if (!c.applies(*this)) continue;
      seen = true;
      c.write(*this);
      const Snapshot before = TakeSnapshot(tmp_.path());
      RunResult r = Run();
      EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << fault::Describe(r);
      EXPECT_EQ(r.out, "FBB-List to TPK file-format converter V1.11\n\n");
      EXPECT_NE(r.err.find("TPKDUMP /J"), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(Difference(before, TakeSnapshot(tmp_.path())), "") << c.name;
      EXPECT_TRUE(JournalThere());
      // The way on: TPKDUMP /J takes the journal away, then runs go on.
      RunResult drop = Tpkdump({"/J"});
      EXPECT_EQ(drop.exit_code, 0) << fault::Describe(drop);
      EXPECT_NE(drop.out.find("twice"), std::string::npos) << drop.out;
      EXPECT_FALSE(JournalThere());
      EXPECT_EQ(Difference(before, TakeSnapshot(tmp_.path())), "");
      EXPECT_EQ(Run().exit_code, 0);
      break;
    }
    EXPECT_TRUE(seen) << c.name << ": no kill point reached it";
  }
}

// ---- TPKDUMP /E after an interrupted run: one line says so, and the lists
// are explained as the next run leaves them, after its roll-back.

// The output without the lines that name the interrupted run; how many
// there were.
std::string WithoutInterruptedLines(const std::string& out, int* lines) {
  constexpr char kLine[] = "*** A MAILCONV run was interrupted";
  std::string rest;
  *lines = 0;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    const std::string line = out.substr(at, end - at);
    if (line.rfind(kLine, 0) == 0) {
      ++*lines;
    } else {
      rest += line;
    }
    at = end;
  }
  return rest;
}

TEST_F(JournalSafety, ExplainAfterAKilledRunShowsTheListsAfterItsRollBack) {
  const Snapshot start = Seed();
  // What the next run leaves is the lists before the killed run: /E and
  // the dry run on them, as they stand before it.
  const std::vector<std::vector<std::string>> looks = {{"/E"},
                                                       {"/E", "CAPTURE.TXT"}};
  std::vector<RunResult> want;
  for (const auto& args : looks) want.push_back(Tpkdump(args));
  ASSERT_EQ(want[0].exit_code, 0) << fault::Describe(want[0]);
  ASSERT_NE(want[0].out.find("40 headers"), std::string::npos) << want[0].out;
  int seen = 0;
  bool finishing_seen = false;
  for (long n = 1; n < 5000; n += 3) {
    Restore(tmp_.path(), start);
    if (KilledAt(n).term_signal != SIGKILL) break;
    if (!JournalThere() || TakeSnapshot(tmp_.path()) == start) continue;
    ++seen;
    finishing_seen |= ReadFile(L("QQ0BBS.NUM")) != start.at("LISTS/QQ0BBS.NUM");
    const Snapshot killed = TakeSnapshot(tmp_.path());
    for (size_t i = 0; i < looks.size(); ++i) {
      const std::string when = looks[i].back() +
                               " after a kill before operation " +
                               std::to_string(n);
      const RunResult r = Tpkdump(looks[i]);
      int lines = 0;
      EXPECT_EQ(WithoutInterruptedLines(r.out, &lines), want[i].out) << when;
      EXPECT_EQ(lines, 1) << when << "\n" << r.out;
      EXPECT_EQ(r.exit_code, want[i].exit_code) << when;
      EXPECT_EQ(Difference(killed, TakeSnapshot(tmp_.path())), "") << when;
    }
    // The tab-separated form keeps its fields: the line goes to standard
    // error there.
    const RunResult tabs = Tpkdump({"/F"});
    int lines = 0;
    EXPECT_EQ(WithoutInterruptedLines(tabs.err, &lines), "");
    EXPECT_EQ(lines, 1) << tabs.err;
    EXPECT_EQ(tabs.out, Tpkdump({"/F"}).out);
    if (HasFailure()) return;
  }
  EXPECT_GT(seen, 5);
  EXPECT_TRUE(finishing_seen) << "no kill after the counters were written";
}

// A journal the next run stops on: one line says so, and the lists are
// explained as they stand, with /E's exit codes.
TEST_F(JournalSafety, ExplainSaysWhenTheNextRunStopsOnTheJournal) {
  const Snapshot start = Seed();
  bool seen = false;
  for (long n = 1; n < 5000; n += 3) {
    Restore(tmp_.path(), start);
    if (KilledAt(n).term_signal != SIGKILL) break;
    if (fault::FileSize(L("QQ0BBS.LST")) <=
            static_cast<int64_t>(start.at("LISTS/QQ0BBS.LST").size()) ||
        !fs::exists(tmp_ / "MAILCONV.JNL")) {
      continue;
    }
    seen = true;
    // Damaged: a byte of its start changed.
    std::string jnl = ReadFile(tmp_ / "MAILCONV.JNL");
    jnl[9] = static_cast<char>(jnl[9] ^ 0x5A);
    WriteFile(tmp_ / "MAILCONV.JNL", jnl);
    const Snapshot killed = TakeSnapshot(tmp_.path());
    const RunResult r = Tpkdump({"/E"});
    EXPECT_EQ(Difference(killed, TakeSnapshot(tmp_.path())), "");
    fs::rename(tmp_ / "MAILCONV.JNL", tmp_ / "AWAY.JNL");
    const RunResult as_they_stand = Tpkdump({"/E"});
    fs::rename(tmp_ / "AWAY.JNL", tmp_ / "MAILCONV.JNL");
    int lines = 0;
    EXPECT_EQ(WithoutInterruptedLines(r.out, &lines), as_they_stand.out);
    EXPECT_EQ(lines, 1) << r.out;
    EXPECT_NE(r.out.find("damaged"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TPKDUMP /J"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, as_they_stand.exit_code);
    // The next run does stop on it.
    EXPECT_EQ(Run().exit_code, 1);
    break;
  }
  EXPECT_TRUE(seen) << "no kill point left headers of the run";
}

// ---- Names gone since the killed run.

TEST_F(JournalSafety, ListFolderReplacedAfterAKilledRun) {
  const Snapshot start = Seed();
  for (long n : {40L, 80L, 120L}) {
    Restore(tmp_.path(), start);
    if (KilledAt(n).term_signal != SIGKILL) break;
    ASSERT_TRUE(JournalThere());
    fs::remove_all(tmp_ / "LISTS");
    fs::create_directory(tmp_ / "LISTS");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << n << "\n" << fault::Describe(r);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(JournalThere());
    // The fresh folder gets the capture's messages from the counter on.
    std::vector<int> numbers = fault::HeaderNumbers(L("QQ0BBS.LST"));
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), 89);
  }
  // A folder gone for good, or a link that loops: nothing to undo there;
  // the run says that it cannot reach its list (exit code 1), leaving no
  // journal.
  Restore(tmp_.path(), start);
  ASSERT_EQ(KilledAt(60).term_signal, SIGKILL);
  fs::remove_all(tmp_ / "LISTS");
  fs::create_symlink(tmp_ / "LISTS", tmp_ / "LISTS");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
  EXPECT_FALSE(JournalThere());
  fs::remove(tmp_ / "LISTS");
}

// A killed rescan, after which the terminal program removed RXMSG.TPK
// (every marked message fetched).
TEST_F(JournalSafety, MarksFileRemovedAfterAKilledRescan) {
  const Snapshot start = Seed();
  int tried = 0;
  for (long n = 5; n < 5000; n += 7) {
    Restore(tmp_.path(), start);
    if (KilledAt(n, {"/A", "/N"}).term_signal != SIGKILL) break;
    fs::remove(L("RXMSG.TPK"));
    ++tried;
    RunResult r = Run({"/A", "/N"});
    EXPECT_EQ(r.exit_code, 0) << n << "\n" << fault::Describe(r);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(JournalThere());
    if (HasFailure()) return;
  }
  EXPECT_GT(tried, 3);
}

// A rescan that marks headers afresh writes its marks one at a time. Its
// list ends in a header filed without a mark and a marked copy of it, so
// that right after appending a mark the rescan writes over it again
// (giving the copy's record). Killed at every moment, with a mark the
// terminal program appends after the kill, the next rescan keeps that mark
// and leaves what an uninterrupted rescan leaves.
TEST_F(JournalSafety, MarksAddedAfterAKilledRescanThatMarksAreKept) {
  Seed();
  std::string list = ReadFile(L("QQ0BBS.LST"));
  ASSERT_EQ(list.size() % 80, 0u);
  std::string plain;
  for (size_t at = 0; at < list.size() && plain.empty(); at += 80) {
    if (list[at] == '\0') plain = list.substr(at, 80);
  }
  ASSERT_FALSE(plain.empty());
  plain.replace(1, 7, "99     ");  // a number no other header has
  std::string marked = plain;
  marked[0] = '\4';
  WriteFile(L("QQ0BBS.LST"), list + plain + marked);
  // Every header of the list to be marked.
  WriteFile(tmp_ / "MAILCONV.CFG",
            Config() + "Receive = (\">ALL\", \"<QQ*\")\r\n");
  const Snapshot start = TakeSnapshot(tmp_.path());
  const std::string marks = Mark("QQ0BBS", 3, 3);
  Append(L("RXMSG.TPK"), marks);
  RunResult done = Run({"/A", "/N"});
  ASSERT_EQ(done.exit_code, 0) << fault::Describe(done);
  // The copy found the mark just made for the header before it.
  ASSERT_EQ(done.out.find("not found"), std::string::npos) << done.out;
  const Snapshot want = TakeSnapshot(tmp_.path());
  ASSERT_GT(fault::FileSize(L("RXMSG.TPK")),
            static_cast<int64_t>(start.at("LISTS/RXMSG.TPK").size() +
                                 marks.size() + 10 * 27));
  int killed = 0;
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 5000);
    Restore(tmp_.path(), start);
    RunResult k = KilledAt(n, {"/A", "/N"});
    if (k.term_signal != SIGKILL) break;
    ++killed;
    Append(L("RXMSG.TPK"), marks);
    ExpectFiles(Run({"/A", "/N"}), want,
                "killed before operation " + std::to_string(n));
    if (HasFailure()) return;
  }
  EXPECT_GT(killed, 40);
}

// The journal notes each mark a rescan appends once, before its write:
// a rescan that marks every header costs at most three operations that
// change a file per mark it adds (the list's headers before it, the note,
// the mark) over the same rescan marking none.
TEST_F(JournalSafety, RescanNotesEachNewMarkOnce) {
  const Snapshot start = Seed();
  auto changes = [&](const std::string& config) {
    Restore(tmp_.path(), start);
    WriteFile(tmp_ / "MAILCONV.CFG", config);
    const std::string count = tmp_.path() + "/changes.txt";
    RunResult r = Run({"/A", "/N"}, {"MAILCONV_TEST_COUNT_CHANGES=" + count});
    EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
    return std::make_pair(std::atol(ReadFile(count).c_str()),
                          fault::FileSize(L("RXMSG.TPK")) / 27);
  };
  const auto [plain_changes, plain_marks] = changes(Config());
  const auto [changes_all, marks_all] =
      changes(Config() + "Receive = (\">ALL\")\r\n");
  const long added = static_cast<long>(marks_all - plain_marks);
  ASSERT_GT(added, 10);
  EXPECT_LE(changes_all - plain_changes, 3 * added)
      << plain_changes << " changes without the new marks, " << changes_all
      << " with " << added;
}

// ---- A damaged journal.

class DamagedJournal : public JournalSafety {
 protected:
  // Killed after every header reached the lists, before the counters.
  void KillBeforeTheCounters() {
    start_ = Seed();
    ASSERT_EQ(Run().exit_code, 0);
    const std::string full_list = ReadFile(L("QQ0BBS.LST"));
    long found = 0;
    for (long n = 1; n < 5000; ++n) {
      Restore(tmp_.path(), start_);
      if (KilledAt(n).term_signal != SIGKILL) break;
      if (ReadFile(L("QQ0BBS.LST")) == full_list &&
          ReadFile(L("QQ0BBS.NUM")) == start_.at("LISTS/QQ0BBS.NUM")) {
        found = n;
      }
    }
    ASSERT_GT(found, 0);
    Restore(tmp_.path(), start_);
    ASSERT_EQ(KilledAt(found).term_signal, SIGKILL);
    journal_ = ReadFile(tmp_ / "MAILCONV.JNL");
    ASSERT_GT(journal_.size(), 100u);
  }
  Snapshot start_;
  std::string journal_;
};

TEST_F(DamagedJournal, StopsTheRunUntilTakenAway) {
  KillBeforeTheCounters();
  const Snapshot killed = TakeSnapshot(tmp_.path());
  const fs::path jnl = tmp_ / "MAILCONV.JNL";
  struct Damage {
    const char* name;
    std::function<void()> make;
  };
  const Damage damages[] = {
      {"CutShort",
       [&] { WriteFile(jnl, journal_.substr(0, journal_.size() / 2)); }},
      {"CutToNothing", [&] { WriteFile(jnl, ""); }},
      {"AByteFlipped",
       [&] {
         std::string d = journal_;
         d[d.size() / 3] ^= 0x10;
         WriteFile(jnl, d);
       }},
      {"Zeroed", [&] { WriteFile(jnl, std::string(journal_.size(), '\0')); }},
      {"AFolderInItsPlace",
       [&] {
         fs::remove(jnl);
         fs::create_directory(jnl);
       }},
  };
  for (const Damage& d : damages) {
    Restore(tmp_.path(), killed);
    fs::remove_all(jnl);
    d.make();
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 1) << d.name << "\n" << fault::Describe(r);
    EXPECT_NE(r.err.find(jnl.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("TPKDUMP /J"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Difference(killed, TakeSnapshot(tmp_.path())), "") << d.name;
    RunResult drop = Tpkdump({"/J"});
    if (fs::is_directory(jnl)) {
      // Not a file TPKDUMP removes: it says so.
      EXPECT_EQ(drop.exit_code, 1) << fault::Describe(drop);
      fs::remove(jnl);
    } else {
      EXPECT_EQ(drop.exit_code, 0) << d.name << "\n" << fault::Describe(drop);
      EXPECT_NE(drop.out.find("damaged"), std::string::npos) << drop.out;
      EXPECT_FALSE(fs::exists(jnl)) << d.name;
    }
    EXPECT_EQ(Run().exit_code, 0) << d.name;
  }
}

// A journal still under its second name was being written when the run
// ended: nothing had changed, it is only removed.
TEST_F(DamagedJournal, HalfWrittenJournalIsRemoved) {
  const Snapshot start = Seed();
  ASSERT_EQ(Run().exit_code, 0);
  const Snapshot want = TakeSnapshot(tmp_.path());
  for (long n = 1; n < 50; ++n) {
    Restore(tmp_.path(), start);
    if (KilledAt(n).term_signal != SIGKILL) break;
    const bool half = fs::exists(tmp_ / "MAILCONV.JNL~");
    RunResult r = Run();
    ExpectFiles(r, want, "killed before operation " + std::to_string(n));
    EXPECT_FALSE(fs::exists(tmp_ / "MAILCONV.JNL~"));
    if (half) {
      EXPECT_EQ(r.out.find(kRolledBack), std::string::npos);
    }
  }
}

// An intact journal is MAILCONV's to roll back: TPKDUMP /J leaves it.
TEST_F(DamagedJournal, IntactJournalIsLeftToTheNextRun) {
  KillBeforeTheCounters();
  RunResult drop = Tpkdump({"/J"});
  EXPECT_EQ(drop.exit_code, 0) << fault::Describe(drop);
  EXPECT_TRUE(fs::exists(tmp_ / "MAILCONV.JNL"));
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
  EXPECT_NE(r.out.find(kRolledBack), std::string::npos);
}

// ---- A journal an older version left: no commit, no ends; read and
// rolled back as that version did.

std::string Le(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i)
    out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

std::string OldEntry(char kind, const std::string& path, int64_t value,
                     const std::string& data = "") {
  std::string out(1, kind);
  out += Le(path.size(), 2) + path + Le(static_cast<uint64_t>(value), 8) +
         Le(data.size(), 8) + data;
  converter::JournalCheck check;
  check.Add(out);
  return out + Le(check.Value(), 8);
}

TEST_F(JournalSafety, JournalOfAnOlderVersionIsRolledBackAsBefore) {
  const Snapshot start = Seed();
  ASSERT_EQ(Run().exit_code, 0);
  const Snapshot want = TakeSnapshot(tmp_.path());
  // As a run of the older version killed after its headers and stubs, but
  // before its counters: the lists and stubs of the run, the counters and
  // state file from before, and its journal.
  const std::string dir = fs::canonical(tmp_.path()).string() + "/";
  std::string jnl("MCVJNL\1\0", 8);
  for (const char* list :
       {"QQ0BBS.LST", "MSG_PRIV.LST", "EXCLUDE.LST", "RXMSG.TPK"}) {
    const std::string rel = std::string("LISTS/") + list;
    jnl += OldEntry(
        'L', dir + rel,
        start.count(rel) ? static_cast<int64_t>(start.at(rel).size()) : -1);
  }
  for (const char* file : {"LISTS/QQ0BBS.NUM", "LISTS/MSG_PRIV.NUM",
                           "LISTS/EXCLUDE.NUM", "MAILCONV.BIN"}) {
    jnl += OldEntry('C', dir + file, 1, start.at(file));
    WriteFile(tmp_ / file, start.at(file));
  }
  jnl += OldEntry('S', dir + "LISTS/MSG_PRIV", 7);
  jnl += OldEntry('H', "", 0);
  WriteFile(tmp_ / "MAILCONV.JNL", jnl);
  RunResult r = Run();
  EXPECT_NE(r.out.find(kRolledBack), std::string::npos) << r.out;
  ExpectFiles(r, want, "after the older version's journal");
}

// ---- A program folder that takes no new file (the state file there can
// still be written in place).
TEST_F(JournalSafety, ReadOnlyProgramFolderStillConverts) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for chattr +i";
  const Snapshot start = Seed();
  ASSERT_EQ(Run().exit_code, 0);
  const Snapshot want = TakeSnapshot(tmp_.path());
  Restore(tmp_.path(), start);
  WriteFile(tmp_ / "MAILCONV.LCK", "");
  if (std::system(("chattr +i '" + tmp_.path() + "' 2>/dev/null").c_str()) !=
      0) {
    GTEST_SKIP() << "chattr +i is not available here";
  }
  immutable_ = true;
  const RunResult explained = Tpkdump({"/E"});
  ExpectFiles(Run(), want, "a plain run");
  // Killed, the journal in the list folder rolls the run back.
  int killed = 0;
  for (long n = 3; n < 5000; n += 11) {
    std::system(("chattr -i '" + tmp_.path() + "'").c_str());
    Restore(tmp_.path(), start);
    WriteFile(tmp_ / "MAILCONV.LCK", "");
    std::system(("chattr +i '" + tmp_.path() + "'").c_str());
    if (KilledAt(n).term_signal != SIGKILL) break;
    ++killed;
    // TPKDUMP /E finds the journal in the list folder too.
    if (fs::exists(L("MAILCONV.JNL"))) {
      int lines = 0;
      const RunResult r = Tpkdump({"/E"});
      EXPECT_EQ(WithoutInterruptedLines(r.out, &lines), explained.out) << n;
      EXPECT_EQ(lines, 1) << n;
    }
    ExpectFiles(Run(), want, "killed before operation " + std::to_string(n));
    if (HasFailure()) return;
  }
  EXPECT_GT(killed, 5);
}

}  // namespace
