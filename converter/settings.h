// The converter's settings: program-wide variables with their built-in
// defaults, LoadSettings (command line in two passes around the
// configuration file) and ShowHelp.
//
// Three layers, each overriding the one before: SetDefaults, the
// configuration file, the command-line switches.
#ifndef CONVERTER_SETTINGS_H_
#define CONVERTER_SETTINGS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/short_string.h"

namespace converter {

using common::ShortString;

inline constexpr size_t kListCapacity = 50;
using PatternList = std::array<ShortString, kListCapacity>;

inline constexpr char kDefaultListFormat[] =
    "NNNNNN P   IIIII TTTTTT BBBBBB FFFFFF MMDD      "
    "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS";

extern ShortString MyCall;      // 255
extern ShortString BBSCall;     // 255
extern ShortString ListFile;    // 255
extern ShortString ListDir;     // 255
extern ShortString ListFormat;  // 255
extern PatternList Receive;     // entries of 20
extern PatternList RXSubject;   // entries of 35
extern PatternList Exclude;     // entries of 20
extern PatternList ExclSubj;    // entries of 35
extern uint16_t ReceiveCount;
extern uint16_t RXSubjectCount;
extern uint16_t ExcludeCount;
extern uint16_t ExclSubjCount;
extern bool SaveExcludes;
extern bool AutoFwdExcludes;
extern bool ExcludeOwn;
extern bool Rescan;
extern bool RescanAll;
extern bool NoConvert;  // the keyword Convert, inverted; the switch /N
extern bool Verbose;
extern bool NoDiskCheck;  // the switch /D
extern bool DiskCheck;    // !NoDiskCheck once the settings are loaded
extern uint8_t Silent;

// The built-in defaults; every list entry empty, every count 0.
void SetDefaults();

// Loads the settings from the program's arguments (without the program
// name) and the configuration file. Returns only when the run may go on;
// otherwise reports and ends the program with exit code 1.
void LoadSettings(const std::vector<std::string>& args);

// Writes the help text and ends with exit code 1.
[[noreturn]] void ShowHelp();

// The program's own full path; tests running the converter in-process set
// another one (the capture state file and the default configuration file
// are found beside it).
std::string ProgramPath();
void SetProgramPathForTesting(std::string path);
// For a program of the kit that takes the converter's settings (TPKDUMP, MCV_WATCH):
// the converter's path beside it, so that its default configuration file
// and its capture state file are the converter's.
void SetProgramPath(std::string path);

// Where ListFile and ListDir came from, for messages: the keyword, or the
// switch when the command line changed what the file gave.
std::string_view ListFileSource();
std::string_view ListDirSource();

// The program's directory and its file name up to the first dot of the
// file name, plus ext: the default configuration file (".CFG") and the
// capture state file (".BIN").
std::string FileBesideProgram(std::string_view program_path,
                              std::string_view ext);
// A configuration file named with /C: ".CFG" is appended when the file
// name (not its directory) holds no dot.
std::string NamedConfigFile(std::string_view name);

}  // namespace converter

#endif  // CONVERTER_SETTINGS_H_
