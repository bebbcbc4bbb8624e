#include "platform/process.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "platform/process_system.h"
#include "platform/sys_file.h"

namespace platform {
namespace {

std::optional<Date>& FixedDate() {
  static std::optional<Date> date;
  return date;
}

bool& OutClosed() {
  static bool closed = false;
  return closed;
}

std::vector<void (*)()>& Cleanups() {
  static std::vector<void (*)()> cleanups;
  return cleanups;
}

void RunCleanups() {
  auto& cleanups = Cleanups();
  while (!cleanups.empty()) {
    void (*cleanup)() = cleanups.back();
    cleanups.pop_back();
    cleanup();
  }
}

}  // namespace

Date Today() {
  if (FixedDate()) return *FixedDate();
  // The converter asks once per list line; the local-time conversion is
  // done again only when the clock has moved on by a second. Each thread
  // keeps its own (the list lines are parsed on worker threads).
  thread_local std::time_t last = -1;
  thread_local Date today;
  std::time_t now = std::time(nullptr);
  if (now != last) {
    const std::tm local = LocalTime(now);
    today = Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    last = now;
  }
  return today;
}

std::optional<std::string>& FixedBootId() {
  static std::optional<std::string> id;
  return id;
}

std::string BootId() {
  if (FixedBootId()) return *FixedBootId();
  static const std::string id = ReadBootId();
  return id;
}

void SetBootIdForTesting(std::optional<std::string> id) {
  FixedBootId() = std::move(id);
}

void SetTodayForTesting(std::optional<Date> date) {
  FixedDate() = date;
}

void Out(std::string_view text) {
  if (OutClosed() || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    FatalIoError("write", "standard output", errno ? errno : kErrShortWrite);
  }
}

void OutLine(std::string_view text) {
  Out(text);
  Out("\n");
}

void OutFlush() {
  if (OutClosed()) return;
  if (std::fflush(stdout) != 0) {
    FatalIoError("write", "standard output", errno ? errno : kErrShortWrite);
  }
}

void OutClose() {
  if (OutClosed()) return;
  OutFlush();
  OutClosed() = true;
  if (std::fclose(stdout) != 0) {
    FatalIoError("close", "standard output", errno ? errno : kErrShortWrite);
  }
}

void ErrLine(std::string_view text) {
  if (!OutClosed()) OutFlush();
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void AtExit(void (*cleanup)()) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    // The list must exist before the handler is registered, so that it is
    // destroyed only after the handler has run at exit.
    Cleanups();
    std::atexit(RunCleanups);
  }
  Cleanups().push_back(cleanup);
}

void Exit(int code) {
  RunCleanups();
  if (!OutClosed()) std::fflush(stdout);
  std::exit(code);
}

void FatalIoError(std::string_view operation, std::string_view file,
                  int error) {
  // The text says what happened; the number is the one the system's
  // programs show (DOS's own on Windows).
  const int shown = sys::ShownErrorNumber(error);
  RunCleanups();
  if (!OutClosed()) std::fflush(stdout);
  std::fprintf(stderr, "Runtime error %d: %.*s %.*s: %s\n", shown,
               static_cast<int>(operation.size()), operation.data(),
               static_cast<int>(file.size()), file.data(),
               IoErrorText(error).c_str());
  std::_Exit(shown > 0 && shown < 256 ? shown : 255);
}

}  // namespace platform
