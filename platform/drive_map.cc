/*
 * Finds the host folder behind each DOS drive letter and turns DOS paths into host paths. The map
 * is read on first use from the drives variable and from the mount lines of a DOSBox configuration
 * file, the variable winning letter by letter, and is then kept until it is dropped on request.
 * Both parsers return an error text, empty on success, and add to their output only when the whole
 * text was good. An error in the map stops all mapping, while a problem in one entry touches only
 * its own drive.
 */
#include "platform/drive_map.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/drive_map_system.h"
#include "platform/fs.h"
#include "platform/sys_file.h"

namespace platform {
namespace {

// Changes a to z only and ignores the locale, so the bytes of UTF-8 names beyond ASCII pass
// through untouched.
char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  // Dropping "\r" here lets files with CRLF line ends parse like those with LF.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' ||
                        s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool IsLetter(char c) {
  c = UpperAscii(c);
  return c >= 'A' && c <= 'Z';
}

// "~" and "~/..." become the home folder; anything else stays.
std::string ExpandHome(std::string_view folder, const std::string& home) {
  if (folder == "~") return home;
  if (folder.size() >= 2 && folder[0] == '~' && folder[1] == '/') {
    // Only the tilde goes, the slash stays: "~/dos" with the home "/home/u" gives "/home/u/dos".
    return home + std::string(folder.substr(1));
  }
  return std::string(folder);
}

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// The words of a DOSBox command line: blanks separate them, double quotes
// keep blanks inside one (the quotes themselves are dropped). False when a
// quote is left open.
bool SplitWords(std::string_view line, std::vector<std::string>* words) {
  words->clear();
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      // A quote starts a word by itself, so "" counts as an empty word; a"b c"d is the single word
      // ab cd.
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words->push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words->push_back(word);
  return !quoted;
}

// A drive letter as DOSBox takes it: "c" or "c:".
std::optional<char> DriveLetterWord(std::string_view w) {
  if (w.size() == 2 && w[1] == ':') w.remove_suffix(1);
  if (w.size() != 1 || !IsLetter(w[0])) return std::nullopt;
  return UpperAscii(w[0]);
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  text->clear();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  // fread gives 0 at the end and on an error alike; ferror tells them apart. After an error text
  // may hold a part of the file.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// A place of DosboxConfigPlaces made into an existing file, or "".
std::string FindPlace(const std::string& place) {
  size_t star = place.find('*');
  if (star == std::string::npos) {
    return Exists(place) && !IsDirectory(place) ? place : "";
  }
  // The star must stand in the file name, past parts.dir, as the folder is listed without any
  // matching. For "/h/.dosbox/dosbox-*.conf" the prefix is "dosbox-" and the suffix ".conf".
  PathParts parts = SplitPath(place);
  std::string prefix = place.substr(parts.dir.size(), star - parts.dir.size());
  std::string suffix = place.substr(star + 1);
  std::vector<std::string> names;
  if (ListDirectory(parts.dir, &names) != 0) return "";
  // Of several versions' files, the one written last is the one in use.
  std::string best;
  int64_t best_time = 0;
  for (const std::string& name : names) {
    // The length check comes first: it keeps prefix and suffix from overlapping in a short name
    // and the subtraction below from wrapping round.
    if (name.size() < prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    sys::Status st;
    std::string path = parts.dir + name;
    if (sys::StatusOf(path, true, &st) != 0 || !st.regular) continue;
    int64_t t = st.modified;
    // The first match is taken whatever its time; on equal times the one listed later wins.
    if (best.empty() || t >= best_time) {
      best = path;
      best_time = t;
    }
  }
  return best;
}

// Each error returns at once with no drives, so a broken variable is not quietly replaced by what
// DOSBox mounts. Finding no DOSBox file is no error: the map then holds the variable's entries
// alone.
DriveMap ReadDriveMap() {
  DriveMap map;
  const std::string home = HomeFolder();
  std::vector<DriveEntry> from_variable;
  if (const char* v = std::getenv(kDrivesVariable); v != nullptr) {
    map.drives_variable_set = true;
    map.error = ParseDrivesVariable(v, home, &from_variable);
    if (!map.error.empty()) return map;
  }

  std::string file;
  // An empty value counts as unset here. A file that is named but missing is not replaced by one
  // from the usual places: reading it fails below and becomes the map's error.
  if (const char* v = std::getenv(kDosboxVariable); v != nullptr && *v) {
    file = ExpandHome(v, home);
    map.dosbox_note = std::string("named by ") + kDosboxVariable;
  } else {
    std::vector<std::string> places = DosboxConfigPlacesHere(home);
    for (const std::string& place : places) {
      // The order of the places is their rank: the search stops at the first that yields a file.
      file = FindPlace(place);
      if (!file.empty()) break;
    }
    if (file.empty()) {
      map.dosbox_note = "none found in";
      for (const std::string& place : places) map.dosbox_note += " " + place;
    } else {
      map.dosbox_note = "found in the DOSBox places";
    }
  }

  std::vector<DriveEntry> from_dosbox;
  if (!file.empty()) {
    map.dosbox_file = file;
    std::string text;
    if (IsDirectory(file) || !ReadWholeFile(file, &text)) {
      map.error = "DOSBox configuration file " + file + " cannot be read";
      return map;
    }
    map.error = ParseDosboxAutoexec(text, file, home, &from_dosbox);
    if (!map.error.empty()) return map;
  }
  map.drives = MergeDriveEntries(from_variable, from_dosbox);
  return map;
}

std::optional<DriveMap>& CachedMap() {
  static std::optional<DriveMap> map;
  return map;
}

}  // namespace

// Reads entries separated by semicolons: "c=/dos; d:=~/games;" gives C and D. Blanks around an
// entry, its letter and its folder are dropped, and empty entries are skipped, so a semicolon at
// the end does no harm. Entries are gathered aside first, which leaves out unchanged after an
// error.
std::string ParseDrivesVariable(std::string_view text, const std::string& home,
                                std::vector<DriveEntry>* out) {
  std::vector<DriveEntry> entries;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = TrimBlanks(text.substr(start, end - start));
    // Steps past the separator, or past the end after the last item: for "c=/a" end is 4 and start
    // becomes 5, which ends the loop.
    start = end + 1;
    if (item.empty()) continue;
    const std::string bad =
        std::string(kDrivesVariable) + ": bad entry " + Quoted(item);
    // The first equals sign divides the entry; later ones belong to the folder, so "c=/a=b" names
    // the folder "/a=b".
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      return bad + " (LETTER=FOLDER expected)";
    }
    std::string_view letter = TrimBlanks(item.substr(0, eq));
    std::string_view folder = TrimBlanks(item.substr(eq + 1));
    std::optional<char> l = DriveLetterWord(letter);
    if (!l) return bad + " (a drive letter A to Z expected)";
    if (folder.empty()) return bad + " (the folder is empty)";
    if (!IsAbsolutePath(folder) && folder != "~" &&
        folder.substr(0, 2) != "~/") {
      return bad + " (the folder must start with / or ~/)";
    }
    // Only entries of this text are compared, not those already in out.
    for (const DriveEntry& e : entries) {
      if (e.letter == *l) return bad + " (drive " + *l + ": given twice)";
    }
    DriveEntry e;
    e.letter = *l;
    e.folder = ExpandHome(folder, home);
    e.source = kDrivesVariable;
    entries.push_back(e);
  }
  out->insert(out->end(), entries.begin(), entries.end());
  return "";
}

// Follows the mount commands of the [autoexec] section in file order and keeps the drives left
// after the last one. The first mount of a letter holds until "mount -u" frees it: C on /a and
// then C on /b leaves /a. Mounts of a type other than DIR are passed over and do not occupy their
// letter.
std::string ParseDosboxAutoexec(std::string_view conf_text,
                                const std::string& source,
                                const std::string& home,
                                std::vector<DriveEntry>* out) {
  std::vector<DriveEntry> mounted;
  bool in_autoexec = false;
  size_t start = 0;
  int line_number = 0;
  std::vector<std::string> words;
  while (start < conf_text.size()) {
    size_t end = conf_text.find('\n', start);
    if (end == std::string_view::npos) end = conf_text.size();
    std::string_view line = TrimBlanks(conf_text.substr(start, end - start));
    start = end + 1;
    // Counted before any line is skipped, so that the number in an error matches the file.
    ++line_number;
    if (line.empty() || line[0] == '#' || line[0] == '%') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // Every header decides anew, so the next section ends this one; a header without its closing
      // bracket ends it as well.
      in_autoexec =
          close != std::string_view::npos &&
          EqualNoCase(TrimBlanks(line.substr(1, close - 1)), "autoexec");
      continue;
    }
    if (!in_autoexec) continue;
    // In a batch file the @ only keeps the command from being shown, so "@mount" must count as
    // "mount".
    if (line[0] == '@') line.remove_prefix(1);
    const std::string bad = "DOSBox configuration file " + source + " line " +
                            std::to_string(line_number) + ": bad mount line " +
                            Quoted(line);
    if (!SplitWords(line, &words)) return bad + " (a quote is not closed)";
    if (words.empty() || !EqualNoCase(words[0], "mount")) continue;

    // Options may stand anywhere; these take a value.
    static const char* const kWithValue[] = {"-t", "-label", "-size",
                                             "-freesize", "-usecd"};
    std::vector<std::string> plain;
    std::string type = "DIR";
    bool unmount = false;
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string& w = words[i];
      if (w.size() > 1 && w[0] == '-') {
        if (EqualNoCase(w, "-u")) {
          unmount = true;
          continue;
        }
        bool takes_value = false;
        // Options not in the list are taken to stand alone. If one that has a value were left out
        // of it, the value would land among the plain words and be read as the letter or the
        // folder.
        for (const char* o : kWithValue) takes_value |= EqualNoCase(w, o);
        if (takes_value) {
          if (i + 1 >= words.size()) {
            return bad + " (" + w + " needs a value)";
          }
          if (EqualNoCase(w, "-t")) type = UpperAscii(words[i + 1]);
          // Steps over the value, so that in "-label GAMES c /dos" the first plain word is c.
          ++i;
        }
        continue;
      }
      plain.push_back(w);
    }
    if (plain.empty()) continue;  // "mount" alone lists the drives
    std::optional<char> letter = DriveLetterWord(plain[0]);
    if (!letter) return bad + " (a drive letter A to Z expected)";
    // Handled before the folder is asked for, since "mount -u c" has none.
    if (unmount) {
      std::erase_if(mounted,
                    [&](const DriveEntry& e) { return e.letter == *letter; });
      continue;
    }
    if (type != "DIR") continue;  // cdrom, floppy, overlay...
    if (plain.size() < 2) return bad + " (no folder)";
    bool taken =
        std::any_of(mounted.begin(), mounted.end(),
                    [&](const DriveEntry& e) { return e.letter == *letter; });
    if (taken) continue;
    DriveEntry e;
    e.letter = *letter;
    e.source = source;
    const std::string& folder = plain[1];
    if (IsAbsolutePath(folder) || folder == "~" ||
        folder.substr(0, 2) == "~/") {
      e.folder = ExpandHome(folder, home);
    } else {
      e.folder = folder;
      // The entry is kept rather than dropped: its letter still counts as mapped, and MapDosPath
      // can hand the reason on to its caller.
      e.problem = "the folder " + Quoted(folder) +
                  " is relative to the folder DOSBox is started in";
    }
    mounted.push_back(e);
  }
  out->insert(out->end(), mounted.begin(), mounted.end());
  return "";
}

