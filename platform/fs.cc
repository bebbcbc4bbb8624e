/*
 * Carries out changes to file names through the sys layer and reports them to a watching test.
 * Rename, erase and directory creation first ask CheckFault, so an armed fault fails the call
 * before the disk is touched; a change is reported only once its step has succeeded. The existence
 * tests use neither, and the path helpers work on text alone.
 */
#include "platform/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/io_error.h"
#include "platform/sys_file.h"

namespace platform {

bool Exists(const std::string& path) {
  sys::Status st;
  return !path.empty() && sys::StatusOf(path, false, &st) == 0;
}

bool IsDirectory(const std::string& path) {
  sys::Status st;
  return sys::StatusOf(path, true, &st) == 0 && st.directory;
}

int RenameFile(const std::string& from, const std::string& to) {
  if (int e = CheckFault(FileOp::kRename, from)) return e;
  // The target is tested first, so EEXIST wins over ENOENT when the target exists and the source
  // does not.
  if (Exists(to)) return EEXIST;
  if (!Exists(from)) return ENOENT;
  // link + unlink refuses to replace a target that appeared meanwhile;
  // file systems without hard links fall back to rename.
  const int linked = sys::HardLink(from, to, false);
  if (linked == 0) {
    // Until the removal below, both names stand for the file, so the link and the removal are
    // reported as two separate changes.
    ReportFileChange(FileChange::kLink, from, 0, {}, to);
    if (int e = sys::Remove(from)) return e;
    ReportFileChange(FileChange::kRemove, from);
    return 0;
  }
  if (linked == EEXIST) return EEXIST;
  if (int e = sys::RenameOver(from, to)) return e;
  ReportFileChange(FileChange::kRename, from, 0, {}, to);
  return 0;
}

int EraseFile(const std::string& path) {
  if (int e = CheckFault(FileOp::kErase, path)) return e;
  if (int e = sys::Remove(path)) return e;
  ReportFileChange(FileChange::kRemove, path);
  return 0;
}

int MakeDir(const std::string& path) {
  if (int e = CheckFault(FileOp::kMakeDir, path)) return e;
  if (int e = sys::MakeFolder(path)) return e;
  ReportFileChange(FileChange::kMakeDir, path);
  return 0;
}

int ListDirectory(const std::string& path, std::vector<std::string>* names) {
  // Cleared before the fault check, so that a call failed there leaves no names from an earlier
  // listing.
  names->clear();
  if (int e = CheckFault(FileOp::kOpen, path)) return e;
  const int error = sys::FolderNames(path, names);
  std::sort(names->begin(), names->end());
  return error;
}

void EndWithSeparator(std::string& folder) {
  if (folder.empty() ||
      (folder.back() != '/' && folder.back() != kPathSeparator)) {
    folder += kPathSeparator;
  }
}

PathParts SplitPath(std::string_view path) {
  PathParts parts;
  size_t slash = path.find_last_of("/\\");
  size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  parts.dir = std::string(path.substr(0, name_start));
  std::string_view file = path.substr(name_start);
  // Searched in the file part only: in "/a.b/TPK" the dot belongs to the folder, and ext stays
  // empty.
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
