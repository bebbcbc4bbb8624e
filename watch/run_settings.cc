/*
 * Reads the converter's settings in a copy of the process and brings them back as one string.
 * ReadInCopy runs in the copy and packs six values with a separator; ReadRunSettings takes them
 * apart by position into a RunSettings. What the copy printed comes back apart from that string
 * and serves as the error text, or as the help text in MailconvHelpText.
 */
#include "watch/run_settings.h"

#include "cfgtool/cfgtool.h"
#include "common/short_string.h"
#include "converter/dos_paths.h"
#include "converter/output.h"
#include "converter/run.h"
#include "converter/settings.h"
#include "platform/child_process.h"

namespace watch {
namespace {

// Ends each field rather than standing between two, so an empty last field still counts.
constexpr char kSeparator = '\0';

// The configuration file LoadSettings reads for these switches: the one
// named with /C, else the one beside MAILCONV.
std::string ConfigFileHost(const std::vector<std::string>& args) {
  cfgtool::CfgInit();
  common::ShortString name(255);
  cfgtool::CfgAddSwitch('C', &name, cfgtool::StringVar, 255);
  cfgtool::CfgStrictSwitches = false;
  // Only /C is registered above, though args may hold other switches too; a parse that fails gives
  // "", the value for no known file.
  std::string cmd_line = cfgtool::CfgCommandLineText(args);
  if (cfgtool::CfgParseCmdLine(cmd_line) != 0) return "";
  const std::string file =
      name.empty()
          ? converter::FileBesideProgram(converter::ProgramPath(), ".CFG")
          : converter::NamedConfigFile(name.str());
  converter::ResolvedPath path = converter::ResolveSettingPath(file, "/C");
  return path.ok() ? path.host : "";
}

// In the copy: every error ends it as it ends MAILCONV.
std::string ReadInCopy(const std::vector<std::string>& args) {
  cfgtool::CfgInit();
  converter::SetDefaults();
  converter::Run run;  // the drive map read afresh
  converter::LoadSettings(args);
  converter::CheckRequiredSettings();
  converter::ResolvedPath capture = converter::ResolveSettingPath(
      converter::ListFile.str(), converter::ListFileSource());
  converter::ResolvedPath target = converter::ResolveSettingPath(
      converter::ListDir.str(), converter::ListDirSource());
  for (const converter::ResolvedPath* p : {&capture, &target}) {
    if (!p->ok()) {
      converter::SayError(p->error);
      converter::Fail(1);
    }
  }
  const std::string list_file = converter::ListFile.str();
  const std::string source(converter::ListFileSource());
  std::string out;
  // ReadRunSettings takes these by index, so order and number must match there. The braced list is
  // evaluated left to right: ConfigFileHost, which calls CfgInit again, runs after the other
  // values have been taken.
  for (const std::string& field :
       {capture.display, capture.host, std::string(capture.dos ? "1" : "0"),
        list_file, source, ConfigFileHost(args)}) {
    out += field;
    out += kSeparator;
  }
  return out;
}

std::string HelpInCopy(const std::vector<std::string>&) {
  converter::ShowHelp();
}

}  // namespace

RunSettings ReadRunSettings(const std::vector<std::string>& args) {
  platform::CopyResult c = platform::CallInCopy(ReadInCopy, args);
  RunSettings s;
  if (!c.started) {
    s.output =
        "*** Error: the settings cannot be read (a copy of MCV_WATCH "
        "cannot be made).";
    return s;
  }
  std::vector<std::string> fields;
  // Text after the last separator is dropped, so a result cut short gives fewer than six fields
  // and is treated as an error below.
  for (size_t at = 0; at < c.result.size();) {
    size_t end = c.result.find(kSeparator, at);
    if (end == std::string::npos) break;
    fields.push_back(c.result.substr(at, end - at));
    at = end + 1;
  }
  if (c.exit_code != 0 || fields.size() != 6) {
    // A copy that ended with 0 but without six fields reports 1, so a result that is not ok never
    // carries exit code 0.
    s.exit_code = c.exit_code != 0 ? c.exit_code : 1;
    s.output = c.output;
    return s;
  }
  s.ok = true;
  s.exit_code = 0;
  s.capture_display = fields[0];
  s.capture_host = fields[1];
  s.capture_dos = fields[2] == "1";
  s.list_file = fields[3];
  s.list_file_source = fields[4];
  s.config_host = fields[5];
  return s;
}

std::string MailconvHelpText(const std::vector<std::string>& args) {
  return platform::CallInCopy(HelpInCopy, args).output;
}

void ServeSettingsCopies(const std::vector<std::string>& args) {
  // Names both functions that are handed to CallInCopy above.
  platform::ServeCopyCalls({ReadInCopy, HelpInCopy}, args);
}

}  // namespace watch
