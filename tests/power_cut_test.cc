// Power cuts: a run of MAILCONV ends at a chosen change, and the disk then
// holds what was flushed and any subset of what was not (tears at 512-byte
// boundaries too, see tests/power_cut_disk.h); one normal run of the
// shipped MAILCONV must then leave the list folder and the state file byte
// for byte as one uninterrupted run leaves them, with an ordinary run's
// output (at most one line more, saying that an interrupted run was rolled
// back).
//
// The test build (tests/power_cut_mailconv.cc) logs every change and
// flush of its run and ends itself after the n-th; the test rebuilds the
// disk from the log. Every cut point of small runs is tried: where few
// changes are pending (see EverySubsetUpTo), every subset of them; beyond,
// all of them kept, all lost (each also with the newest change the other
// way), and seeded random subsets with torn writes
// (the seed printed; MAILCONV_FAULT_SEED repeats it, MAILCONV_KILL_TRIALS
// sets how many per cut point: the kill-suite label runs many, and two
// more rescans, with a conversion). A state met before is not tried again.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/fault_support.h"
#include "tests/power_cut_disk.h"
#include "tests/run_support.h"
#include "tests/temp_dir.h"

namespace {

using fault::RunOptions;
using fault::RunResult;
using power_cut::Disk;
using power_cut::Event;
using power_cut::Fate;
using power_cut::Tree;
using run_support::Difference;
using run_support::Snapshot;
using run_support::TakeSnapshot;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kMyCall[] = "QQ0ST";
constexpr char kRolledBack[] = "An interrupted run was rolled back.\n";
// Under the emulator of a cross build a run costs several times what it
// costs here: every cut point is still tried, with fewer of the states a
// cut may leave (the subsets and the random ones below).
bool Emulated() { return testing_support::UnderEmulator(); }

// Up to this many pending changes at a cut point, every subset of them is
// tried: MAILCONV_POWER_CUT_SUBSETS, else 6, 4 when emulated (the
// kill-suite label: 8).
size_t EverySubsetUpTo() {
  if (const char* v = std::getenv("MAILCONV_POWER_CUT_SUBSETS")) {
    const int n = std::atoi(v);
    if (n >= 0 && n <= 16) return static_cast<size_t>(n);
  }
  return Emulated() ? 4 : 6;
}

const char kConfig[] =
    "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
    "ListFile = \"CAPTURE.TXT\"\r\nListDir = \"LISTS\"\r\n"
    "RXSubject = (\"APRS*\")\r\nExclude = (\"<QQ9ZZ\")\r\n";
const char kSeedConfig[] =
    "MyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
    "ListFile = \"SEED.TXT\"\r\nListDir = \"LISTS\"\r\n"
    "RXSubject = (\"APRS*\")\r\n";

// The two programs, left in place when the disk is rebuilt.
const std::set<std::string> kPrograms = {"MAILCONV", "MAILCONV.CUT"};

struct Scenario {
  const char* name;
  int seed_first, seed_count;  // filed before the run under test
  int first, count;            // the capture of the run under test
  std::vector<std::string> args;
  bool long_only = false;  // only in the long sweep
};

size_t Bytes(const Tree& t) {
  size_t n = 0;
  for (const auto& [rel, bytes] : t) n += bytes.size();
  return n;
}

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

// Where the test's folders go: the disk of the test is the one it builds
// from the log, so the real one may be memory (/dev/shm, where there is
// one), on which the test build's flushes cost nothing.
std::string WorkFolderBase() {
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored) &&
      ::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path().string();
}

class PowerCut : public ::testing::TestWithParam<Scenario> {
 protected:
  PowerCut() : tmp_(WorkFolderBase()), logs_(WorkFolderBase()) {}

  void SetUp() override {
    exe_ = fault::CopyProgram(MAILCONV_PATH, tmp_.path());
    cut_exe_ = tmp_ / "MAILCONV.CUT";
    std::filesystem::copy_file(MAILCONV_POWER_CUT_PATH, cut_exe_);
    WriteFile(tmp_ / "MAILCONV.CFG", kConfig);
    WriteFile(tmp_ / "SEED.CFG", kSeedConfig);
    std::filesystem::create_directories(tmp_ / "LISTS");
  }

  RunResult Run(const std::string& exe, const std::vector<std::string>& args,
                std::vector<std::string> env) {
    RunOptions opts;
    opts.cwd = tmp_.path();
    opts.env = std::move(env);
    opts.timeout_seconds = 120;
    return fault::RunProgram(exe, args, opts);
  }

