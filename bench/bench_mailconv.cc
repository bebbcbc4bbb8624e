// MAILCONV_BENCH: the benchmark build of MAILCONV (bench/run_bench.py).
// The same library as MAILCONV; its main differs in one thing alone: the
// flushes to the disk are turned off, so that the benchmark times the
// converter's own work. Not part of the kit.
#include <string>
#include <vector>

#include "converter/driver.h"
#include "platform/durable.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::SetFlushesForTesting(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::Exit(converter::ConverterMain(args));
}
