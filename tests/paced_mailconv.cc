// A test build of MAILCONV whose run can be held at a chosen moment: with
// MAILCONV_PACE set (see tests/paced_run.h), the file layer stops before
// the chosen read of one file until the test lets it go on. So a test can
// send a signal, take a file away or add to the capture at an exact point
// of the conversion, with the capture an ordinary file. Without the
// variable it is MAILCONV as delivered.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "converter/driver.h"
#include "platform/io_error.h"
#include "platform/process.h"
#include "tests/paced_run.h"

namespace {

std::string g_file;  // a part of the name of the file to hold
int g_read = 0;      // before which read of it (from 1)
std::string g_dir;   // where the handshake files are
int g_reads = 0;

int HoldBeforeRead(platform::FileOp op, std::string_view path) {
  if (op != platform::FileOp::kRead ||
      path.find(g_file) == std::string_view::npos || ++g_reads != g_read) {
    return 0;
  }
  std::error_code ignored;
  std::filesystem::create_directories(g_dir, ignored);
  testing_support::WriteFile(g_dir + "/" + paced::kHeld, "");
  while (!std::filesystem::exists(g_dir + "/" + paced::kGo)) ::usleep(1000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* pace = std::getenv(paced::kVariable)) {
    paced::Plan plan;
    if (paced::ParsePlan(pace, &plan)) {
      g_file = plan.file;
      g_read = plan.read;
      g_dir = plan.dir;
      platform::SetFileOpHookForTesting(HoldBeforeRead);
    }
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::Exit(converter::ConverterMain(args));
}
