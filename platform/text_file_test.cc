#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/io_error.h"
#include "tests/temp_dir.h"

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

}  // namespace
}  // namespace platform
