// The home of a run: every run in a process starts from nothing, whatever
// the run before it held, and a run that ends holds nothing.
// Linux only: each case runs in a child of its own session (setsid) that
// works in the test's folder, which a death test on Windows cannot.
#include "converter/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/driver.h"
#include "converter/journal.h"
#include "converter/settings.h"
#include "platform/durable.h"
#include "tests/run_support.h"
#include "tests/temp_dir.h"

namespace converter {
namespace {

using run_support::Difference;
using run_support::Snapshot;
using run_support::TakeSnapshot;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Config(const std::string& bbs, const std::string& receive) {
  return "DefaultConfig = YES\r\nMyCall = \"QQ0ME\"\r\nBBSCall = \"" + bbs +
         "\"\r\nListFile = \"CAP.TXT\"\r\nListDir = \"LISTS\"\r\n"
         "Receive = (\"" +
         receive + "\")\r\nSilent = 2\r\n";
}

// A capture under the stamp both folders share: messages from first on,
// to ALL, SAT and (every third) the own call.
std::string Capture(int first, int count) {
  std::string text = "[File captured: same stamp]\r\n";
  for (int n = first; n < first + count; ++n) {
    const char* to = n % 3 == 0 ? "QQ0ME" : n % 3 == 1 ? "SAT" : "ALL";
    char line[96];
    std::snprintf(line, sizeof line,
                  "%-6d B %7d %-6s WW     QQ1AB  0101/1200 m%d\r\n", n, n, to,
                  n);
    text += line;
  }
  return text;
}

// A folder with MAILCONV's settings, a capture and LISTS.
void MakeFolder(const std::string& dir, const std::string& bbs,
                const std::string& receive, int first, int count) {
  std::filesystem::create_directories(dir + "/LISTS");
  WriteFile(dir + "/MAILCONV.CFG", Config(bbs, receive));
  WriteFile(dir + "/CAP.TXT", Capture(first, count));
}

// Runs the conversions of the folders one after the other in one child
// process, as a program that converts more than once would.
void ConvertInOneProcess(const std::vector<std::string>& dirs,
                         const std::string& out) {
  EXPECT_EXIT(
      {
        ::setsid();  // no controlling terminal in the child
        if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(98);
        for (const std::string& dir : dirs) {
          if (::chdir(dir.c_str()) != 0) std::_Exit(99);
          SetProgramPathForTesting(dir + "/MAILCONV");
          if (ConverterMain({}) != 0) std::_Exit(97);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RunTest, TheSecondConversionInAProcessSeesNothingOfTheFirst) {
  TempDir t;
  // The first run files higher numbers, marks SAT and ends at the same
  // stamp; the second has another BBS, another rule and lower numbers. A
  // counter, stamp, list, mark index, target folder or prepared pattern
  // kept from the first would change what the second files.
  const std::string first = t.path() + "/first";
  const std::string second = t.path() + "/second";
  const std::string alone = t.path() + "/alone";
  MakeFolder(first, "QQ0AAA", ">SAT", 500, 12);
  MakeFolder(second, "QQ0BBS", ">ALL", 101, 9);
  MakeFolder(alone, "QQ0BBS", ">ALL", 101, 9);
  ConvertInOneProcess({first, second}, t.path() + "/out.txt");
  ConvertInOneProcess({alone}, t.path() + "/out.txt");
  const Snapshot want = TakeSnapshot(alone);
  ASSERT_EQ(want.count("LISTS/QQ0BBS.LST"), 1u);
  EXPECT_EQ(want.at("LISTS/QQ0BBS.LST").size(), 6 * kHeaderSize);
  EXPECT_EQ(want.at("LISTS/MSG_PRIV.LST").size(), 3 * kHeaderSize);
  EXPECT_EQ(Difference(want, TakeSnapshot(second)), "");
  EXPECT_EQ(Difference(TakeSnapshot(second), want), "");
  EXPECT_FALSE(std::filesystem::exists(second + "/LISTS/QQ0AAA.LST"));
}

// A run that ends, however it ends, gives its lock up and leaves the next
// run in the process a fresh start.
TEST(RunTest, ARunThatEndsHoldsNoLockAndLeavesNothingToTheNext) {
  TempDir t;
  const std::string dir = t.path();
  MakeFolder(dir, "QQ0BBS", ">SAT", 101, 9);
  EXPECT_EXIT(
      {
        ::setsid();
        if (!std::freopen((dir + "/out.txt").c_str(), "w", stdout)) {
          std::_Exit(98);
        }
        if (::chdir(dir.c_str()) != 0) std::_Exit(99);
        SetProgramPathForTesting(dir + "/MAILCONV");
        {
          converter::Run run;
          run.Start({});
          run.counters.NewMails = 7;
          run.state.LastFiled = 7;
          if (&Run::Current() != &run) std::_Exit(10);
          // Left without its end (as by an exception): the lock goes with
          // it.
        }
        platform::RunLock lock;
        if (platform::TryRunLock(lock, LockFileName()) != 0) std::_Exit(11);
        platform::ReleaseRunLock(lock);
        converter::Run next;
        if (next.counters.NewMails != 0 || next.state.LastFiled != 0 ||
            !next.dir.empty() || !next.bbs.empty() ||
            platform::IsOpen(next.files.bbs_list.file) ||
            next.files.holding != nullptr) {
          std::_Exit(12);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace converter
