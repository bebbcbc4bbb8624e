// The test build of MAILCONV: the converter's library with a main that
// reads the test switches from the environment (tests/test_switches.h)
// and can hold its run at a chosen moment: with MAILCONV_PACE set (see
// tests/paced_run.h), the file layer stops before the chosen read of one
// file until the test lets it go on, and the capture's reader runs in
// step with the conversion (SetLockstepReaderForTesting), so a test can
// send a signal, take a file away or add to the capture at an exact point
// of the conversion, with the capture an ordinary file. With
// MAILCONV_TEST_COUNT_CHANGES=<file>, the number of operations that may
// change a file (those MAILCONV_TEST_KILL_AT counts) is written to that
// file at the end of the run, so that a test can pick kill points within
// a whole run. With none of these variables it is MAILCONV as delivered.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "converter/driver.h"
#include "converter/line_pipeline.h"
#include "platform/io_error.h"
#include "platform/process.h"
#include "tests/paced_run.h"
#include "tests/test_switches.h"

namespace {

inline constexpr char kCountVariable[] = "MAILCONV_TEST_COUNT_CHANGES";

std::string g_file;  // a part of the name of the file to hold
int g_read = 0;      // before which read of it (from 1)
std::string g_dir;   // where the handshake files are
int g_reads = 0;
bool g_pacing = false;
std::string g_count_file;
std::atomic<long> g_changes{0};

int OnFileOp(platform::FileOp op, std::string_view path) {
  if (platform::MayChangeAFile(op)) g_changes.fetch_add(1);
  if (!g_pacing || op != platform::FileOp::kRead ||
      path.find(g_file) == std::string_view::npos || ++g_reads != g_read) {
    return 0;
  }
  std::error_code ignored;
  std::filesystem::create_directories(g_dir, ignored);
  testing_support::WriteFile(g_dir + "/" + paced::kHeld, "");
  while (!std::filesystem::exists(g_dir + "/" + paced::kGo)) ::usleep(1000);
  return 0;
}

void WriteCount() {
  testing_support::WriteFile(g_count_file, std::to_string(g_changes.load()));
}

}  // namespace

int main(int argc, char** argv) {
  test_switches::Apply();
  if (const char* pace = std::getenv(paced::kVariable)) {
    paced::Plan plan;
    if (paced::ParsePlan(pace, &plan)) {
      g_file = plan.file;
      g_read = plan.read;
      g_dir = plan.dir;
      g_pacing = true;
      converter::SetLockstepReaderForTesting(true);
    }
  }
  if (const char* count = std::getenv(kCountVariable); count && *count) {
    g_count_file = count;
    platform::AtExit(WriteCount);
  }
  if (g_pacing || !g_count_file.empty()) {
    platform::SetFileOpHookForTesting(OnFileOp);
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::Exit(converter::ConverterMain(args));
}
