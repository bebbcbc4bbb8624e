#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "platform/text_file_scan.h"
#include "tests/temp_dir.h"
#include "tests/test_seed.h"

namespace platform {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::vector<std::string> ReadAllLines(const std::string& path,
                                      size_t buffer_size) {
  std::vector<char> buffer(buffer_size);
  TextIn f;
  EXPECT_EQ(OpenTextIn(f, path, buffer), 0);
  std::vector<std::string> lines;
  std::string line;
  while (!TextAtEnd(f)) {
    EXPECT_EQ(ReadTextLine(f, &line), 0);
    lines.push_back(line);
  }
  EXPECT_EQ(CloseTextIn(f), 0);
  return lines;
}

TEST(TextInTest, LineEndsCtrlZAndLongLines) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\r\n\x1a"
       "b\r\n",
       {"a"}},
      {"ab\x1a", {"ab"}},
      {std::string("a\0b", 3) + "\n", {std::string("a\0b", 3)}},
      {std::string(300, 'x') + "\r\ny", {std::string(255, 'x'), "y"}},
  };
  for (const Case& c : cases) {
    for (size_t buffer_size : {1u, 2u, 3u, 4096u}) {
      TempDir dir;
      WriteFile(dir / "T.TXT", c.bytes);
      EXPECT_EQ(ReadAllLines(dir / "T.TXT", buffer_size), c.lines)
          << "bytes: " << c.bytes.substr(0, 20) << " buffer " << buffer_size;
    }
  }
}

// The line rules read plainly, one byte after the other.
std::vector<std::string> PlainLines(const std::string& bytes, size_t max_len) {
  const std::string text = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    std::string line;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n')
      line += text[i++];
    if (i < text.size()) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
    }
    lines.push_back(line.substr(0, max_len));
  }
  return lines;
}

// A random file of up to `below` bytes with every kind of byte near the
// line ends; without a Ctrl-Z when ctrl_z_cut (the text cut before it).
std::string RandomText(std::mt19937& rng, size_t below, bool ctrl_z_cut) {
  const std::string often = "\r\n\x1a\t a\x80\xff\x01\x1b";
  std::string bytes;
  const size_t size = rng() % below;
  for (size_t i = 0; i < size; ++i) {
    const unsigned r = rng() % 16;
    bytes += r < 6   ? often[rng() % often.size()]
             : r < 8 ? static_cast<char>(rng() % 256)
                     : static_cast<char>('A' + r);
  }
  if (ctrl_z_cut) bytes.erase(std::min(bytes.find('\x1a'), bytes.size()));
  return bytes;
}

TEST(TextInTest, LinesInPlaceAgreeWithAPlainReading) {
  // The reader hands out lines where they stand in the buffer and looks
  // for line ends eight bytes at a time: on random files with every kind
  // of byte near the line ends, through buffers of every small size, the
  // lines must be those of the plain reading.
  std::mt19937 rng(15);
  TempDir dir;
  for (int round = 0; round < 3000; ++round) {
    const std::string bytes = RandomText(rng, 120, round % 7 == 0);
    const size_t max_len = round % 3 == 0 ? 255 : 1 + rng() % 20;
    const size_t buffer_size = round % 5 == 0 ? 4096 : 1 + rng() % 40;
    WriteFile(dir / "R.TXT", bytes);
    std::vector<char> buffer(buffer_size);
    TextIn f;
    ASSERT_EQ(OpenTextIn(f, dir / "R.TXT", buffer), 0);
    std::vector<std::string> got;
    std::string spill;
    std::string copy;
    while (!TextAtEnd(f)) {
      // Both ways of reading, taken in turns.
      if (got.size() % 2 == 0) {
        std::string_view line;
        ASSERT_EQ(ReadTextLineView(f, &spill, &line, max_len), 0);
        got.emplace_back(line);
      } else {
        ASSERT_EQ(ReadTextLine(f, &copy, max_len), 0);
        got.push_back(copy);
      }
    }
    EXPECT_EQ(f.pending_error, 0);
    std::string rest;
    EXPECT_EQ(ReadTextAfterEnd(f, &rest), 0);
    CloseTextIn(f);
    ASSERT_EQ(got, PlainLines(bytes, max_len))
        << "round " << round << " buffer " << buffer_size << " max " << max_len;
    // And what follows the text's Ctrl-Z, byte for byte.
    const size_t ctrl_z = bytes.find('\x1a');
    ASSERT_EQ(rest, ctrl_z == std::string::npos ? "" : bytes.substr(ctrl_z))
        << "round " << round << " buffer " << buffer_size;
  }
}