// The places in the order in which they are tried. A star stands for the changing part of a file
// name, and FindPlace resolves it.
std::vector<std::string> DosboxConfigPlaces(const std::string& home,
                                            const std::string& config_home) {
  return {
      // DOSBox: one file per version, dosbox-0.74-3.conf.
      home + "/.dosbox/dosbox-*.conf",
      // DOSBox Staging, and its Flatpak build.
      config_home + "/dosbox/dosbox-staging.conf",
      home +
          "/.var/app/io.github.dosbox-staging/config/dosbox/"
          "dosbox-staging.conf",
      // DOSBox-X: one file per version, dosbox-x-2024.10.01.conf.
      config_home + "/dosbox-x/dosbox-x*.conf",
  };
}

// The backslashes are written out instead of taken from kPathSeparator, so the result is the same
// on whichever system this runs.
std::vector<std::string> WindowsDosboxConfigPlaces(
    const std::string& local_app_data) {
  std::vector<std::string> places;
  for (const char* tail : {
           // DOSBox: one file per version, dosbox-0.74-3.conf.
           "\\DOSBox\\dosbox-*.conf",
           // DOSBox Staging keeps its file in the same folder (the place
           // above finds it too, when it is the newer).
           "\\DOSBox\\dosbox-staging.conf",
           // DOSBox-X: one file per version, dosbox-x-2024.10.01.conf.
           "\\DOSBox-X\\dosbox-x*.conf",
       }) {
    places.push_back(local_app_data);
    places.back().append(tail);
  }
  return places;
}

