#include "platform/text_file.h"

#include <fcntl.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/io_error.h"
#include "platform/regular_file.h"
#include "platform/text_file_scan.h"
#include "platform/sys_file.h"

namespace platform {
namespace {

constexpr char kCtrlZ = 26;
constexpr size_t kOutBuffer = 8192;

// Makes sure at least one unread byte is in the buffer, unless the file is
// used up or a read failed. Returns false when no byte is available.
bool Fill(TextIn& f) {
  if (f.ctrl_z) return false;
  if (f.start < f.end) return true;
  if (f.at_eof || f.stopped || f.pending_error || f.fd < 0) return false;
  if (f.before_read != nullptr && !f.before_read(f.before_read_context)) {
    f.stopped = true;
    return false;
  }
  if (int e = CheckFault(FileOp::kRead, f.path)) {
    f.pending_error = e;
    return false;
  }
  for (;;) {
    size_t n = 0;
    if (int e = sys::Read(f.fd, f.buffer.data(), f.buffer.size(), &n)) {
      if (e == EINTR) continue;
      f.pending_error = e;
      return false;
    }
    if (n == 0) {
      f.at_eof = true;
      return false;
    }
    f.start = 0;
    f.end = static_cast<size_t>(n);
    if (f.after_read != nullptr) {
      f.after_read(f.after_read_context,
                   std::string_view(f.buffer.data(), f.end));
    }
    return true;
  }
}

// The next byte without taking it; false at the end (Ctrl-Z included).
bool Peek(TextIn& f, char* c) {
  if (!Fill(f)) return false;
  if (f.buffer[f.start] == kCtrlZ) {
    f.at_eof = true;
    f.ctrl_z = true;
    return false;
  }
  *c = f.buffer[f.start];
  return true;
}

int FlushOut(TextOut& f) {
  if (f.error || f.pending.empty()) {
    f.pending.clear();
    return f.error;
  }
  if (int e = CheckFault(FileOp::kWrite, f.path)) {
    f.error = e;
    f.pending.clear();
    return e;
  }
  // Where the bytes go, for a test that follows every change.
  int64_t at = 0;
  if (FileChangesWatched()) sys::Seek(f.fd, 0, SEEK_CUR, &at);
  size_t done = 0;
  while (done < f.pending.size()) {
    size_t n = 0;
    if (int e = sys::Write(f.fd, f.pending.data() + done,
                           f.pending.size() - done, &n)) {
      if (e == EINTR) continue;
      f.error = e;
      break;
    }
    if (n == 0) {
      f.error = kErrShortWrite;
      break;
    }
    done += n;
  }
  if (done > 0) {
    ReportFileChange(FileChange::kWrite, f.path, at,
                     std::string_view(f.pending.data(), done));
  }
  f.pending.clear();
  return f.error;
}

}  // namespace

// The first CR, LF or Ctrl-Z in [p, end), or end: eight bytes are tested
// at a time for one below 27 (the three line-end characters are 10, 13
// and 26), and only such a byte is looked at on its own.
const char* FindLineEndPortable(const char* p, const char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      uint64_t x;
      std::memcpy(&x, p, 8);
      // The lowest flagged byte is the first one below 27; the flags above
      // it may be false alarms, so each candidate is checked.
      uint64_t below = (x - kOnes * 27) & ~x & kHigh;
      if (below == 0) {
        p += 8;
        continue;
      }
      p += std::countr_zero(below) / 8;
      if (*p == '\r' || *p == '\n' || *p == kCtrlZ) return p;
      ++p;
    }
  }
  while (p < end && *p != '\r' && *p != '\n' && *p != kCtrlZ) ++p;
  return p;
}

#if defined(__SSE2__)
// The same, sixteen bytes compared at a time; the last few bytes as the
// portable scan does.
const char* FindLineEndSse2(const char* p, const char* end) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i eof = _mm_set1_epi8(kCtrlZ);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf)),
                     _mm_cmpeq_epi8(x, eof));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  return FindLineEndPortable(p, end);
}
#endif

namespace {

// The first CR, LF or Ctrl-Z in [p, end), or end, by the fastest scan the
// processor has.
const char* FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  return FindLineEndSse2(p, end);
#else
  return FindLineEndPortable(p, end);
#endif
}

// The line read through the buffer piece by piece, into *line.
int ReadLineInPieces(TextIn& f, std::string* line, size_t max_len) {
  line->clear();
  while (Fill(f)) {
    const char* begin = f.buffer.data() + f.start;
    const char* end = f.buffer.data() + f.end;
    const char* p = FindLineEnd(begin, end);
    size_t run = static_cast<size_t>(p - begin);
    if (line->size() < max_len) {
      line->append(begin, std::min(run, max_len - line->size()));
    }
    f.start += run;
    if (p == end) continue;
    if (*p == kCtrlZ) {
      f.at_eof = true;
      f.ctrl_z = true;
      return 0;
    }
    ++f.start;
    char c;
    if (*p == '\r' && Peek(f, &c) && c == '\n') ++f.start;
    return 0;
  }
  return f.pending_error;
}

}  // namespace

int OpenTextIn(TextIn& f, const std::string& path, std::span<char> buffer) {
  if (buffer.empty()) return EINVAL;
  if (int e = CheckFault(FileOp::kOpen, path)) return e;
  int fd = -1;
  if (int e = OpenRegularFile(path, O_RDONLY, &fd)) return e;
  f = TextIn{};
  f.fd = fd;
  f.buffer = buffer;
  f.path = path;
  return 0;
}

int StartTextAt(TextIn& f, int64_t offset) {
  if (f.fd < 0) return kErrNotOpen;
  if (int e = sys::Seek(f.fd, offset, SEEK_SET, nullptr)) return e;
  f.start = f.end = 0;
  f.at_eof = false;
  return 0;
}