TEST(TextInTest, ManyLinesAtOnceAgreeWithAPlainReading) {
  // ReadTextLineViews hands out many lines of the buffer at once, and none
  // where ReadTextLineView must read or gather: read that way, in turns
  // with ReadTextLineView, as the conversion's reader does, random files
  // must give the lines of the plain reading, and the reads of the file
  // must be the same (the bytes after the Ctrl-Z).
  std::mt19937 rng(16);
  TempDir dir;
  for (int round = 0; round < 3000; ++round) {
    const std::string bytes = RandomText(rng, 200, round % 7 == 0);
    const size_t max_len = round % 3 == 0 ? 255 : 1 + rng() % 20;
    const size_t buffer_size = round % 5 == 0 ? 4096 : 1 + rng() % 40;
    WriteFile(dir / "R.TXT", bytes);
    std::vector<char> buffer(buffer_size);
    TextIn f;
    ASSERT_EQ(OpenTextIn(f, dir / "R.TXT", buffer), 0);
    std::vector<std::string> got;
    std::string spill;
    std::string_view some[8];
    while (!TextAtEnd(f)) {
      const size_t n = ReadTextLineViews(f, some, 1 + rng() % 8, max_len);
      for (size_t i = 0; i < n; ++i) got.emplace_back(some[i]);
      if (n > 0) continue;
      std::string_view line;
      ASSERT_EQ(ReadTextLineView(f, &spill, &line, max_len), 0);
      got.emplace_back(line);
    }
    std::string rest;
    EXPECT_EQ(ReadTextAfterEnd(f, &rest), 0);
    CloseTextIn(f);
    ASSERT_EQ(got, PlainLines(bytes, max_len))
        << "round " << round << " buffer " << buffer_size << " max " << max_len;
    const size_t ctrl_z = bytes.find('\x1a');
    ASSERT_EQ(rest, ctrl_z == std::string::npos ? "" : bytes.substr(ctrl_z))
        << "round " << round << " buffer " << buffer_size;
  }
}

TEST(TextInTest, ReadCharStopsAtCtrlZ) {
  TempDir dir;
  WriteFile(dir / "T.TPL", "a\r\n\x1aZ");
  std::vector<char> buffer(16);
  TextIn f;
  ASSERT_EQ(OpenTextIn(f, dir / "T.TPL", buffer), 0);
  std::string got;
  char c;
  while (ReadTextChar(f, &c)) got.push_back(c);
  EXPECT_EQ(got, "a\r\n");
  EXPECT_EQ(f.pending_error, 0);
  CloseTextIn(f);
}

