// The test build of MCV_INST: its main sequence on the headless screen,
// in the current directory, its keys the bytes of a file (characters, or 0
// and a scan code, as a DOS program reads them), in groups apart by a line
// feed (10, which no key gives: Enter is 13): the keys of a group are typed
// at once, and between groups no key is waiting. The last screen goes to
// standard error when the program ends; a key waited for after the file's
// keys ran out ends it with exit code 99. Built for Linux and for Windows,
// so that the runs of the two can be compared.
//
//   installer_headless <key file>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "installer/driver.h"
#include "platform/process.h"
#include "platform/screen_console.h"
#include "platform/screen_headless.h"

namespace {

constexpr int kWaitedForKey = 99;

void OnStarved(const char* what) {
  std::fprintf(stderr, "%s\n%s\n", what, platform::ScreenTextUtf8().c_str());
  std::fflush(stderr);
  platform::Exit(kWaitedForKey);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: installer_headless <key file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string keys((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  platform::StartHeadlessScreen();
  platform::SetHeadlessStarvedHandler(OnStarved);
  platform::SetHeadlessDumpOnStop(true);
  size_t start = 0;
  while (start < keys.size()) {
    size_t end = keys.find('\n', start);
    if (end == std::string::npos) end = keys.size();
    platform::HeadlessPushKeys(
        std::string_view(keys).substr(start, end - start));
    platform::HeadlessPushPause();
    start = end + 1;
  }
  platform::Exit(installer::RunInstaller());
}
