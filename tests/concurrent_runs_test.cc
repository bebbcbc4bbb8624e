// Several runs of the built MAILCONV on the same settings at once: they
// take turns under the run lock, so the list folder and the state file end
// byte for byte as the same runs one after the other in some order. A run
// that finds the lock taken says so and waits; Ctrl-C or SIGTERM end the
// wait with nothing written; a run killed while it holds the lock lets the
// next one go at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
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
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kMyCall[] = "QQ0ST";

const char kConfig[] =
    "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
    "ListFile = \"A.TXT\"\r\nListDir = \"LISTS\"\r\n"
    "RXSubject = (\"APRS*\")\r\nExclude = (\"<QQ9ZZ\")\r\n";

class ConcurrentRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = fault::CopyProgram(MAILCONV_TEST_PATH, tmp_.path());
    WriteFile(tmp_ / "MAILCONV.CFG", kConfig);
    std::filesystem::create_directory(tmp_ / "LISTS");
    // Overlapping message numbers, each capture with its own stamp
    // (fewer where files are slow to make: LargeRunDivisor).
    const int d = testing_support::LargeRunDivisor();
    WriteFile(tmp_ / "A.TXT",
              fault::Capture(1, 6000 / d, kMyCall, "[File captured: A]"));
    WriteFile(tmp_ / "B.TXT",
              fault::Capture(4000 / d, 6000 / d, kMyCall,
                             "[File captured: B]"));
    WriteFile(tmp_ / "C.TXT",
              fault::Capture(8000 / d, 5000 / d, kMyCall,
                             "[File captured: C]"));
  }

  RunResult Run(const std::vector<std::string>& args) {
    RunOptions opts;
    opts.cwd = tmp_.path();
    opts.env = {"MAILCONV_NOSYNC=1"};
    // Only against a run that hangs: a run of BIG.TXT under an emulator
    // on a busy machine takes a minute.
    opts.timeout_seconds = 300;
    return fault::RunProgram(exe_, args, opts);
  }

  run_support::Started Start(const std::vector<std::string>& args,
                             const std::string& out_name) {
    return run_support::Start(exe_, tmp_.path(), args, io_ / out_name,
                              {"MAILCONV_NOSYNC=1"});
  }

  TempDir tmp_;
  TempDir io_;
  std::string exe_;
};

TEST_F(ConcurrentRuns, RunsAtOnceLeaveWhatTheSameRunsInSomeOrderLeave) {
  const Snapshot start = TakeSnapshot(tmp_.path());
  const unsigned seed = run_support::TrialSeed("start delays");
  std::mt19937 random(seed);
  const int trials = run_support::Trials(2);

  for (std::vector<std::string> captures :
       {std::vector<std::string>{"A.TXT", "B.TXT"},
        std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}}) {
    SCOPED_TRACE(std::to_string(captures.size()) + " runs");
    // Every order one after the other.
    std::vector<Snapshot> orders;
    std::sort(captures.begin(), captures.end());
    do {
      Restore(tmp_.path(), start);
      for (const std::string& c : captures) {
        RunResult r = Run({"/L" + c});
        ASSERT_EQ(r.exit_code, 0) << fault::Describe(r);
      }
      orders.push_back(TakeSnapshot(tmp_.path()));
    } while (std::next_permutation(captures.begin(), captures.end()));

    for (int t = 0; t < trials; ++t) {
      Restore(tmp_.path(), start);
      std::vector<run_support::Started> runs;
      for (size_t i = 0; i < captures.size(); ++i) {
        runs.push_back(Start({"/L" + captures[i]}, "out" + std::to_string(i)));
        int delay = std::uniform_int_distribution<int>(0, 3)(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      }
      for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(run_support::Wait(runs[i]), 0)
            << run_support::Output(runs[i]);
      }
      const Snapshot got = TakeSnapshot(tmp_.path());
      std::string differences;
      bool matched = false;
      for (const Snapshot& order : orders) {
        std::string d = Difference(order, got);
        matched |= d.empty();
        differences += "\n  " + d;
      }
      EXPECT_TRUE(matched) << "trial " << t << " (seed " << seed
                           << ") matches no order:" << differences;
    }
  }
}

