// Runs of the built MAILCONV killed with SIGKILL, or ended by a full disk,
// followed by one normal run with the same settings: the list folder
// (lists, counters, marks, private stubs) and the state file must then be
// byte for byte what one uninterrupted run leaves, and the normal run's
// output an ordinary run's output (with at most one line saying that an
// interrupted run was rolled back).
//
// Small runs are killed before every single operation that may change a
// file, in turn: before the first header reaches the disk, between a
// header and its mark, between a list and its counter, after the counters
// and before the state file, during the journal's own writes, and so on.
// Large runs (40000 lines, 40000 headers rescanned) are killed before
// seeded random operations among those of a whole run; the seed is printed
// and MAILCONV_FAULT_SEED repeats it, MAILCONV_KILL_TRIALS sets the number
// of trials (the kill-suite label runs many). The runs are of the test
// build of MAILCONV, for its kill point and its switch for no flushes.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/fault_support.h"
#include "tests/run_support.h"
#include "tests/temp_dir.h"
#include "tests/test_system.h"

namespace {

using fault::RunOptions;
using fault::RunResult;
using run_support::Difference;
using run_support::Restore;
using run_support::Snapshot;
using run_support::TakeSnapshot;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kMyCall[] = "QQ0ST";
constexpr char kRolledBack[] = "An interrupted run was rolled back.\n";

// The run under test: every rule at work (private mail with stubs,
// excluded senders, autoforward marks, excluded mail marked too).
const char kConfig[] =
    "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
    "ListFile = \"CAPTURE.TXT\"\r\nListDir = \"LISTS\"\r\n"
    "RXSubject = (\"APRS*\")\r\nExclude = (\"<QQ9ZZ\")\r\n";
// The lists before it were filed with fewer rules, so that a rescan has
// headers to move and marks to rewrite.
const char kSeedConfig[] =
    "MyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
    "ListFile = \"SEED.TXT\"\r\nListDir = \"LISTS\"\r\n"
    "RXSubject = (\"APRS*\")\r\n";

struct Scenario {
  const char* name;
  int seed_first, seed_count;  // filed before the run under test
  int first, count;            // the capture of the run under test
  std::vector<std::string> args;
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = fault::CopyProgram(MAILCONV_TEST_PATH, tmp_.path());
    WriteFile(tmp_ / "MAILCONV.CFG", kConfig);
    WriteFile(tmp_ / "SEED.CFG", kSeedConfig);
  }

  RunResult Run(const std::vector<std::string>& args,
                std::vector<std::string> env = {},
                std::function<bool(double)> kill_when = nullptr,
                int64_t file_size_limit = -1) {
    RunOptions opts;
    opts.cwd = tmp_.path();
    opts.env = std::move(env);
    opts.kill_when = std::move(kill_when);
    opts.file_size_limit = file_size_limit;
    opts.timeout_seconds = 120;
    return fault::RunProgram(exe_, args, opts);
  }

  // Files the seed messages, writes the capture of the run under test and
  // returns the state the run starts from.
  Snapshot Seed(const Scenario& s) {
    Restore(tmp_.path(), {});
    if (s.seed_count > 0) {
      WriteFile(tmp_ / "SEED.TXT",
                fault::Capture(s.seed_first, s.seed_count, kMyCall,
                               "[File captured: seed]"));
      RunResult seed = Run({"/CSEED.CFG"});
      EXPECT_EQ(seed.exit_code, 0) << fault::Describe(seed);
    }
    WriteFile(tmp_ / "CAPTURE.TXT",
              fault::Capture(s.first, s.count, kMyCall,
                             "[File captured: under test]"));
    return TakeSnapshot(tmp_.path());
  }

  // The run after an interrupted one: exit code 0, an ordinary run's
  // output, and the files of the uninterrupted run.
  void ExpectAsUninterrupted(const RunResult& again, const Snapshot& want,
                             const std::string& want_out,
                             const std::string& when) {
    EXPECT_EQ(again.exit_code, 0) << when << "\n" << fault::Describe(again);
    std::string out = again.out;
    size_t at = out.find(kRolledBack);
    if (at != std::string::npos) out.erase(at, std::string(kRolledBack).size());
    EXPECT_EQ(out, want_out) << when;
    EXPECT_EQ(Difference(want, TakeSnapshot(tmp_.path())), "") << when;
    EXPECT_FALSE(std::filesystem::exists(tmp_ / "MAILCONV.JNL")) << when;
  }

