// A large capture through the built MAILCONV, whose reader reads many
// buffers ahead of the filing: every message line must come out as its
// own header, in its place, whatever lines of other lengths and line ends
// stand between, across many reuses of every read buffer. The subject of
// each message names its number, so a line read from a buffer that was
// already read into again would show.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/fault_support.h"
#include "tests/temp_dir.h"
#include "tests/test_seed.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string SubjectOf(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "S%07d", n);
  return buf;
}

TEST(ReadAheadTest, EveryMessageLineBecomesItsOwnHeaderInItsPlace) {
  const unsigned seed = testing_support::TestSeed("the capture's lines");
  std::mt19937 rng(seed);
  auto below = [&](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
  };
  const char* ends[] = {"\r\n", "\n", "\r"};
  std::string capture = "[File captured: 26-04-2026 12:00]\r\n";
  std::vector<int> numbers;
  int n = 0;
  // About 5 MB: each of the reader's buffers is read into many times.
  while (capture.size() < 5'000'000) {
    if (below(8) == 0) {
      // A line that is no message line: a prompt, an empty line, or a
      // long one of any length up to many buffers' worth of bytes.
      const int len = below(20) == 0 ? below(100000) : below(300);
      capture += std::string(static_cast<size_t>(len), 'x');
    } else {
      n += 1 + below(3);
      numbers.push_back(n);
      capture += fault::ListLine(n, "ALL", "QQ1AB", SubjectOf(n));
    }
    capture += ends[below(3)];
  }
  for (const char* workers : {"1", "4"}) {
    SCOPED_TRACE(std::string("workers ") + workers + ", seed " +
                 std::to_string(seed));
    TempDir dir;
    const std::string exe = fault::CopyProgram(MAILCONV_TEST_PATH, dir.path());
    std::filesystem::create_directory(dir / "LISTS");
    WriteFile(dir / "MAILCONV.CFG",
              "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\n"
              "BBSCall = \"QQ0BBS\"\r\nListFile = \"CAPTURE.TXT\"\r\n"
              "ListDir = \"LISTS\"\r\n");
    WriteFile(dir / "CAPTURE.TXT", capture);
    fault::RunOptions opts;
    opts.cwd = dir.path();
    opts.env = {"MAILCONV_NOSYNC=1", std::string("MAILCONV_THREADS=") + workers};
    const fault::RunResult r = fault::RunProgram(exe, {}, opts);
    ASSERT_EQ(r.exit_code, 0) << fault::Describe(r);
    const std::string list = ReadFile(dir / "LISTS/QQ0BBS.LST");
    ASSERT_EQ(list.size(), numbers.size() * 80);
    for (size_t i = 0; i < numbers.size(); ++i) {
      const std::string want = SubjectOf(numbers[i]);
      const std::string number = std::to_string(numbers[i]);
      ASSERT_EQ(list.substr(i * 80 + 45, want.size()), want) << "header " << i;
      ASSERT_EQ(list.substr(i * 80 + 1, number.size()), number)
          << "header " << i;
    }
  }
}

}  // namespace