  // The run under test in the test build, ended after the cut-th change
  // (0: not ended); its log read into *events.
  RunResult RunCut(const std::vector<std::string>& args, long cut,
                   std::vector<Event>* events) {
    const std::string log = logs_ / "changes.log";
    std::vector<std::string> env = {"MAILCONV_NOSYNC=0",
                                    "MAILCONV_POWER_LOG=" + log};
    if (cut > 0) env.push_back("MAILCONV_POWER_CUT_AT=" + std::to_string(cut));
    RunResult r = Run(cut_exe_, args, env);
    EXPECT_TRUE(power_cut::ReadLog(log, events)) << "the log is damaged";
    return r;
  }

  // Files the seed messages and writes the capture of the run under test:
  // the tree the run starts from.
  Tree Seed(const Scenario& s) {
    if (s.seed_count > 0) {
      WriteFile(tmp_ / "SEED.TXT",
                fault::Capture(s.seed_first, s.seed_count, kMyCall,
                               "[File captured: seed]"));
      RunResult seed = Run(exe_, {"/CSEED.CFG"}, {"MAILCONV_NOSYNC=1"});
      EXPECT_EQ(seed.exit_code, 0) << fault::Describe(seed);
    }
    WriteFile(tmp_ / "CAPTURE.TXT",
              fault::Capture(s.first, s.count, kMyCall,
                             "[File captured: under test]"));
    return power_cut::ReadTree(tmp_.path(), kPrograms);
  }

  // The pending changes' fates to try at a cut point: every subset of few
  // of them; else all kept and all lost, each also with the newest change
  // the other way (the disk wrote that one first, or last); and random
  // subsets, which tear writes too.
  std::vector<std::vector<Fate>> FatesToTry(const Disk& disk) {
    const size_t pending = disk.PendingCount();
    std::vector<std::vector<Fate>> trials;
    if (pending <= every_subset_) {
      for (uint64_t mask = 0; mask < (uint64_t{1} << pending); ++mask) {
        trials.push_back(disk.FatesOf(mask));
      }
    } else {
      for (const uint64_t mask : {uint64_t{0}, ~uint64_t{0}}) {
        trials.push_back(disk.FatesOf(mask));
        trials.push_back(trials.back());
        trials.back().back().what = mask == 0 ? Fate::kKept : Fate::kLost;
      }
    }
    for (int t = 0; t < samples_; ++t) {
      trials.push_back(disk.RandomFates(random_));
    }
    return trials;
  }

  // The run under test started on the tree from and cut after its cut-th
  // change; then, for each state the disk may be left in that was not
  // tried before, one normal run must leave what an uninterrupted run
  // leaves. The states whose normal run rolled back go to rolled_back.
  void CutAndCheck(const Tree& from, long cut, const std::string& what,
                   std::vector<Tree>* rolled_back) {
    power_cut::WriteTree(tmp_.path(), from, kPrograms);
    std::vector<Event> events;
    const RunResult killed = RunCut(args_, cut, &events);
    ASSERT_EQ(killed.term_signal, SIGKILL)
        << what << ": " << fault::Describe(killed);
    ASSERT_EQ(static_cast<long>(events.size()), cut);
    Disk disk(tmp_.path(), from);
    std::string why;
    for (const Event& e : events) ASSERT_TRUE(disk.Apply(e, &why)) << why;

    bool kept_one = false;
    for (const std::vector<Fate>& fates : FatesToTry(disk)) {
      const Tree after = disk.AfterCut(fates);
      if (!tried_.insert(after).second) continue;
      ++states_;
      power_cut::WriteTree(tmp_.path(), after, kPrograms);
      const RunResult next = Run(exe_, args_, {"MAILCONV_NOSYNC=1"});

      std::string when = what + " (seed " + std::to_string(seed_) + "), " +
                         std::to_string(fates.size()) + " pending:";
      for (size_t i = 0; i < fates.size(); ++i) {
        when += "\n  " + disk.Describe(i, fates[i]);
      }
      EXPECT_EQ(next.exit_code, 0) << when << "\n" << fault::Describe(next);
      std::string out = next.out;
      const size_t at = out.find(kRolledBack);
      if (at != std::string::npos) {
        out.erase(at, std::string(kRolledBack).size());
        // Of those at one cut point, the one with the most to undo.
        if (rolled_back &&
            (!kept_one || Bytes(after) > Bytes(rolled_back->back()))) {
          if (kept_one) rolled_back->pop_back();
          rolled_back->push_back(after);
        }
        kept_one = true;
      }
      EXPECT_FALSE(std::filesystem::exists(tmp_ / "MAILCONV.JNL")) << when;
      const Snapshot got = TakeSnapshot(tmp_.path());
      if (out != again_.out || !Difference(want_again_, got).empty()) {
        EXPECT_EQ(out, ref_.out) << when << "\n" << fault::Describe(next);
        EXPECT_EQ(Difference(want_, got), "") << when;
      }
      if (HasFailure()) return;
    }
  }

