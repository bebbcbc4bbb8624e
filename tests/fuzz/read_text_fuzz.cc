// Fuzz target: the text-file reader that both programs read every capture,
// configuration, template and terminal file with, through read buffers of
// any size from 1 byte up.
//
// Input: the buffer size (1 to 256), the line maximum (1 to 255, or 255),
// then the file's bytes.
//
// Properties:
//  - read line by line, the file gives exactly the lines of a plain
//    reading of the line rules: a CR, a CR LF or a lone LF ends a line,
//    Ctrl-Z ends the file, a longer line is cut to the maximum and the rest
//    of it skipped, no extra empty line after a final line end;
//  - read character by character, it gives exactly its bytes up to the
//    first Ctrl-Z;
//  - whatever the buffer size, nothing is reported as a read error.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::vector<std::string> Lines(const std::string& data, size_t max_len) {
  std::vector<std::string> lines;
  const std::string text = data.substr(0, data.find('\x1a'));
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const size_t buffer_size = 1 + in.Byte();
  const uint8_t m = in.Byte();
  const size_t max_len = m == 0 ? 255 : m;
  const std::string bytes = in.Rest();
  const std::string path = fuzz::ScratchDir() + "/TEXT.TXT";
  fuzz::WriteBytes(path, bytes);

  std::vector<char> buffer(buffer_size);
  platform::TextIn f;
  FUZZ_CHECK(platform::OpenTextIn(f, path, buffer) == 0);
  std::vector<std::string> got;
  std::string line;
  while (!platform::TextAtEnd(f)) {
    FUZZ_CHECK(platform::ReadTextLine(f, &line, max_len) == 0, "read error");
    got.push_back(line);
    FUZZ_CHECK(got.size() <= bytes.size() + 1, "more lines than bytes");
  }
  FUZZ_CHECK(f.pending_error == 0, "pending error %d", f.pending_error);
  platform::CloseTextIn(f);
  const std::vector<std::string> want = Lines(bytes, max_len);
  FUZZ_CHECK(got == want, "buffer %zu, max %zu: %zu lines, expected %zu",
             buffer_size, max_len, got.size(), want.size());

  platform::TextIn g;
  FUZZ_CHECK(platform::OpenTextIn(g, path, buffer) == 0);
  std::string chars;
  char c;
  while (platform::ReadTextChar(g, &c)) chars += c;
  FUZZ_CHECK(g.pending_error == 0);
  platform::CloseTextIn(g);
  FUZZ_CHECK(chars == bytes.substr(0, bytes.find('\x1a')),
             "characters differ (buffer %zu)", buffer_size);
  return 0;
}
