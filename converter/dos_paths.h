// DOS drive paths in the converter's settings: the one place where a name
// from a setting or a switch (ListFile, ListDir, /L, /T, /C) becomes the
// host path that is opened, and where the names in messages get back
// their DOS form.
//
// A host path is used as it stands and shown as it stands. A DOS path
// (C:\TPK\LISTS\) goes through the drive map of this run
// (platform/drive_map.h); it is shown as the same run under DOS would show
// it: the text as written where a message shows the setting, the DOS full
// form where it shows a name built from the target directory.
#ifndef CONVERTER_DOS_PATHS_H_
#define CONVERTER_DOS_PATHS_H_

#include <string>
#include <string_view>
#include <vector>

namespace converter {

struct ResolvedPath {
  bool dos = false;     // the value was a DOS path
  std::string host;     // the path to open; empty when error is set
  std::string display;  // the value as written
  std::string full;     // a DOS path's full form (C:\TPK\LISTS\)
  std::string error;    // one message line ("*** Error: ..."), no bell
  bool ok() const { return error.empty(); }
};

// The host path of value, a name from the setting or switch source (its
// keyword, "ListDir", or its switch, "/T"). An error names the drive
// letter, source and how to map the letter. An empty value is no error
// (host and display empty).
ResolvedPath ResolveSettingPath(std::string_view value,
                                std::string_view source);

// A new run: the drive map is read again at its first DOS path, no target
// directory is known.
void ResetDosPaths();

// The target directory of this run: host is its full form ending in "/",
// shown the name messages give it (the DOS full form ending in a
// backslash, or host itself). Set once the directory is known; until then,
// and for a host target directory, names are shown as they stand.
void SetTargetDir(const std::string& host, const std::string& shown, bool dos);

// The two names of a resolved target directory, as SetTargetDir takes
// them: host, its full form ending in "/"; shown, the DOS full form ending
// in a backslash for a DOS path, otherwise host.
struct TargetDirNames {
  std::string host;
  std::string shown;
};
TargetDirNames NamesOfTargetDir(const ResolvedPath& target);

// The host path of name (a file or directory of the target directory, in
// its DOS upper-case form): for a DOS target directory an existing entry
// that differs only in case is taken, as the emulator would; otherwise
// Dir + name, as before.
std::string TargetFile(std::string_view name);

// How a message shows a host path: a path inside a DOS target directory
// as its DOS full form (C:\TPK\LISTS\QQ0BBS.LST); anything else as it
// stands.
std::string Shown(std::string_view host_path);

// The drive map in force as lines of text (no line ends): every letter
// with its folder and where it came from, the DOSBox file and how it was
// chosen, or the map's error.
std::vector<std::string> DriveMapLines();

}  // namespace converter

#endif  // CONVERTER_DOS_PATHS_H_
