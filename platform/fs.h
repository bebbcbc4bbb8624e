// Names in the file system: existence, rename, erase, directories, the full
// form of a path and the free space of the file system holding it.
#ifndef PLATFORM_FS_H_
#define PLATFORM_FS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True when the name exists, whatever it is (file, directory, device...).
bool Exists(const std::string& path);
// True when the name exists and is a directory.
bool IsDirectory(const std::string& path);
// Renames a file; an existing target is an error (EEXIST), as on DOS.
int RenameFile(const std::string& from, const std::string& to);
// Erases a file (not a directory).
int EraseFile(const std::string& path);
// Creates one directory.
int MakeDir(const std::string& path);
// The names of the entries of a directory, "." and ".." left out, sorted
// by byte value. Returns the I/O result (ENOENT, ENOTDIR...).
int ListDirectory(const std::string& path, std::vector<std::string>* names);

// The full form of a path: absolute (relative to the current directory),
// "." and ".." folded, "/" as the only separator (a backslash written in
// the DOS manner counts as one), repeated separators folded, case kept. A
// trailing separator is kept when the path had one. On Windows the same
// with "\" as the only separator and the drive letter in upper case
// ("C:\TPK\LISTS\", "\\server\share\LISTS").
std::string FullPath(std::string_view path);

// The separator of the full form: "/" on Linux, "\\" on Windows.
extern const char kPathSeparator;
// A folder's name in the form that a file name can follow: the separator
// of the full form added when the path does not end in a separator.
void EndWithSeparator(std::string& folder);

// True when the path does not depend on the current directory: "/..." on
// Linux; "C:\...", "C:/..." or "\\server\share\..." on Windows.
bool IsAbsolutePath(std::string_view path);
// The length of the root that a full path starts with, the folder above
// which there is none: "/" on Linux; "C:\" or "\\server\share\" on
// Windows. 0 for a path without one.
size_t RootLength(std::string_view path);

// Free bytes for an ordinary user on the file system holding path; -1 when
// that cannot be found out.
int64_t FreeBytes(const std::string& path);

// A path taken apart: dir keeps its trailing "/" (empty when the path has
// no directory), ext starts with its "." (empty when none); dir + name +
// ext is the path. The extension is the part from the last "." of the file
// name, so ".profile" has the name "" and the extension ".profile".
struct PathParts {
  std::string dir;
  std::string name;
  std::string ext;
};
PathParts SplitPath(std::string_view path);

}  // namespace platform

#endif  // PLATFORM_FS_H_
