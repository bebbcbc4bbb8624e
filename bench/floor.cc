// bench_floor: the least a conversion of a capture must do, for the
// benchmark's CPU target (bench/README.md). One thread, one pass: the
// capture read in blocks of 1 MB, the line ends found with memchr, the
// number column's digits taken, every line whose number rises above the
// last one kept copied into an 80-byte record, the records written out
// every 1 MB. No settings, patterns, counters, marks or journal.
//
//   bench_floor CAPTURE OUT [WIDTH]
//
// WIDTH is the number column's width (7 unless told). Prints the number
// of records written; exit code 1 when a file cannot be read or written.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kBlock = size_t{1} << 20;
constexpr size_t kRecord = 80;

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

class Floor {
 public:
  Floor(int out, size_t width) : out_(out), width_(width) {
    records_.resize(kBlock);
  }

  // One line, without its line end.
  void Line(const char* text, size_t size) {
    // The number column: blanks, then digits, and nothing else in it.
    size_t i = 0;
    const size_t columns = size < width_ ? size : width_;
    while (i < columns && text[i] == ' ') ++i;
    if (i == columns) return;
    long number = 0;
    for (; i < columns; ++i) {
      const unsigned d = static_cast<unsigned char>(text[i]) - '0';
      if (d > 9) return;
      number = number * 10 + d;
    }
    if (number <= last_) return;
    last_ = number;
    if (used_ + kRecord > records_.size()) Flush();
    char* record = records_.data() + used_;
    const size_t take = size < kRecord ? size : kRecord;
    std::memcpy(record, text, take);
    std::memset(record + take, ' ', kRecord - take);
    used_ += kRecord;
    ++count_;
  }

  bool Flush() {
    if (used_ > 0 && !WriteAll(out_, records_.data(), used_)) failed_ = true;
    used_ = 0;
    return !failed_;
  }

  long count() const { return count_; }

 private:
  int out_;
  size_t width_;
  std::vector<char> records_;
  size_t used_ = 0;
  long last_ = -1;
  long count_ = 0;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_floor CAPTURE OUT [WIDTH]\n");
    return 2;
  }
  const size_t width = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 7;
  const int in = ::open(argv[1], O_RDONLY);
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || width == 0) {
    std::perror(in < 0 ? argv[1] : argv[2]);
    return 1;
  }
  Floor floor(out, width);
  // A block, and room before it for the piece of a line left over from
  // the block before (a line longer than a block is cut there).
  std::vector<char> buffer(2 * kBlock);
  size_t carried = 0;
  for (;;) {
    const ssize_t got = ::read(in, buffer.data() + carried, kBlock);
    if (got < 0) {
      std::perror(argv[1]);
      return 1;
    }
    const size_t end = carried + static_cast<size_t>(got);
    const char* at = buffer.data();
    const char* stop = buffer.data() + end;
    for (;;) {
      const char* nl =
          static_cast<const char*>(std::memchr(at, '\n', stop - at));
      if (nl == nullptr) break;
      size_t size = static_cast<size_t>(nl - at);
      if (size > 0 && at[size - 1] == '\r') --size;
      floor.Line(at, size);
      at = nl + 1;
    }
    carried = static_cast<size_t>(stop - at);
    if (got == 0) {
      if (carried > 0) floor.Line(at, carried);
      break;
    }
    if (carried > kBlock) carried = 0;  // no line end in a whole block
    std::memmove(buffer.data(), at, carried);
  }
  if (!floor.Flush() || ::close(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  ::close(in);
  std::printf("%ld\n", floor.count());
  return 0;
}
