// MCV_WATCH: converts each capture once the terminal has closed it.
#include <string>
#include <vector>

#include "platform/process.h"
#include "watch/watch.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::Exit(watch::WatchMain(args));
}
