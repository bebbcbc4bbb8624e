#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/io_error.h"
#include "platform/regular_file.h"

namespace platform {
namespace {

constexpr char kCtrlZ = 26;
constexpr size_t kOutBuffer = 8192;

// Makes sure at least one unread byte is in the buffer, unless the file is
// used up or a read failed. Returns false when no byte is available.
bool Fill(TextIn& f) {
  if (f.ctrl_z) return false;
  if (f.start < f.end) return true;
  if (f.at_eof || f.pending_error || f.fd < 0) return false;
  if (int e = CheckFault(FileOp::kRead, f.path)) {
    f.pending_error = e;
    return false;
  }
  for (;;) {
    ssize_t n = ::read(f.fd, f.buffer.data(), f.buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      f.pending_error = errno;
      return false;
    }
    if (n == 0) {
      f.at_eof = true;
      return false;
    }
    f.start = 0;
    f.end = static_cast<size_t>(n);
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
  size_t done = 0;
  while (done < f.pending.size()) {
    ssize_t n = ::write(f.fd, f.pending.data() + done, f.pending.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      f.error = errno;
      break;
    }
    if (n == 0) {
      f.error = kErrShortWrite;
      break;
    }
    done += static_cast<size_t>(n);
  }
  f.pending.clear();
  return f.error;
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

bool TextAtEnd(TextIn& f) {
  char c;
  return !Peek(f, &c);
}

int ReadTextLine(TextIn& f, std::string* line, size_t max_len) {
  line->clear();
  // Scans the buffer for the end of the line a run at a time: converting
  // large capture files spends most of its time here.
  while (Fill(f)) {
    const char* begin = f.buffer.data() + f.start;
    const char* end = f.buffer.data() + f.end;
    const char* p = begin;
    while (p < end && *p != '\r' && *p != '\n' && *p != kCtrlZ) ++p;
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
    ssize_t n = ::read(f.fd, f.buffer.data(), f.buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    rest->append(f.buffer.data(), static_cast<size_t>(n));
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
  int e = ::close(f.fd) != 0 ? errno : 0;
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
  int e = ::close(f.fd) != 0 ? errno : 0;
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
