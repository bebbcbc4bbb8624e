#include "viewer/drive_view.h"

#include <vector>

#include "cfgtool/cfgtool.h"
#include "converter/dos_paths.h"
#include "converter/settings.h"
#include "platform/fs.h"

namespace viewer {
namespace {

DumpWriter out = nullptr;

void Add(DriveView& v, const std::string& line) {
  if (out != nullptr) {
    out(line + "\n");
  } else {
    v.text += line + "\n";
  }
  if (line.find("***") != std::string::npos) ++v.problems;
}

void ShowSetting(DriveView& v, const char* keyword, const std::string& value,
                 bool dir) {
  std::string label = std::string("  ") + keyword;
  label.resize(12, ' ');
  if (value.empty()) {
    Add(v, label + "(not set)");
    return;
  }
  Add(v, label + "= " + value);
  converter::ResolvedPath p = converter::ResolveSettingPath(value, keyword);
  if (!p.ok()) {
    Add(v, "    " + p.error);
    return;
  }
  std::string host = platform::FullPath(p.host);
  if (dir && host.back() != '/') host += '/';
  std::string note = p.dos ? "" : ", a host path";
  if (!platform::Exists(host)) {
    note += ", not there yet";
  } else if (dir != platform::IsDirectory(host)) {
    note += dir ? ", *** not a folder" : ", *** a folder";
  }
  Add(v, "    -> " + host + (note.empty() ? "" : " (" + note.substr(2) + ")"));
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
  ShowSetting(v, "ListFile", converter::ListFile.str(), false);
  ShowSetting(v, "ListDir", converter::ListDir.str(), true);
  return v;
}

}  // namespace viewer
