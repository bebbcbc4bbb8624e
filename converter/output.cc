#include "converter/output.h"

#include <charconv>

#include "common/helpers.h"
#include "converter/list_files.h"
#include "converter/settings.h"
#include "platform/line_console.h"
#include "platform/process.h"

namespace converter {

bool Talk(int level) {
  return Silent < level;
}

// Every line waits for the headers still buffered for a list (see
// SettlePendingWrites): a failed write of one is reported before it.
void Say(std::string_view text) {
  SettlePendingWrites();
  platform::ConsoleSync();
  platform::Out(text);
}

void SayLine(std::string_view text) {
  SettlePendingWrites();
  platform::ConsoleSync();
  platform::OutLine(text);
}

void SayLineAtColumn1(std::string_view text) {
  SettlePendingWrites();
  platform::ConsoleColumn1();
  platform::OutLine(text);
}

void SayError(std::string_view text) {
  std::string line(text);
  line += kBell;
  SayLine(line);
}

std::string Padded79(std::string_view text) {
  std::string line(text);
  common::PadRight(line, ' ', 79);
  return line;
}

void ShowProgress(std::string_view text) {
  common::HideCursor();
  platform::ConsoleStatus(text);
  common::ShowCursor();
}

void ConsoleBell() {
  platform::ConsoleWrite("\a");
}

std::string Dec(int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

void Fail(int code) {
  platform::OutClose();
  platform::Exit(code);
}

}  // namespace converter
