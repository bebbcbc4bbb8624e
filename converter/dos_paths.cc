/*
 * Translates path settings into host paths, and host paths inside a DOS target directory back into
 * DOS names for messages. A ResolvedPath feeds NamesOfTargetDir, whose two names fit SetTargetDir;
 * TargetFile and Shown then work from that one record, held through RunPiece. ResetDosPaths clears
 * the record and the drive map together, so neither outlives the other.
 */
#include "converter/dos_paths.h"

#include <map>

#include "converter/run.h"
#include "platform/drive_map.h"
#include "platform/fs.h"

namespace converter {
namespace {

struct TargetDir {
  std::string host;
  std::string shown;
  // While this is false and host is empty, as before SetTargetDir, TargetFile and Shown hand names
  // back unchanged.
  bool dos = false;
  // Names already looked up in a DOS target directory: a stub is written
  // per private mail, and the folder need not be read again for each.
  std::map<std::string, std::string, std::less<>> found;
};

TargetDir& Target() {
  return RunPiece<TargetDir>();
}

// Returns a fragment, not a sentence: it starts in lower case because callers join it to the end
// of an error. For 'C' it begins "map C: in".
std::string HowToMap(char letter) {
  const std::string l(1, letter);
  return "map " + l + ": in " + platform::kDrivesVariable + " (" + l +
         "=/host/folder) or by a mount line of the DOSBox file (" +
         platform::kDosboxVariable +
         "), see \"Running beside a DOS emulator\" in MAILCONV.DOC.";
}

}  // namespace

ResolvedPath ResolveSettingPath(std::string_view value,
                                std::string_view source) {
  ResolvedPath out;
  if (platform::IsHostPath(value)) {
    out.host = std::string(value);
    out.display = std::string(value);
    return out;
  }
  out.dos = true;
  out.display = std::string(value);
  platform::HostPath p = platform::MapDosPath(value);
  out.full = p.display;
  const std::string drive = "Drive " + std::string(1, p.drive.letter) +
                            ": of " + std::string(source) + " (" +
                            std::string(value) + ")";
  const platform::DriveEntry& e = p.drive;
  // Only kOk fills host; the other cases set error and leave host empty. There is no default, so a
  // new status needs its own case: without one the result would have no host and still pass ok().
  switch (p.status) {
    case platform::DosPathStatus::kOk:
      out.host = p.host;
      return out;
    // The map as a whole failed here, so the text comes from the map's error and not from the
    // drive entry.
    case platform::DosPathStatus::kBadMap:
      out.error = "*** Error: " + platform::TheDriveMap().error + "; " + drive +
                  " cannot be mapped, see \"Running beside a DOS " +
                  "emulator\" in MAILCONV.DOC.";
      break;
    case platform::DosPathStatus::kNoFolder:
      out.error =
          "*** Error: " + drive + " has no folder: " + HowToMap(e.letter);
      break;
    case platform::DosPathStatus::kEntryProblem:
      out.error = "*** Error: " + drive + ": " + e.problem + " (" + e.source +
                  "); " + HowToMap(e.letter);
      break;
    case platform::DosPathStatus::kFolderMissing:
      out.error = "*** Error: " + drive + " is the folder " + e.folder + " (" +
                  e.source + "), which does not exist; create it or " +
                  HowToMap(e.letter);
      break;
    case platform::DosPathStatus::kNotFolder:
      out.error = "*** Error: " + drive + " is " + e.folder + " (" + e.source +
                  "), which is not a folder; " + HowToMap(e.letter);
      break;
  }
  return out;
}

void ResetDosPaths() {
  platform::ForgetDriveMap();
  Target() = TargetDir{};
}

void SetTargetDir(const std::string& host, const std::string& shown, bool dos) {
  // The empty braces drop the names found so far, which would otherwise still lead into the
  // previous directory.
  Target() = TargetDir{host, shown, dos, {}};
}

TargetDirNames NamesOfTargetDir(const ResolvedPath& target) {
  TargetDirNames names;
  names.host = platform::FullPath(target.host);
  platform::EndWithSeparator(names.host);
  names.shown = target.dos ? target.full : names.host;
  // A full form C:\TPK\LISTS becomes C:\TPK\LISTS\, while one that already ends in a backslash
  // stays. The empty() test must come first, since back() needs a character.
  if (target.dos && (names.shown.empty() || names.shown.back() != '\\')) {
    names.shown += '\\';
  }
  return names;
}

std::string TargetFile(std::string_view name) {
  TargetDir& t = Target();
  if (!t.dos) return t.host + std::string(name);
  auto it = t.found.find(name);
  if (it == t.found.end()) {
    // The answer is kept even when no entry matched, so a later change in the folder is not seen
    // until the target is set again or reset.
    it = t.found
             .emplace(
                 std::string(name),
                 platform::FindComponents(t.host, {std::string(name)}, false))
             .first;
  }
  return it->second;
}

std::string Shown(std::string_view host_path) {
  const TargetDir& t = Target();
  // The closing separator of host makes this prefix test exact: with /h/Lists/ as host,
  // /h/Lists2/x does not match. A match also proves the path is long enough for the substr below.
  if (!t.dos || host_path.substr(0, t.host.size()) != t.host) {
    return std::string(host_path);
  }
  std::string out = t.shown;
  for (char c : host_path.substr(t.host.size())) {
    if (c == '/') c = '\\';
    // Only ASCII letters are raised, whatever the locale; other bytes pass through. So msg_priv/12
    // is shown as MSG_PRIV\12.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out += c;
  }
  return out;
}

std::vector<std::string> DriveMapLines() {
  const platform::DriveMap& map = platform::TheDriveMap();
  std::vector<std::string> lines;
  lines.push_back("Drive map:");
  if (!map.error.empty()) {
    lines.push_back("  *** " + map.error);
    return lines;
  }
  // No return here: the variable and DOSBox lines that follow help explain why the map is empty.
  if (map.drives.empty()) lines.push_back("  no drive letter has a folder");
  for (const platform::DriveEntry& e : map.drives) {
    std::string line = "  " + std::string(1, e.letter) + ": ";
    if (!e.problem.empty()) {
      line += "*** " + e.problem;
    } else {
      line += e.folder;
      // The folder is tested when the report is made, so the line tells its present state.
      if (!platform::IsDirectory(e.folder)) {
        line += platform::Exists(e.folder) ? " *** not a folder"
                                           : " *** does not exist";
      }
    }
    lines.push_back(line + "  (" + e.source + ")");
  }
  if (!map.drives_variable_set) {
    lines.push_back(std::string("  ") + platform::kDrivesVariable +
                    " is not set");
  }
  if (map.dosbox_file.empty()) {
    lines.push_back("  DOSBox file: " + map.dosbox_note);
  } else {
    lines.push_back("  DOSBox file: " + map.dosbox_file + " (" +
                    map.dosbox_note + ")");
  }
  return lines;
}

}  // namespace converter
