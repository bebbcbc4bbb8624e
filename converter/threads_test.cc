/*
 * Checks the worker counts with MAILCONV_THREADS unset, in range and too large. Each scope sets
 * the variable through a guard that restores it, since the environment belongs to the whole
 * process.
 */
#include "converter/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/process.h"
#include "tests/test_system.h"

namespace converter {
namespace {

// Sets MAILCONV_THREADS (or takes it away) for the scope, then puts back
// what the process had.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(const char* value) {
    // Copied into a string at once, because the pointer from getenv may not outlive a change to
    // the variable.
    if (const char* v = std::getenv("MAILCONV_THREADS")) before_ = v;
    if (value != nullptr) {
      testing_support::SetEnv("MAILCONV_THREADS", value);
    } else {
      testing_support::UnsetEnv("MAILCONV_THREADS");
    }
  }
  ~ThreadsVariable() {
    if (before_) {
      testing_support::SetEnv("MAILCONV_THREADS", *before_);
    } else {
      testing_support::UnsetEnv("MAILCONV_THREADS");
    }
  }

 private:
  // Empty when the variable was not set, which differs from set to an empty text.
  std::optional<std::string> before_;
};

TEST(ThreadsTest, AConversionTakesAtMostTwoWorkersUnlessTold) {
  const int cpus = static_cast<int>(platform::UsableProcessors());
  {
    ThreadsVariable unset(nullptr);
    // With 8 processors, 6 is clamped to 4 here and to 2 below; with one, -1 becomes 1.
    EXPECT_EQ(WorkerThreads(), std::clamp(cpus - 2, 1, 4));
    EXPECT_EQ(ConversionWorkers(), std::clamp(cpus - 2, 1, 2));
  }
  for (const char* told : {"1", "3", "16"}) {
    ThreadsVariable set(told);
    EXPECT_EQ(WorkerThreads(), std::atoi(told)) << told;
    EXPECT_EQ(ConversionWorkers(), std::atoi(told)) << told;
  }
  {
    // A number above 16 is cut to 16, not ignored.
    ThreadsVariable many("40");
    EXPECT_EQ(ConversionWorkers(), 16);
  }
}

}  // namespace
}  // namespace converter
