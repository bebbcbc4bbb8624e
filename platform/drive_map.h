// DOS drive paths beside a DOS emulator: the drive map (which host folder
// each drive letter stands for) and the turning of a DOS path such as
// C:\TPK\LISTS\ into the host path the emulator itself would reach.
//
// The map is read once per run, letter by letter from two sources, the
// first that names a letter winning:
//   1. the environment variable MAILCONV_DRIVES: LETTER=FOLDER pairs
//      separated by ";", a leading "~/" (or a lone "~") meaning the home
//      folder;
//   2. the [autoexec] mount lines of a DOSBox configuration file: the one
//      named by MAILCONV_DOSBOX, or else the first found in the places
//      where DOSBox, DOSBox Staging and DOSBox-X keep theirs on this
//      system (DosboxConfigPlaces on Linux, WindowsDosboxConfigPlaces on
//      Windows).
// Parsing is kept apart from the reading (pure functions below), so that
// tables of cases test it.
//
// A DOS path is looked up as the emulator finds names on a case-sensitive
// host: upper-cased, each component matched among the existing entries of
// the folder above it, an entry of exactly that case first, then one that
// differs only in ASCII case (the first in byte order). A component that
// does not exist keeps its upper-case DOS name, so that what is created
// later is created under that name inside the folders that were found.
#ifndef PLATFORM_DRIVE_MAP_H_
#define PLATFORM_DRIVE_MAP_H_

#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr char kDrivesVariable[] = "MAILCONV_DRIVES";
inline constexpr char kDosboxVariable[] = "MAILCONV_DOSBOX";

// One letter's folder as a source gives it. folder is absolute ("~"
// expanded) unless problem says why it cannot be used.
struct DriveEntry {
  char letter = 0;      // 'A' to 'Z'
  std::string folder;   // as resolved; the text as written when unusable
  std::string source;   // "MAILCONV_DRIVES" or the DOSBox file's path
  std::string problem;  // empty, or why the entry cannot be used
};

// The map in force.
struct DriveMap {
  std::vector<DriveEntry> drives;  // one per letter, in letter order
  // A source that cannot be read or parsed: one line naming it and the bad
  // entry. While it is set no DOS path is resolved.
  std::string error;
  bool drives_variable_set = false;  // MAILCONV_DRIVES is in the environment
  std::string dosbox_file;           // the DOSBox file read; empty when none
  // How the DOSBox file was chosen, for the listing of the map: the
  // variable that named it, or the places looked at when none was found.
  std::string dosbox_note;
};

// ---- Pure parsing.

// MAILCONV_DRIVES: entries separated by ";", blanks around them and empty
// entries ignored, each LETTER=FOLDER (letter A to Z in either case, folder
// absolute or starting "~/"). Returns "" and appends to *out, or the
// message for the first bad entry (that entry quoted). A later entry for a
// letter already given is an error too: which one the user meant is not
// for us to guess.
std::string ParseDrivesVariable(std::string_view text, const std::string& home,
                                std::vector<DriveEntry>* out);

// The drive folders of a DOSBox configuration file's [autoexec] section:
// every "mount LETTER FOLDER [options]" line (the command's case free, a
// leading "@" allowed, the folder in double quotes when it holds blanks,
// options before or after it), in order, as DOSBox runs them: "mount -u X"
// takes the letter away again, a mount of a letter already mounted is
// ignored as DOSBox refuses it. Mounts of type cdrom, floppy or overlay,
// imgmount lines and every other command are no drive folders and are left
// out; so are lines starting "#", as DOSBox skips them. source is put in
// every entry. A folder that is neither absolute nor starting with "~" is
// kept with a problem (DOSBox would take it from its own working
// directory, which we cannot know). Returns "" or the message for the
// first mount line that cannot be read (line number and text quoted).
std::string ParseDosboxAutoexec(std::string_view conf_text,
                                const std::string& source,
                                const std::string& home,
                                std::vector<DriveEntry>* out);

// The places looked at for a DOSBox configuration file when
// MAILCONV_DOSBOX is not set, in order; a name ending in "*.conf" stands
// for the last file of that folder, in byte order, whose name starts with
// what comes before the "*" and ends in ".conf" (so the newest version's).
std::vector<std::string> DosboxConfigPlaces(const std::string& home,
                                            const std::string& config_home);
// The same places on Windows, where the three keep their file in the
// user's local application data folder (LOCALAPPDATA, ending without
// "\\").
std::vector<std::string> WindowsDosboxConfigPlaces(
    const std::string& local_app_data);

// The two sources merged letter by letter, the first naming a letter
// winning; entries in letter order.
std::vector<DriveEntry> MergeDriveEntries(
    const std::vector<DriveEntry>& first,
    const std::vector<DriveEntry>& second);

// ---- DOS paths.

// True when the path begins with a drive letter and a colon.
bool IsDosPath(std::string_view path);
// True when a path of a setting names a file of this system as it stands.
// On Linux that is every path but a DOS path; on Windows, where every
// absolute path has a drive letter, a DOS path whose letter the drive map
// does not name is a path of that Windows drive itself.
bool IsHostPath(std::string_view path);

// A DOS path taken apart: the drive letter (upper case) and the
// components below the drive's root, upper-cased (ASCII), "." and ".."
// folded; "C:LISTS\" counts from the drive's root. dir is true when the
// path ended in a separator or named the root.
struct DosPath {
  char letter = 0;
  std::vector<std::string> components;
  bool dir = false;
};
DosPath SplitDosPath(std::string_view path);
// The DOS full form: "C:\TPK\LISTS\" (a trailing backslash when dir).
std::string DosFullForm(const DosPath& path);

// The host path of components below folder, each found as described at
// the top; a trailing "/" when dir. folder is used as it stands.
std::string FindComponents(const std::string& folder,
                           const std::vector<std::string>& components,
                           bool dir);

// ---- The map of this run.

// The map, read from the environment and the DOSBox file at the first
// call; later calls give the same map.
const DriveMap& TheDriveMap();
// Forgets the map read, so that the next TheDriveMap reads it again
// (tests change the environment between runs in one process).
void ForgetDriveMap();

// A DOS path turned into a host path through the map of this run.
enum class DosPathStatus {
  kOk,
  kBadMap,         // TheDriveMap().error is set
  kNoFolder,       // the letter has no entry
  kEntryProblem,   // the letter's entry has a problem
  kFolderMissing,  // the letter's folder does not exist
  kNotFolder,      // the letter's folder is not a directory
};
struct HostPath {
  DosPathStatus status = DosPathStatus::kOk;
  std::string host;     // when kOk
  std::string display;  // the DOS full form, always
  DriveEntry drive;     // the letter's entry (letter set always)
};
HostPath MapDosPath(std::string_view dos_path);

}  // namespace platform

#endif  // PLATFORM_DRIVE_MAP_H_
