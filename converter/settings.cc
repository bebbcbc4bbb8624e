#include "converter/settings.h"

#include <utility>

#include "cfgtool/cfgtool.h"
#include "common/kit_version.h"
#include "converter/dos_paths.h"
#include "converter/output.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace converter {
namespace {

// Each entry is made with its own maximum (an assignment would keep the
// maximum of the entry assigned to).
template <size_t... I>
PatternList MakeList(size_t max_len, std::index_sequence<I...>) {
  return {{(static_cast<void>(I), ShortString(max_len))...}};
}

PatternList MakeList(size_t max_len) {
  return MakeList(max_len, std::make_index_sequence<kListCapacity>());
}

std::string& ProgramPathOverride() {
  static std::string path;
  return path;
}

void ClearList(PatternList& list, uint16_t& count) {
  for (ShortString& entry : list) entry = std::string_view();
  count = 0;
}

// The help text, line by line.
constexpr const char* kHelp[] = {
    "This program converts a listfile made with the command \"lr\"",
    "from a FBB-BBS to TPK 1.81/1.82 listformat. It updates",
    "the .LST, .NUM files and RXMSG.TPK.",
    "",
    "Usage: MAILCONV <options>",
    "",
    "/? or /H     - This helptext.",
    "/C<filename> - Configuration-filename (e.g /CMAILCONV.CFG).",
    "/L<filename> - List-filename (e.g. /LC:\\TPK\\CAPTURE\\MAIL.BBS).",
    "/T<path>     - Targetdirectory (e.g. /TC:\\TPK\\LISTS\\).",
    "/B<callsign> - BBS-callsign (e.g. /BQQ0ZZ).",
    "/D           - Disable diskfree-check.",
    "/R           - Rescan NEW messageheaders.",
    "/A           - Rescan ALL messageheaders.",
    "/N           - Don't do any list conversion.",
    "/V           - Verbose. Displays too much info... :)",
    "/S 0|1|2|3   - Talking/Talking less/Almost silent/Silent-operation",
};

// ListFile and ListDir as the configuration file left them: a value that
// differs afterwards came from its switch.
std::string& ListFileInFile() {
  static std::string value;
  return value;
}
std::string& ListDirInFile() {
  static std::string value;
  return value;
}

void ReportCfgError(int16_t code) {
  SayError("*** Error: " + cfgtool::CfgErrorMsg(code));
}

}  // namespace

ShortString MyCall(255);
ShortString BBSCall(255);
ShortString ListFile(255);
ShortString ListDir(255);
ShortString ListFormat(255);
PatternList Receive = MakeList(20);
PatternList RXSubject = MakeList(35);
PatternList Exclude = MakeList(20);
PatternList ExclSubj = MakeList(35);
uint16_t ReceiveCount = 0;
uint16_t RXSubjectCount = 0;
uint16_t ExcludeCount = 0;
uint16_t ExclSubjCount = 0;
bool SaveExcludes = true;
bool AutoFwdExcludes = true;
bool ExcludeOwn = true;
bool Rescan = false;
bool RescanAll = false;
bool NoConvert = false;
bool Verbose = false;
bool NoDiskCheck = false;
bool DiskCheck = true;
uint8_t Silent = 0;

void SetDefaults() {
  BBSCall = std::string_view();
  ListFile = std::string_view();
  ListDir = std::string_view();
  MyCall = "NOCALL";
  ListFormat = kDefaultListFormat;
  SaveExcludes = AutoFwdExcludes = ExcludeOwn = DiskCheck = true;
  Rescan = RescanAll = Verbose = NoConvert = NoDiskCheck = false;
  Silent = 0;
  ClearList(Receive, ReceiveCount);
  ClearList(RXSubject, RXSubjectCount);
  ClearList(Exclude, ExcludeCount);
  ClearList(ExclSubj, ExclSubjCount);
}

std::string ProgramPath() {
  if (!ProgramPathOverride().empty()) return ProgramPathOverride();
  return platform::OwnPath();
}

void SetProgramPathForTesting(std::string path) {
  ProgramPathOverride() = std::move(path);
}

void SetProgramPath(std::string path) {
  ProgramPathOverride() = std::move(path);
}

std::string_view ListFileSource() {
  return ListFile.str() == ListFileInFile() ? "ListFile" : "/L";
}

std::string_view ListDirSource() {
  return ListDir.str() == ListDirInFile() ? "ListDir" : "/T";
}

std::string FileBesideProgram(std::string_view program_path,
                              std::string_view ext) {
  platform::PathParts parts = platform::SplitPath(program_path);
  std::string file = parts.name + parts.ext;
  size_t dot = file.find('.');
  if (dot != std::string::npos) file.resize(dot);
  return parts.dir + file + std::string(ext);
}

std::string NamedConfigFile(std::string_view name) {
  platform::PathParts parts = platform::SplitPath(name);
  std::string result(name);
  if (parts.ext.empty()) result += ".CFG";
  return result;
}

void ShowHelp() {
  for (const char* line : kHelp) SayLine(line);
  Fail(1);
}