int TextInIdentity(const TextIn& f, FileIdentity* id, int64_t* size) {
  sys::Status st;
  if (f.fd < 0) return kErrNotOpen;
  if (int e = sys::StatusOfOpen(f.fd, &st)) return e;
  id->device = st.device;
  id->inode = st.file;
  *size = st.size;
  return 0;
}

int PathIdentity(const std::string& path, FileIdentity* id) {
  sys::Status st;
  if (int e = sys::StatusOf(path, true, &st)) return e;
  id->device = st.device;
  id->inode = st.file;
  return 0;
}

bool TextAtEnd(TextIn& f) {
  char c;
  return !Peek(f, &c);
}

int ReadTextLine(TextIn& f, std::string* line, size_t max_len) {
  std::string_view view;
  int e = ReadTextLineView(f, line, &view, max_len);
  if (view.data() != line->data()) line->assign(view);
  return e;
}

namespace {

// The next line where it stands in the buffer, its line end taken, when
// the buffer holds it whole (the caller has made sure the buffer holds a
// byte). False, with nothing taken, for a line without its end in the
// buffer and for a CR as the buffer's last byte (its LF may come with the
// next fill, which would overwrite the line): those go the long way.
bool TakeLineInBuffer(TextIn& f, std::string_view* line, size_t max_len) {
  const char* begin = f.buffer.data() + f.start;
  const char* end = f.buffer.data() + f.end;
  const char* p = FindLineEnd(begin, end);
  if (p == end || (*p == '\r' && p + 1 == end)) return false;
  const size_t run = static_cast<size_t>(p - begin);
  *line = std::string_view(begin, std::min(run, max_len));
  if (*p == kCtrlZ) {
    f.start += run;
    f.at_eof = true;
    f.ctrl_z = true;
    return true;
  }
  f.start += run + 1;
  if (*p == '\r' && p[1] == '\n') {
    ++f.start;
  } else if (*p == '\r' && p[1] == kCtrlZ) {
    // What the look for an LF finds: the end of the text.
    f.at_eof = true;
    f.ctrl_z = true;
  }
  return true;
}

}  // namespace

int ReadTextLineView(TextIn& f, std::string* spill, std::string_view* line,
                     size_t max_len) {
  // Converting large capture files spends much of its time here: a line
  // that lies whole in the buffer, its line end included, is handed out
  // where it stands.
  if (Fill(f) && TakeLineInBuffer(f, line, max_len)) return 0;
  int e = ReadLineInPieces(f, spill, max_len);
  *line = *spill;
  return e;
}

size_t ReadTextLineViews(TextIn& f, std::string_view* lines, size_t max_lines,
                         size_t max_len) {
  size_t n = 0;
  while (n < max_lines && !f.ctrl_z && f.start < f.end &&
         f.buffer[f.start] != kCtrlZ &&
         TakeLineInBuffer(f, &lines[n], max_len)) {
    ++n;
  }
  return n;
}

bool ReadTextChar(TextIn& f, char* c) {
  if (!Peek(f, c)) return false;
  ++f.start;
  return true;
}

int ReadTextAfterEnd(TextIn& f, std::string* rest) {
  rest->clear();
  if (!f.ctrl_z) return 0;
  rest->assign(f.buffer.data() + f.start, f.end - f.start);
  f.start = f.end;
  while (f.fd >= 0) {
    if (int e = CheckFault(FileOp::kRead, f.path)) return e;
    size_t n = 0;
    if (int e = sys::Read(f.fd, f.buffer.data(), f.buffer.size(), &n)) {
      if (e == EINTR) continue;
      return e;
    }
    if (n == 0) break;
    rest->append(f.buffer.data(), n);
  }
  return 0;
}

int CloseTextIn(TextIn& f) {
  if (f.fd == kInMemory) {
    f.fd = -1;
    return 0;
  }
  if (f.fd < 0) return kErrNotOpen;
  int fault = CheckFault(FileOp::kClose, f.path);
  int e = sys::Close(f.fd);
  f.fd = -1;
  return fault ? fault : e;
}

int CreateTextOut(TextOut& f, const std::string& path) {
  if (int e = CheckFault(FileOp::kOpen, path)) return e;
  int fd = -1;
  if (int e = OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, &fd)) {
    return e;
  }
  f = TextOut{};
  f.fd = fd;
  f.path = path;
  f.pending.reserve(kOutBuffer);
  return 0;
}

int WriteText(TextOut& f, std::string_view text) {
  if (f.fd < 0 && f.fd != kInMemory) return kErrNotOpen;
  if (f.error) return f.error;
  f.pending.insert(f.pending.end(), text.begin(), text.end());
  if (f.fd != kInMemory && f.pending.size() >= kOutBuffer) return FlushOut(f);
  return 0;
}

int WriteTextLine(TextOut& f, std::string_view text) {
  WriteText(f, text);
  return WriteText(f, "\r\n");
}

int CloseTextOut(TextOut& f) {
  if (f.fd == kInMemory) {
    f.fd = -1;
    return 0;
  }
  if (f.fd < 0) return kErrNotOpen;
  FlushOut(f);
  int fault = CheckFault(FileOp::kClose, f.path);
  int e = sys::Close(f.fd);
  f.fd = -1;
  if (f.error) return f.error;
  return fault ? fault : e;
}

void OpenTextInMemory(TextIn& f, std::span<char> text) {
  f = TextIn{};
  f.fd = kInMemory;
  f.buffer = text;
  f.end = text.size();
  f.at_eof = true;  // the buffer holds all there is
}

void CreateTextOutMemory(TextOut& f) {
  f = TextOut{};
  f.fd = kInMemory;
}

}  // namespace platform