  TempDir tmp_;
  TempDir logs_;
  std::string exe_, cut_exe_;
  std::vector<std::string> args_;
  // The uninterrupted run and the run after it, with what they leave.
  RunResult ref_, again_;
  Snapshot want_, want_again_;

  unsigned seed_ = 0;
  std::mt19937 random_;
  const int samples_ = run_support::Trials(Emulated() ? 2 : 4);
  const size_t every_subset_ = EverySubsetUpTo();
  std::set<Tree> tried_;
  int states_ = 0;
};

TEST_P(PowerCut, NextRunLeavesWhatAnUninterruptedRunLeaves) {
  const Scenario& s = GetParam();
  if (s.long_only && std::getenv("MAILCONV_KILL_TRIALS") == nullptr) {
    GTEST_SKIP() << "run by the long sweep (MAILCONV_KILL_TRIALS set)";
  }
  const Tree start = Seed(s);
  const std::vector<std::string> quick = {"MAILCONV_NOSYNC=1"};

  args_ = s.args;

  // The uninterrupted run, and the run after it: where the cut came once
  // the run was through, the next run is that second one.
  ref_ = Run(exe_, s.args, quick);
  ASSERT_EQ(ref_.exit_code, 0) << fault::Describe(ref_);
  want_ = TakeSnapshot(tmp_.path());
  again_ = Run(exe_, s.args, quick);
  ASSERT_EQ(again_.exit_code, 0) << fault::Describe(again_);
  want_again_ = TakeSnapshot(tmp_.path());

  // The test build through: the same files, and the disk it logged is the
  // disk as it is (the file layer told of every change).
  power_cut::WriteTree(tmp_.path(), start, kPrograms);
  std::vector<Event> events;
  const RunResult whole = RunCut(s.args, 0, &events);
  ASSERT_EQ(whole.exit_code, 0) << fault::Describe(whole);
  ASSERT_EQ(whole.out, ref_.out);
  ASSERT_EQ(Difference(want_, TakeSnapshot(tmp_.path())), "");
  {
    Disk disk(tmp_.path(), start);
    std::string why;
    for (const Event& e : events) ASSERT_TRUE(disk.Apply(e, &why)) << why;
    ASSERT_EQ(disk.Live(), power_cut::ReadTree(tmp_.path(), kPrograms));
    // A cut right after the run loses nothing of it.
    ASSERT_EQ(disk.AfterCut(disk.FatesOf(0)), disk.Live());
  }
  const long total = static_cast<long>(events.size());

  seed_ = run_support::TrialSeed();
  std::printf("power cuts from seed %u\n", seed_);
  random_.seed(seed_);

  // Every cut point of the run.
  std::vector<Tree> rolled_back;
  for (long cut = 1; cut <= total; ++cut) {
    CutAndCheck(start, cut,
                "cut after change " + std::to_string(cut) + " of " +
                    std::to_string(total),
                &rolled_back);
    if (HasFailure()) return;
  }
  const int first_states = states_;

  // Some of the states that the next run rolled back, that run cut in
  // turn after each change of its roll-back (to the flush of the
  // journal's removal).
  const size_t picks =
      std::min<size_t>(rolled_back.size(), std::max(2, samples_ / 2));
  for (size_t p = 0; p < picks; ++p) {
    const Tree& from = rolled_back[p * rolled_back.size() / picks];
    power_cut::WriteTree(tmp_.path(), from, kPrograms);
    RunCut(s.args, 0, &events);
    long done = 0;
    for (size_t i = 0; i < events.size() && done == 0; ++i) {
      if (events[i].change == power_cut::Change::kRemove &&
          events[i].path.ends_with("/MAILCONV.JNL")) {
        done = static_cast<long>(i) + 2;
      }
    }
    ASSERT_GT(done, 0) << "the roll-back removed no journal";
    for (long cut = 1; cut <= done; ++cut) {
      CutAndCheck(from, cut,
                  "a cut state rolled back, cut after change " +
                      std::to_string(cut) + " of its roll-back",
                  nullptr);
      if (HasFailure()) return;
    }
  }
  std::printf(
      "%ld cut points, %d states after a cut tried, %d after a "
      "cut in %zu roll-backs\n",
      total, first_states, states_ - first_states, picks);
}

const Scenario kRuns[] = {
    {"Conversion", 1, 40, 30, 80, {}},
    {"FirstConversion", 0, 0, 1, 60, {}},
    {"RescanAllNoConversion", 1, 80, 1, 1, {"/A", "/N"}},
    {"RescanAllAndConversion", 1, 50, 40, 40, {"/A"}, true},
    {"RescanNewAndConversion", 1, 50, 40, 40, {"/R"}, true},
};

INSTANTIATE_TEST_SUITE_P(Runs, PowerCut, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return info.param.name; });

}  // namespace
