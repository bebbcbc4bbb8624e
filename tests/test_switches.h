// The switches of the test builds of MAILCONV (tests/paced_mailconv.cc,
// and the benchmark's build in bench/): read from the environment of the
// test build alone and handed to the libraries through their setters for
// tests. The programs as delivered read none of them.
//
//   MAILCONV_TEST_KILL_AT=n    SIGKILL right before the n-th operation that
//                              may change a file (platform/io_error.h)
//   MAILCONV_NOSYNC=1          no flush to the disk (platform/durable.h)
//   MAILCONV_WRITE_AT_ONCE=1   every write as its step comes, no writing
//                              behind (converter/driver.h)
//   MAILCONV_TEST_LOG_BYTES=n  the log of writing behind goes to the files
//                              every n bytes (converter/list_files.h)
//
// A switch given as "" or "0" is off.
#ifndef TESTS_TEST_SWITCHES_H_
#define TESTS_TEST_SWITCHES_H_

#include <cstdlib>
#include <string>
#include <string_view>

#include "converter/driver.h"
#include "converter/list_files.h"
#include "platform/durable.h"
#include "platform/io_error.h"

namespace test_switches {

inline constexpr char kKillAt[] = "MAILCONV_TEST_KILL_AT";
inline constexpr char kNoSync[] = "MAILCONV_NOSYNC";
inline constexpr char kWriteAtOnce[] = "MAILCONV_WRITE_AT_ONCE";
inline constexpr char kLogBytes[] = "MAILCONV_TEST_LOG_BYTES";

inline bool On(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

inline long Number(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? 0 : std::strtol(v, nullptr, 10);
}

// Hands the switches set in the environment to the libraries; called at
// the start of a test build's main, before anything runs.
inline void Apply() {
  if (long n = Number(kKillAt); n > 0) platform::SetKillAtForTesting(n);
  if (On(kNoSync)) platform::SetFlushesForTesting(false);
  if (On(kWriteAtOnce)) converter::SetWriteAtOnceForTesting(true);
  if (long n = Number(kLogBytes); n > 0) {
    converter::SetLogBytesForTesting(static_cast<size_t>(n));
  }
}

}  // namespace test_switches

#endif  // TESTS_TEST_SWITCHES_H_
