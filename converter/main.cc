// MAILCONV: converts a BBS message list captured by the terminal program
// into the terminal program's list files.
#include <string>
#include <vector>

#include "converter/driver.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::Exit(converter::ConverterMain(args));
}
