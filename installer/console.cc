/*
 * Sends each message to the test sink first, then to the bound writer or, with none bound, to
 * standard output.
 */
#include "installer/console.h"

#include <string>

#include "platform/process.h"

namespace installer {
namespace {

ConsoleWriter writer = nullptr;
ConsoleSink test_sink = nullptr;
FailHandler fail_handler = nullptr;

}  // namespace

void ConsoleWrite(std::string_view text) {
  if (test_sink) test_sink(text);
  if (writer) {
    writer(text);
    return;
  }
  // No screen: standard output, with the platform's own line ends.
  std::string plain;
  // Dropping each CR turns the callers' CR LF into a bare LF.
  for (char c : text) {
    if (c != '\r') plain.push_back(c);
  }
  platform::Out(plain);
}

void ConsoleLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  ConsoleWrite(line);
}

void BindConsoleWriter(ConsoleWriter w) {
  writer = w;
}

void SetConsoleSinkForTesting(ConsoleSink sink) {
  test_sink = sink;
}

void Fail(int code) {
  // The handler must throw: if it returned, control would go on to the real exit.
  if (fail_handler) fail_handler(code);
  platform::Exit(code);
}

void SetFailHandlerForTesting(FailHandler handler) {
  fail_handler = handler;
}

}  // namespace installer