// Gives at most one entry for each letter, sorted from A to Z. If first holds C and second holds C
// and D, the result is C from first and D from second. Letters must be capitals, as the parsers
// store them; the loop would pass over others.
std::vector<DriveEntry> MergeDriveEntries(
    const std::vector<DriveEntry>& first,
    const std::vector<DriveEntry>& second) {
  std::vector<DriveEntry> merged;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    for (const std::vector<DriveEntry>* source : {&first, &second}) {
      auto it =
          std::find_if(source->begin(), source->end(),
                       [&](const DriveEntry& e) { return e.letter == letter; });
      if (it != source->end()) {
        merged.push_back(*it);
        break;
      }
    }
  }
  return merged;
}

bool IsDosPath(std::string_view path) {
  return path.size() >= 2 && IsLetter(path[0]) && path[1] == ':';
}

// A path without a drive letter is a host path. One with a letter is a host path only where the
// system itself has such drives and the map does not claim the letter, so a mapped drive hides the
// host's drive of the same name.
bool IsHostPath(std::string_view path) {
  if (!IsDosPath(path)) return true;
  if (!DriveLettersNameHostDrives()) return false;
  // A map that cannot be read names no drive for sure: the path stays a
  // DOS path, so that the map's error is shown.
  const DriveMap& map = TheDriveMap();
  if (!map.error.empty()) return false;
  const char letter = UpperAscii(path[0]);
  return std::none_of(map.drives.begin(), map.drives.end(),
                      [&](const DriveEntry& e) { return e.letter == letter; });
}