  TempDir tmp_;
  TempDir counts_;  // outside the run's folder
  std::string exe_;
};

std::vector<std::string> KillAt(long n) {
  return {"MAILCONV_NOSYNC=1", "MAILCONV_TEST_KILL_AT=" + std::to_string(n)};
}

const std::vector<std::string> kNoSync = {"MAILCONV_NOSYNC=1"};

class KillEverywhere : public KillTest,
                       public ::testing::WithParamInterface<Scenario> {};

// Killed before each operation in turn, then run again.
TEST_P(KillEverywhere, NextRunLeavesWhatAnUninterruptedRunLeaves) {
  const Scenario& s = GetParam();
  const Snapshot start = Seed(s);
  const RunResult ref = Run(s.args);
  ASSERT_EQ(ref.exit_code, 0) << fault::Describe(ref);
  const Snapshot want = TakeSnapshot(tmp_.path());

  int killed_runs = 0;
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 20000) << "the run never got through";
    Restore(tmp_.path(), start);
    RunResult killed = Run(s.args, KillAt(n));
    if (killed.term_signal != testing_support::kKillSignal) {
      // Beyond the run's last operation: it went through.
      EXPECT_EQ(killed.exit_code, 0) << fault::Describe(killed);
      EXPECT_EQ(Difference(want, TakeSnapshot(tmp_.path())), "");
      break;
    }
    ++killed_runs;
    ExpectAsUninterrupted(Run(s.args, kNoSync), want, ref.out,
                          "killed before operation " + std::to_string(n));
    if (HasFailure()) break;
  }
  // The kill switch did its work at many points of the run.
  EXPECT_GT(killed_runs, 20);
}

// Killed, then killed again while the next run rolls the first one back.
TEST_P(KillEverywhere, KilledAgainDuringTheRollBack) {
  const Scenario& s = GetParam();
  const Snapshot start = Seed(s);
  const RunResult ref = Run(s.args);
  ASSERT_EQ(ref.exit_code, 0) << fault::Describe(ref);
  const Snapshot want = TakeSnapshot(tmp_.path());

  for (long n = 3;; n += 9) {
    Restore(tmp_.path(), start);
    if (Run(s.args, KillAt(n)).term_signal != testing_support::kKillSignal)
      break;
    const Snapshot after_kill = TakeSnapshot(tmp_.path());
    const std::string jnl = testing_support::ReadFile(tmp_ / "MAILCONV.JNL");
    for (long m = 1; m <= 12; ++m) {
      Restore(tmp_.path(), after_kill);
      if (!jnl.empty()) WriteFile(tmp_ / "MAILCONV.JNL", jnl);
      Run(s.args, KillAt(m));
      ExpectAsUninterrupted(Run(s.args, kNoSync), want, ref.out,
                            "killed before operation " + std::to_string(n) +
                                ", then before " + std::to_string(m));
      if (HasFailure()) return;
    }
  }
}

const Scenario kSmall[] = {
    {"Conversion", 1, 40, 30, 80, {}},
    {"FirstConversion", 0, 0, 1, 60, {}},
    {"RescanAllNoConversion", 1, 80, 1, 1, {"/A", "/N"}},
    {"RescanAllAndConversion", 1, 50, 40, 40, {"/A"}},
    {"RescanNewAndConversion", 1, 50, 40, 40, {"/R"}},
};

INSTANTIATE_TEST_SUITE_P(Runs, KillEverywhere, ::testing::ValuesIn(kSmall),
                         [](const auto& info) { return info.param.name; });

// ---- Large runs killed at random moments.

class KillLarge : public KillTest,
                  public ::testing::WithParamInterface<Scenario> {};

