#include "viewer/drive_view.h"

#include <vector>

#include "cfgtool/cfgtool.h"
#include "common/helpers.h"
#include "converter/dos_paths.h"
#include "converter/settings.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace viewer {
namespace {

DumpWriter out = nullptr;

void Write(DriveView& v, const std::string& line) {
  if (out != nullptr) {
    out(line + "\n");
  } else {
    v.text += line + "\n";
  }
}

// A line of the view; one that holds "***" is a problem.
void Add(DriveView& v, const std::string& line) {
  Write(v, line);
  if (line.find("***") != std::string::npos) ++v.problems;
}

// What MAILCONV will say, quoted: the problem it stands for has its own
// "***" line already.
void Say(DriveView& v, const std::string& line) {
  Write(v, "    " + line);
}

// A setting, its host name and what stands there. The host name is empty
// when the setting is not set or cannot be mapped (the line said why).
struct Reached {
  converter::ResolvedPath path;
  std::string host;  // the full form; a folder ends in "/"
  bool exists = false;
  bool parent_missing = false;  // a file's folder does not exist
};

Reached ShowSetting(DriveView& v, const char* keyword, const std::string& value,
                    bool dir) {
  Reached r;
  std::string label = std::string("  ") + keyword;
  label.resize(12, ' ');
  if (value.empty()) {
    Add(v, label + "(not set)");
    return r;
  }
  Add(v, label + "= " + value);
  converter::ResolvedPath p = converter::ResolveSettingPath(value, keyword);
  if (!p.ok()) {
    Add(v, "    " + p.error);
    return r;
  }
  r.path = p;
  r.host = platform::FullPath(p.host);
  if (dir) platform::EndWithSeparator(r.host);
  r.exists = platform::Exists(r.host);
  std::string note = p.dos ? "" : ", a host path";
  if (!r.exists) {
    const std::string folder = platform::SplitPath(r.host).dir;
    if (dir) {
      note += ", *** no such folder";
    } else if (!platform::IsDirectory(folder)) {
      r.parent_missing = true;
      note += ", *** no such folder: " + folder;
    } else {
      note += ", not there yet";
    }
  } else if (dir != platform::IsDirectory(r.host)) {
    note += dir ? ", *** not a folder" : ", *** a folder";
  }
  Add(v,
      "    -> " + r.host + (note.empty() ? "" : " (" + note.substr(2) + ")"));
  return r;
}

// The capture file: a missing one stops MAILCONV at its reading.
void ShowCapture(DriveView& v) {
  const std::string& name = converter::ListFile.str();
  const Reached r = ShowSetting(v, "ListFile", name, false);
  if (r.host.empty() || r.exists || converter::NoConvert) return;
  const std::string said = "\"*** Error reading " + name + "\"";
  if (r.parent_missing) {
    Say(v,
        "make that folder: until then the capture cannot be written and "
        "MAILCONV stops with " +
            said);
  } else {
    Say(v, "until the capture is written, MAILCONV stops with " + said);
  }
}

// The target directory, named in messages as MAILCONV names it, and the
// folder MSG_PRIV in it.
void ShowListDir(DriveView& v) {
  const std::string& value = converter::ListDir.str();
  const Reached r = ShowSetting(v, "ListDir", value, true);
  if (r.host.empty()) return;
  if (r.exists && !platform::IsDirectory(r.host)) return;
  const converter::TargetDirNames names = converter::NamesOfTargetDir(r.path);
  converter::SetTargetDir(names.host, names.shown, r.path.dos);
  if (!r.exists) {
    const std::string bbs = converter::BBSCall.empty()
                                ? std::string("<BBSCall>")
                                : common::UpperCase(converter::BBSCall.str());
    Say(v,
        "make that folder: until then MAILCONV stops with \"*** Error "
        "reading " +
            converter::Shown(converter::TargetFile(bbs + ".LST")) + "\"");
    return;
  }
  const std::string priv = converter::TargetFile("MSG_PRIV");
  if (!platform::Exists(priv)) {
    Add(v, "    MSG_PRIV -> " + priv + "/ (not there yet: MAILCONV makes it)");
  } else if (!platform::IsDirectory(priv)) {
    Add(v, "    MSG_PRIV -> " + priv + " (*** not a folder)");
    Say(v,
        "MAILCONV stops at the first private message with \"*** Error "
        "writing " +
            converter::Shown(priv) + "\\<number>\"");
  }
}

}  // namespace

DriveView ShowDriveMap(const std::string& config_name, DumpWriter writer) {
  DriveView v;
  out = writer;
  converter::ResetDosPaths();
  for (const std::string& line : converter::DriveMapLines()) Add(v, line);
  cfgtool::CfgInit();
  converter::SetDefaults();
  converter::LoadSettings({"/C" + config_name});
  Add(v, "Settings of " + config_name + ":");
  ShowCapture(v);
  ShowListDir(v);
  return v;
}

std::optional<SettingsListDir> DefaultListDir() {
  platform::PathParts own = platform::SplitPath(platform::OwnPath());
  converter::SetProgramPath(own.dir + "MAILCONV");
  SettingsListDir found;
  found.config = converter::FileBesideProgram(converter::ProgramPath(), ".CFG");
  if (!platform::Exists(found.config) || platform::IsDirectory(found.config)) {
    return std::nullopt;
  }
  cfgtool::CfgInit();
  converter::SetDefaults();
  // Named as /C names it: the file is read whether or not it says
  // DefaultConfig, as TPKDUMP /M reads the file it is given.
  converter::LoadSettings({"/C" + found.config});
  if (converter::ListDir.empty()) return std::nullopt;
  found.list_dir = converter::ListDir.str();
  return found;
}

}  // namespace viewer