// Splits a path into capitalised names, resolving "." and ".." on the way; ".." at the root stays
// there. Paths are taken from the root of the drive, so "c:games" and "c:\games" give the same.
// For "c:\a\..\b\" the result is C with the one component B and dir set.
DosPath SplitDosPath(std::string_view path) {
  DosPath out;
  if (!IsDosPath(path)) return out;
  out.letter = UpperAscii(path[0]);
  std::string_view rest = path.substr(2);
  out.dir = true;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = rest.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = rest.size();
    std::string_view part = rest.substr(i, j - i);
    i = j + 1;
    if (part.empty()) continue;
    // The last part decides: j short of the end means that a separator follows it. Thus "c:\a\" is
    // marked as a folder and "c:\a" is not.
    out.dir = j < rest.size() || part == "." || part == "..";
    if (part == ".") continue;
    if (part == "..") {
      if (!out.components.empty()) out.components.pop_back();
      continue;
    }
    out.components.push_back(UpperAscii(part));
  }
  if (out.components.empty()) out.dir = true;
  return out;
}

std::string DosFullForm(const DosPath& path) {
  std::string out = std::string(1, path.letter) + ":\\";
  for (size_t i = 0; i < path.components.size(); ++i) {
    if (i > 0) out += '\\';
    out += path.components[i];
  }
  // The root ends in its backslash already, so it must not get a second one; the folder GAMES
  // becomes "C:\GAMES\".
  if (path.dir && !path.components.empty()) out += '\\';
  return out;
}