class HeldLock {
 public:
  // Not handed on to the runs the test starts, which would then hold the
  // lock themselves.
  explicit HeldLock(const std::string& path)
      : lock_(testing_support::HoldLock(path)) {}
  ~HeldLock() { Release(); }
  bool locked() const { return lock_ != -1; }
  void Release() {
    testing_support::ReleaseLock(lock_);
    lock_ = -1;
  }

 private:
  intptr_t lock_ = -1;
};

TEST_F(ConcurrentRuns, WaitsWhileTheLockIsTakenAndASignalEndsTheWait) {
  const std::string waiting =
      "Waiting for another MAILCONV run on " + (tmp_ / "LISTS/") + "...\n";
  // Ctrl-C and SIGTERM: where the system can send them to one program.
  const std::vector<int> signals = testing_support::StopSignals()
                                       ? std::vector<int>{SIGINT, SIGTERM}
                                       : std::vector<int>{};
  for (int signal : signals) {
    SCOPED_TRACE(signal);
    HeldLock lock(tmp_ / "MAILCONV.LCK");
    ASSERT_TRUE(lock.locked());
    run_support::Started run = Start({}, "wait");
    ASSERT_TRUE(run_support::WaitForText(run, waiting))
        << run_support::Output(run);
    testing_support::SendSignal(run.child.id, signal);
    EXPECT_EQ(run_support::Wait(run, 20), 0) << run_support::Output(run);
    // Nothing written: no state file, no list.
    EXPECT_FALSE(std::filesystem::exists(tmp_ / "MAILCONV.BIN"));
    EXPECT_TRUE(std::filesystem::is_empty(tmp_ / "LISTS"));
  }

  // Once the lock is given up, the waiting run goes on as a run started
  // afterwards would.
  const RunResult alone = Run({});
  ASSERT_EQ(alone.exit_code, 0);
  const Snapshot want = TakeSnapshot(tmp_.path());
  Restore(tmp_.path(), {});
  HeldLock lock(tmp_ / "MAILCONV.LCK");
  run_support::Started run = Start({}, "wait");
  ASSERT_TRUE(run_support::WaitForText(run, waiting));
  lock.Release();
  EXPECT_EQ(run_support::Wait(run, 60), 0);
  std::string out = run_support::Output(run);
  size_t at = out.find(waiting);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.erase(at, waiting.size()), alone.out);
  EXPECT_EQ(Difference(want, TakeSnapshot(tmp_.path())), "");
}

TEST_F(ConcurrentRuns, RunKilledWhileHoldingTheLockLetsTheNextGoAtOnce) {
  WriteFile(tmp_ / "BIG.TXT",
            fault::Capture(1, 40000 / testing_support::LargeRunDivisor(),
                           kMyCall));
  const Snapshot start = TakeSnapshot(tmp_.path());
  const auto t_alone = std::chrono::steady_clock::now();
  ASSERT_EQ(Run({"/LBIG.TXT"}).exit_code, 0);
  // What the run takes on this machine (much longer under an emulator).
  const double alone =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t_alone)
          .count();
  const Snapshot want = TakeSnapshot(tmp_.path());

  Restore(tmp_.path(), start);
  run_support::Started holder = Start({"/LBIG.TXT"}, "holder");
  // The journal is there from the run's first change to its end, all of
  // it under the lock.
  const auto t0 = std::chrono::steady_clock::now();
  while (!std::filesystem::exists(tmp_ / "MAILCONV.JNL") &&
         std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20)) {
  }
  ASSERT_TRUE(std::filesystem::exists(tmp_ / "MAILCONV.JNL"));
  testing_support::KillChild(holder.child);
  EXPECT_EQ(run_support::Wait(holder), testing_support::KilledExitCode());

  const auto t1 = std::chrono::steady_clock::now();
  RunResult next = Run({"/LBIG.TXT"});
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t1)
          .count();
  EXPECT_EQ(next.exit_code, 0) << fault::Describe(next);
  EXPECT_EQ(next.out.find("Waiting for another"), std::string::npos)
      << fault::Describe(next);
  // The roll-back and the run, without a wait for the lock.
  EXPECT_LT(took, 2 * alone + 20);
  EXPECT_EQ(Difference(want, TakeSnapshot(tmp_.path())), "");
}

}  // namespace
