// The Windows part of fs.cc: the full form of a path and the free space.
// The full form has "\" as its only separator and the drive letter in
// upper case ("C:\TPK\LISTS\"); a UNC path keeps its "\\server\share".
#include <windows.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/win_text.h"

namespace platform {
namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string CurrentFolder() {
  // With no buffer the call returns the size needed, terminator included; the second call returns
  // the length without it, and the resize cuts the string to that.
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring buf(n, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(n, buf.data());
  buf.resize(got);
  return Narrow(buf);
}

}  // namespace

const char kPathSeparator = '\\';

// "C:LISTS" and "\TPK" are not absolute here: the first depends on a drive's current folder, the
// second on the current drive.
bool IsAbsolutePath(std::string_view path) {
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' &&
      IsSeparator(path[2])) {
    return true;
  }
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

size_t RootLength(std::string_view path) {
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' &&
      IsSeparator(path[2])) {
    return 3;
  }
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) {
    return 0;
  }
  // "\\server\share\": the share is the top folder.
  const size_t server_end = path.find_first_of("\\/", 2);
  if (server_end == std::string_view::npos) return path.size();
  const size_t share_end = path.find_first_of("\\/", server_end + 1);
  return share_end == std::string_view::npos ? path.size() : share_end + 1;
}

// Splits the path into a root that is kept and a rest that is folded. "c:/a/b/../c" gives the root
// "C:\" and the rest "a\b\..\c", which folds to "a\c".
std::string FullPath(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  const bool trailing = !p.empty() && p.back() == '\\';
  // The root the folding stops at: "C:\" or "\\server\share\".
  std::string root;
  std::string rest;
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
    size_t server_end = p.find('\\', 2);
    size_t share_end = server_end == std::string::npos
                           ? std::string::npos
                           : p.find('\\', server_end + 1);
    if (share_end == std::string::npos) {
      // With no separator after the share there is nothing to fold, so the path goes back with
      // only its slashes changed.
      return p;
    }
    root = p.substr(0, share_end + 1);
    rest = p.substr(share_end + 1);
  } else {
    std::string base = CurrentFolder();
    for (char& c : base) {
      if (c == '/') c = '\\';
    }
    if (p.size() >= 2 && IsLetter(p[0]) && p[1] == ':') {
      if (p.size() >= 3 && p[2] == '\\') {
        rest = p.substr(3);
      } else {
        // "C:LISTS": relative to that drive's current folder, taken as its
        // root unless it is the current drive.
        const bool same = !base.empty() && (base[0] & ~0x20) == (p[0] & ~0x20);
        // With "C:\TPK" as the current folder, "C:LISTS" gives the rest "TPK\LISTS"; in "C:\"
        // itself there is no folder to put in front.
        rest = (same && base.size() > 3 ? base.substr(3) + "\\" : "") +
               p.substr(2);
      }
      root = std::string(1, static_cast<char>(p[0] & ~0x20)) + ":\\";
    } else if (!p.empty() && p[0] == '\\') {
      root = base.substr(0, 3);
      rest = p.substr(1);
    } else {
      if (base.size() >= 3 && base[1] == ':') {
        root = base.substr(0, 3);
        rest = base.substr(3) + "\\" + p;
      } else {
        // A UNC current folder has no drive letter. The joined path starts with two backslashes,
        // so the second call takes the UNC branch and does not come back here.
        return FullPath(base + "\\" + p);
      }
    }
    if (!root.empty() && IsLetter(root[0])) {
      root[0] = static_cast<char>(root[0] & ~0x20);
    }
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = rest.find('\\', i);
    if (j == std::string::npos) j = rest.size();
    std::string part = rest.substr(i, j - i);
    if (part == "..") {
      // The parts hold only what follows the root, so extra ".." pieces stop there:
      // "\\server\share\x\..\..\y" gives "\\server\share\y".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = root;
  for (size_t k = 0; k < parts.size(); ++k) {
    // The root brings its own separator, so one is added only from the second part on.
    if (k > 0) out += '\\';
    out += parts[k];
  }
  // With no parts left, the root already ends in a separator, and another would double it.
  if (trailing && !parts.empty()) out += '\\';
  return out;
}

int64_t FreeBytes(const std::string& path) {
  ULARGE_INTEGER free_to_caller;
  if (!::GetDiskFreeSpaceExW(Widen(path).c_str(), &free_to_caller, nullptr,
                             nullptr)) {
    return -1;
  }
  return static_cast<int64_t>(free_to_caller.QuadPart);
}

}  // namespace platform