// Walks down from folder and replaces each component by the name found on disk, ignoring ASCII
// case. From the first one that is missing, or a folder that cannot be listed, the rest is added
// as given, so a file yet to be created gets a path too. With only "Games" on disk, GAMES and
// NEW.TXT lead to Games and then NEW.TXT.
std::string FindComponents(const std::string& folder,
                           const std::vector<std::string>& components,
                           bool dir) {
  std::string path = folder;
  EndWithSeparator(path);
  bool found = true;
  std::vector<std::string> names;
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string& c = components[i];
    std::string name = c;
    if (found && ListDirectory(path, &names) == 0) {
      // An exact match comes first, so GAMES is chosen even if Games stands beside it. The binary
      // search relies on ListDirectory giving the names in sorted order.
      if (!std::binary_search(names.begin(), names.end(), c)) {
        auto it = std::find_if(
            names.begin(), names.end(),
            [&](const std::string& n) { return EqualNoCase(n, c); });
        if (it != names.end()) {
          name = *it;
        } else {
          found = false;
        }
      }
    } else {
      found = false;
    }
    path += name;
    // A separator follows each component but the last, which gets one only when a folder is meant.
    if (i + 1 < components.size() || dir) path += kPathSeparator;
  }
  return path;
}

// A map with an error is kept as well, so a corrected variable or file takes effect only after
// ForgetDriveMap. That call destroys the map, and references obtained earlier must not be used
// after it.
const DriveMap& TheDriveMap() {
  if (!CachedMap()) CachedMap() = ReadDriveMap();
  return *CachedMap();
}

void ForgetDriveMap() {
  CachedMap().reset();
}

// The display form and the letter are filled in before any check, so a caller has them for its
// message whatever the status. The host path is set only when the drive's folder exists and is a
// folder; the file or folder named within it need not exist.
HostPath MapDosPath(std::string_view dos_path) {
  HostPath out;
  DosPath p = SplitDosPath(dos_path);
  out.display = DosFullForm(p);
  out.drive.letter = p.letter;
  const DriveMap& map = TheDriveMap();
  if (!map.error.empty()) {
    out.status = DosPathStatus::kBadMap;
    return out;
  }
  auto it =
      std::find_if(map.drives.begin(), map.drives.end(),
                   [&](const DriveEntry& e) { return e.letter == p.letter; });
  if (it == map.drives.end()) {
    out.status = DosPathStatus::kNoFolder;
    return out;
  }
  out.drive = *it;
  // Checked before the disk is touched: a relative folder would otherwise be looked up from this
  // program's current folder, not from the one DOSBox starts in.
  if (!it->problem.empty()) {
    out.status = DosPathStatus::kEntryProblem;
  } else if (!Exists(it->folder)) {
    out.status = DosPathStatus::kFolderMissing;
  } else if (!IsDirectory(it->folder)) {
    out.status = DosPathStatus::kNotFolder;
  } else {
    out.host = FindComponents(FullPath(it->folder), p.components, p.dir);
  }
  return out;
}

}  // namespace platform
