#include "platform/fs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/io_error.h"

namespace platform {

bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RenameFile(const std::string& from, const std::string& to) {
  if (int e = CheckFault(FileOp::kRename, from)) return e;
  if (Exists(to)) return EEXIST;
  if (!Exists(from)) return ENOENT;
  // link + unlink refuses to replace a target that appeared meanwhile;
  // file systems without hard links fall back to rename.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ReportFileChange(FileChange::kLink, from, 0, {}, to);
    if (::unlink(from.c_str()) != 0) return errno;
    ReportFileChange(FileChange::kRemove, from);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  if (std::rename(from.c_str(), to.c_str()) != 0) return errno;
  ReportFileChange(FileChange::kRename, from, 0, {}, to);
  return 0;
}

int EraseFile(const std::string& path) {
  if (int e = CheckFault(FileOp::kErase, path)) return e;
  if (::unlink(path.c_str()) != 0) return errno;
  ReportFileChange(FileChange::kRemove, path);
  return 0;
}

int MakeDir(const std::string& path) {
  if (int e = CheckFault(FileOp::kMakeDir, path)) return e;
  if (::mkdir(path.c_str(), 0777) != 0) return errno;
  ReportFileChange(FileChange::kMakeDir, path);
  return 0;
}

int ListDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  if (int e = CheckFault(FileOp::kOpen, path)) return e;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errno;
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
    errno = 0;
  }
  int error = errno;
  ::closedir(dir);
  std::sort(names->begin(), names->end());
  return error;
}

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
  if (out.empty()) return "/";
  if (trailing) out += "/";
  return out;
}

int64_t FreeBytes(const std::string& path) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return -1;
  return static_cast<int64_t>(vfs.f_bavail) *
         static_cast<int64_t>(vfs.f_frsize);
}

PathParts SplitPath(std::string_view path) {
  PathParts parts;
  size_t slash = path.find_last_of("/\\");
  size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  parts.dir = std::string(path.substr(0, name_start));
  std::string_view file = path.substr(name_start);
  size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) {
    parts.name = std::string(file);
  } else {
    parts.name = std::string(file.substr(0, dot));
    parts.ext = std::string(file.substr(dot));
  }
  return parts;
}

}  // namespace platform
