// The POSIX part of fs.cc: the full form of a path ("/" only) and the
// free space.
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fs.h"

namespace platform {

const char kPathSeparator = '/';

bool IsAbsolutePath(std::string_view path) {
  return !path.empty() && path[0] == '/';
}

size_t RootLength(std::string_view path) {
  return IsAbsolutePath(path) ? 1 : 0;
}

// Folds the text alone, so the path need not exist and links are not followed. "/a/b/../c/"
// collects a and b, drops b at "..", adds c and comes out as "/a/c/".
std::string FullPath(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (p.empty() || p[0] != '/') {
    std::vector<char> cwd(4096);
    std::string base = ::getcwd(cwd.data(), cwd.size()) ? cwd.data() : "/";
    p = base + "/" + p;
  }
  // Noted before the split, which skips empty pieces and so loses the last separator.
  bool trailing = p.size() > 1 && p.back() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  // Returned before the trailing separator is added, so "/x/../" gives "/" and not "//".
  if (out.empty()) return "/";
  if (trailing) out += "/";
  return out;
}

int64_t FreeBytes(const std::string& path) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return -1;
  // f_bavail counts blocks of f_frsize bytes; both are widened first so that the product is
  // computed in 64 bits.
  return static_cast<int64_t>(vfs.f_bavail) *
         static_cast<int64_t>(vfs.f_frsize);
}

}  // namespace platform