// What follows a Ctrl-Z comes back byte for byte, whether the text was
// read by lines or by characters and wherever the buffer's edges fall.
TEST(TextInTest, BytesAfterTheEnd) {
  const std::string tail = "\x1aworld\r\nBR X\x1a\r\nEND\r\n";
  for (bool by_char : {false, true}) {
    for (size_t buffer_size : {1u, 2u, 5u, 4096u}) {
      TempDir dir;
      WriteFile(dir / "T.TXT", "a\r\nhello" + tail);
      std::vector<char> buffer(buffer_size);
      TextIn f;
      ASSERT_EQ(OpenTextIn(f, dir / "T.TXT", buffer), 0);
      std::string text, line;
      char c;
      if (by_char) {
        while (ReadTextChar(f, &c)) text.push_back(c);
      } else {
        while (!TextAtEnd(f) && ReadTextLine(f, &line) == 0) text += line + "|";
      }
      EXPECT_EQ(text, by_char ? "a\r\nhello" : "a|hello|");
      std::string rest = "stale";
      EXPECT_EQ(ReadTextAfterEnd(f, &rest), 0);
      EXPECT_EQ(rest, tail) << "buffer " << buffer_size;
      EXPECT_EQ(CloseTextIn(f), 0);
    }
  }
  // A text that ends with its file has nothing after it.
  TempDir dir;
  WriteFile(dir / "T.TXT", "a\r\n");
  std::vector<char> buffer(16);
  TextIn f;
  ASSERT_EQ(OpenTextIn(f, dir / "T.TXT", buffer), 0);
  std::string line, rest = "stale";
  while (!TextAtEnd(f)) ReadTextLine(f, &line);
  EXPECT_EQ(ReadTextAfterEnd(f, &rest), 0);
  EXPECT_EQ(rest, "");
  CloseTextIn(f);
}

TEST(TextInTest, ReadFailureStaysPending) {
  TempDir dir;
  WriteFile(dir / "T.TXT", "a\r\nb\r\n");
  std::vector<char> buffer(2);
  TextIn f;
  ASSERT_EQ(OpenTextIn(f, dir / "T.TXT", buffer), 0);
  InjectFault(FileOp::kRead, "T.TXT", 1, EIO);
  std::string line;
  ReadTextLine(f, &line);
  EXPECT_TRUE(TextAtEnd(f));
  EXPECT_EQ(f.pending_error, EIO);
  ClearFaults();
  CloseTextIn(f);
  EXPECT_EQ(OpenTextIn(f, dir.path(), buffer), EISDIR);
}

TEST(TextOutTest, WritesCrLfAndReportsFailures) {
  TempDir dir;
  TextOut f;
  ASSERT_EQ(CreateTextOut(f, dir / "O.TXT"), 0);
  WriteText(f, "512");
  WriteTextLine(f, "");
  WriteTextLine(f, "x");
  EXPECT_EQ(CloseTextOut(f), 0);
  EXPECT_EQ(ReadFile(dir / "O.TXT"), "512\r\nx\r\n");

  ASSERT_EQ(CreateTextOut(f, dir / "F.TXT"), 0);
  InjectFault(FileOp::kWrite, "F.TXT", 0, ENOSPC);
  WriteTextLine(f, "lost");
  EXPECT_EQ(CloseTextOut(f), ENOSPC);
  ClearFaults();
}

// The scan for a line's end, portable and (where the processor has it) on
// SSE2, against the plain definition: the first CR, LF or Ctrl-Z, on
// random stretches of every length from every alignment, with the three
// and their neighbours (9, 11, 12, 25, 27, 128 + each) often among them.
TEST(TextFileScanTest, LineEndScansFindTheFirstLineEnd) {
  std::mt19937 rng(testing_support::TestSeed("text stretches"));
  const std::string often = "\r\n\x1a\t\x0b\x0c\x19\x1b\x8d\x8a\x9a aZ";
  std::string text(200, ' ');
  for (int round = 0; round < 20000; ++round) {
    const int rare = 1 + static_cast<int>(rng() % 64);
    for (char& c : text) {
      c = rng() % rare == 0 ? often[rng() % often.size()]
                            : static_cast<char>(32 + rng() % 224);
    }
    const size_t from = rng() % 40;
    const size_t to = from + rng() % (text.size() - from + 1);
    const char* p = text.data() + from;
    const char* end = text.data() + to;
    const char* want = p;
    while (want < end && *want != '\r' && *want != '\n' && *want != 26) ++want;
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(FindLineEndPortable(p, end) - p, want - p);
#if defined(__SSE2__)
    ASSERT_EQ(FindLineEndSse2(p, end) - p, want - p);
#endif
  }
}

}  // namespace
}  // namespace platform
