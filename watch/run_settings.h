// The settings a run of MAILCONV would take, read again while the watch
// goes on: the converter's own reading, which ends the program on an
// error, made in a copy of the watch so that an error is only reported.
#ifndef WATCH_RUN_SETTINGS_H_
#define WATCH_RUN_SETTINGS_H_

#include <string>
#include <vector>

namespace watch {

struct RunSettings {
  bool ok = false;
  // Not ok: MAILCONV's exit code for it and what it printed (its "***"
  // lines, and the help where MAILCONV gives it).
  int exit_code = 1;
  std::string output;
  // Ok: the capture file as written in the settings, its host path, and
  // whether it is a DOS path; the setting it came from ("ListFile" or
  // "/L") and its text, for reading its host path again; the host path of
  // the configuration file that was read ("" where none is known).
  std::string capture_display;
  std::string capture_host;
  bool capture_dos = false;
  std::string list_file;
  std::string list_file_source;
  std::string config_host;
};

// Reads the settings as MAILCONV with these switches would, beside the
// MAILCONV named by converter::SetProgramPath: the configuration file,
// the switches, the three required settings and the host paths of the
// capture file and the target directory (the drive map read again).
RunSettings ReadRunSettings(const std::vector<std::string>& args);

// The help text MAILCONV prints after a settings error, as printed (args:
// the program's own).
std::string MailconvHelpText(const std::vector<std::string>& args);

// Where a copy of the watch is the program started again (Windows), the
// copy makes its call here: called with the program's arguments once
// converter::SetProgramPath has named the MAILCONV beside it, before the
// watch prints anything.
void ServeSettingsCopies(const std::vector<std::string>& args);

}  // namespace watch

#endif  // WATCH_RUN_SETTINGS_H_
