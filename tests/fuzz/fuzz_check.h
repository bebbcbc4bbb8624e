// Shared helpers of the fuzz targets: a property check that stops the run
// with a readable line (libFuzzer then keeps the input as a crash), a
// reader that takes typed values off the front of the fuzz input, and a
// scratch directory for targets that work on files.
#ifndef TESTS_FUZZ_FUZZ_CHECK_H_
#define TESTS_FUZZ_FUZZ_CHECK_H_

#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// A property that must hold for every input. On failure a line names the
// property (and the optional printf-style details) and the process aborts,
// which libFuzzer reports as a crash and keeps the input.
#define FUZZ_CHECK(cond, ...)                               \
  do {                                                      \
    if (!(cond)) {                                          \
      fuzz::FailProperty(__FILE__, __LINE__,                \
                         #cond __VA_OPT__(, ) __VA_ARGS__); \
    }                                                       \
  } while (0)

namespace fuzz {

[[noreturn]] inline void FailProperty(const char* file, int line,
                                      const char* cond,
                                      const char* format = nullptr, ...) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, cond);
  if (format) {
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "  ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
  }
  std::abort();
}

}  // namespace fuzz

namespace fuzz {

// Takes values off the front of the input; past its end every value is 0
// and every text empty, so a target never reads out of bounds.
class Input {
 public:
  Input(const uint8_t* data, size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}
  uint8_t Byte() {
    return pos_ < size_ ? static_cast<uint8_t>(data_[pos_++]) : 0;
  }
  bool Bool() { return Byte() & 1; }
  // Up to the next byte equal to stop (which is taken away) or the end.
  std::string Until(char stop) {
    std::string out;
    while (pos_ < size_ && data_[pos_] != stop) out += data_[pos_++];
    if (pos_ < size_) ++pos_;
    return out;
  }
  std::string Rest() {
    std::string out(data_ + pos_, size_ - pos_);
    pos_ = size_;
    return out;
  }
  bool Done() const { return pos_ >= size_; }

 private:
  const char* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A directory of this process's own, made at the first call and removed
// when the process ends. In memory where the system offers it (/dev/shm).
inline const std::string& ScratchDir() {
  static std::string dir;
  if (dir.empty()) {
    std::string base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/mailconv-fuzz-XXXXXX";
    const char* made = ::mkdtemp(tmpl.data());
    if (!made) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir = made;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
  }
  return dir;
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// Text shown in a failure line: bytes outside printable ASCII as \xNN.
inline std::string Printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZ_CHECK_H_
