// The scan for the end of a line that text_file.cc reads lines with, in
// its two forms: the portable one, which every processor runs, and the
// one on SSE2's sixteen-byte compares where the processor has them. Both
// are here so that the tests hold them to the same results on the
// processor that has both.
#ifndef PLATFORM_TEXT_FILE_SCAN_H_
#define PLATFORM_TEXT_FILE_SCAN_H_

namespace platform {

// The first CR, LF or Ctrl-Z in [p, end), or end.
const char* FindLineEndPortable(const char* p, const char* end);
#if defined(__SSE2__)
const char* FindLineEndSse2(const char* p, const char* end);
#endif

}  // namespace platform

#endif  // PLATFORM_TEXT_FILE_SCAN_H_