void LoadSettings(const std::vector<std::string>& args) {
  using namespace cfgtool;
  // The habits of other command lines, as the only argument: --help and -h
  // are /?, --version names the program.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    ShowHelp();
  }
  if (args.size() == 1 && args[0] == "--version") {
    SayLine(std::string("MAILCONV ") + common::kKitVersion);
    Fail(0);
  }
  ShortString config_name(255);
  bool default_config = false;

  CfgAddSwitch('?', &ShowHelp, Func, 0);
  CfgAddSwitch('H', &ShowHelp, Func, 0);
  CfgAddSwitch('C', &config_name, StringVar, 255);

  CfgStrictSwitches = false;
  std::string cmd_line = CfgCommandLineText(args);

  if (int16_t rc = CfgParseCmdLine(cmd_line); rc != 0) {
    ReportCfgError(rc);
    Fail(1);
  }
  CfgStrictSwitches = true;

  bool file_named = !config_name.empty();
  std::string file_name = file_named ? NamedConfigFile(config_name.str())
                                     : FileBesideProgram(ProgramPath(), ".CFG");

  CfgAddVar("MyCall", &MyCall, StringVar, 255);
  CfgAddVar("BBSCall", &BBSCall, StringVar, 255);
  CfgAddVar("ListFile", &ListFile, StringVar, 255);
  CfgAddVar("ListDir", &ListDir, StringVar, 255);
  ReceiveCount = kListCapacity;
  CfgAddArrayVar("Receive", Receive.data(), ArrayVar, 20, &ReceiveCount);
  RXSubjectCount = kListCapacity;
  CfgAddArrayVar("RXSubject", RXSubject.data(), ArrayVar, 35, &RXSubjectCount);
  ExcludeCount = kListCapacity;
  CfgAddArrayVar("Exclude", Exclude.data(), ArrayVar, 20, &ExcludeCount);
  ExclSubjCount = kListCapacity;
  CfgAddArrayVar("ExclSubj", ExclSubj.data(), ArrayVar, 35, &ExclSubjCount);
  CfgAddVar("SaveExcludes", &SaveExcludes, BoolVar, 0);
  CfgAddVar("AutoFwdExcludes", &AutoFwdExcludes, BoolVar, 0);
  CfgAddVar("ListFormat", &ListFormat, StringVar, 255);
  CfgAddVar("ExcludeOwn", &ExcludeOwn, BoolVar, 0);
  CfgAddVar("Rescan", &Rescan, BoolVar, 0);
  CfgAddVar("RescanAll", &RescanAll, BoolVar, 0);
  CfgAddVar("Convert", &NoConvert, BoolVar, 0);
  CfgAddVar("Verbose", &Verbose, BoolVar, 0);
  CfgAddVar("DefaultConfig", &default_config, BoolVar, 0);
  CfgAddVar("Silent", &Silent, ByteVar, 0);

  // A /C name given the DOS way is read through the drive map; messages
  // show it as written. The file beside the program is named by the
  // system itself (on Windows with a drive letter the map may name too)
  // and is read as it stands.
  ResolvedPath config;
  if (file_named) {
    config = ResolveSettingPath(file_name, "/C");
  } else {
    config.host = file_name;
    config.display = file_name;
  }
  if (!config.ok()) {
    SayError(config.error);
    Fail(1);
  }
  // One flag serves the keyword Convert (yes = convert) and the switch /N
  // (given = do not convert): inverted around the file read, the keyword
  // lands in it the right way round.
  NoConvert = !NoConvert;
  int16_t rc = CfgReadFile(config.host);
  NoConvert = !NoConvert;
  if (rc != 0 && config.dos) cfgtool::CfgErrArg1 = file_name;
  ListFileInFile() = ListFile.str();
  ListDirInFile() = ListDir.str();
  if (rc != 0) {
    if (Talk(3)) {
      ReportCfgError(rc);
      // Not found, or found and not read: what was looked for.
      if (rc == -1 || rc == -4) SayWhyNotOpened(config.host, 0);
    }
    Fail(1);
  }

  CfgAddSwitch('L', &ListFile, StringVar, 255);
  CfgAddSwitch('T', &ListDir, StringVar, 255);
  CfgAddSwitch('B', &BBSCall, StringVar, 255);
  CfgAddSwitch('D', &NoDiskCheck, BoolVar, 0);
  CfgAddSwitch('R', &Rescan, BoolVar, 0);
  CfgAddSwitch('A', &RescanAll, BoolVar, 0);
  CfgAddSwitch('N', &NoConvert, BoolVar, 0);
  CfgAddSwitch('V', &Verbose, BoolVar, 0);
  CfgAddSwitch('S', &Silent, ByteVar, 0);

  if (int16_t rc2 = CfgParseCmdLine(cmd_line); rc2 != 0) {
    if (!Talk(3)) Fail(1);
    ReportCfgError(rc2);
    ShowHelp();
  }

  if (!file_named && !default_config) ShowHelp();
  if (RescanAll) Rescan = true;
  DiskCheck = !NoDiskCheck;
}

}  // namespace converter