TEST_P(KillLarge, KilledAtRandomMoments) {
  const Scenario& s = GetParam();
  const Snapshot start = Seed(s);
  // The whole run, counting its operations that may change a file: the
  // kill points are picked among them.
  const std::string count_file = counts_ / "changes";
  const RunResult ref =
      Run(s.args,
          {"MAILCONV_NOSYNC=1", "MAILCONV_TEST_COUNT_CHANGES=" + count_file});
  ASSERT_EQ(ref.exit_code, 0) << fault::Describe(ref);
  const Snapshot want = TakeSnapshot(tmp_.path());
  const long whole = std::atol(testing_support::ReadFile(count_file).c_str());
  ASSERT_GT(whole, 1000);

  const unsigned seed = run_support::TrialSeed("kill points");
  std::mt19937 random(seed);
  const int trials = run_support::Trials(3);
  for (int t = 0; t < trials; ++t) {
    Restore(tmp_.path(), start);
    const long n = std::uniform_int_distribution<long>(1, whole)(random);
    const std::string when = "killed before operation " + std::to_string(n) +
                             " of " + std::to_string(whole) + " (seed " +
                             std::to_string(seed) + ")";
    const RunResult killed = Run(s.args, KillAt(n));
    if (killed.term_signal != testing_support::kKillSignal) {
      // The run was through before the kill came.
      EXPECT_EQ(killed.exit_code, 0) << when << fault::Describe(killed);
      EXPECT_EQ(Difference(want, TakeSnapshot(tmp_.path())), "") << when;
      continue;
    }
    // Killed after the moment the run was done (its journal removed) but
    // before the process had ended (a slow exit, as under the sanitizers):
    // the files are the finished run's, and another run would be a second
    // one.
    if (!std::filesystem::exists(tmp_ / "MAILCONV.JNL") &&
        !std::filesystem::exists(tmp_ / "LISTS/MAILCONV.JNL") &&
        Difference(want, TakeSnapshot(tmp_.path())).empty()) {
      continue;
    }
    ExpectAsUninterrupted(Run(s.args, kNoSync), want, ref.out, when);
    if (HasFailure()) return;
  }
}

// Thousands of changes each (fewer where files are slow to make:
// testing_support::LargeRunDivisor).
const int kLargeCount = 40000 / testing_support::LargeRunDivisor();
const Scenario kLarge[] = {
    {"Conversion", 1, 2000, 1500, kLargeCount, {}},
    {"RescanAllNoConversion", 1, kLargeCount, 1, 1, {"/A", "/N"}},
};

INSTANTIATE_TEST_SUITE_P(Runs, KillLarge, ::testing::ValuesIn(kLarge),
                         [](const auto& info) { return info.param.name; });

// ---- A disk that fills during the run: the run reports it as before,
// and the next one (with room again) undoes it first, so no header is
// filed twice and no private number given out again.
TEST_F(KillTest, FullDiskThenNextRunLeavesWhatAnUninterruptedRunLeaves) {
  if (!testing_support::FileSizeLimits()) {
    GTEST_SKIP() << "a full disk is a file size limit, which needs setrlimit";
  }
  const Scenario s = {"Conversion", 1, 100, 90, 2000, {}};
  const Snapshot start = Seed(s);
  const RunResult ref = Run(s.args);
  ASSERT_EQ(ref.exit_code, 0) << fault::Describe(ref);
  const Snapshot want = TakeSnapshot(tmp_.path());
  const int64_t list_before = start.at("LISTS/QQ0BBS.LST").size();

  for (int64_t limit : {int64_t{1000}, int64_t{4000}, list_before + 40000,
                        list_before + 80 * 700, list_before + 80 * 700 + 40}) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    Restore(tmp_.path(), start);
    RunResult full = Run(s.args, {}, nullptr, limit);
    EXPECT_EQ(full.exit_code, 1) << fault::Describe(full);
    EXPECT_NE(full.out.find("*** Error writing"), std::string::npos)
        << fault::Describe(full);
    ExpectAsUninterrupted(Run(s.args), want, ref.out, "after the full disk");
  }
}

}  // namespace
