// CfgTool, the configuration toolkit: a registry of configuration variables
// and command-line switches that point at the program's own variables, the
// configuration-file reader and the command-line switch parser.
//
// A program registers its variables (CfgAddVar, CfgAddArrayVar) and calls
// CfgReadFile, which stores every assignment of the file into the variable
// registered under its keyword and empties the variable registry. It
// registers switches (CfgAddSwitch) and calls CfgParseCmdLine, which takes
// the switches out of the text, stores their values and empties the switch
// registry. Errors are small negative codes; CfgErrorMsg gives their text.
#ifndef CFGTOOL_CFGTOOL_H_
#define CFGTOOL_CFGTOOL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/short_string.h"

namespace cfgtool {

using common::ShortString;

// Value kinds, by their codes.
inline constexpr uint8_t ByteVar = 0;      // uint8_t
inline constexpr uint8_t RealVar = 1;      // double
inline constexpr uint8_t WordVar = 2;      // uint16_t
inline constexpr uint8_t ShortIntVar = 3;  // int8_t
inline constexpr uint8_t IntegerVar = 4;   // int16_t
inline constexpr uint8_t BoolVar = 5;      // bool
inline constexpr uint8_t LongIntVar = 6;   // int32_t
inline constexpr uint8_t StringVar = 7;    // ShortString
inline constexpr uint8_t ArrayVar = 8;     // ShortString[capacity]
inline constexpr uint8_t Func = 9;         // void (*)()

// The location of a caller's variable. The alternative must be the one the
// kind names (table above); an array is given by its element 1, the
// elements following it contiguously.
using CfgTarget = std::variant<uint8_t*, double*, uint16_t*, int8_t*,
                               int16_t*, bool*, int32_t*, ShortString*,
                               void (*)()>;

// Toolkit state, set up at program start without any call.
extern int16_t CfgStatus;
extern char CfgSwitchChar;
extern bool CfgCaseSensitive;
extern bool CfgStrictSwitches;
extern ShortString CfgConfigFile;  // at most 79 characters
extern ShortString CfgErrArg1;     // at most 79 characters
extern ShortString CfgErrArg2;     // at most 79 characters
extern ShortString CfgErrArg3;     // at most 79 characters

// Puts the toolkit back in its start-up state: both registries empty,
// CfgStatus 0, "/" as switch character, case-insensitive, strict, the file
// name and the message arguments empty.
void CfgInit();

// Registers a configuration variable of kind 0 to 7. Kind above 7: writes
// the misuse line and ends the program with exit code 1.
void CfgAddVar(std::string_view name, CfgTarget target, uint8_t kind,
               uint8_t max_len);
// Registers a list: target is element 1; *count holds the capacity on entry
// and 0 on return. Kind other than ArrayVar: misuse line, exit code 1.
void CfgAddArrayVar(std::string_view name, ShortString* target, uint8_t kind,
                    uint8_t max_len, uint16_t* count);
// Registers a switch of kind ByteVar, BoolVar, StringVar or Func. Any
// other kind: the two misuse lines, exit code 1.
void CfgAddSwitch(char letter, CfgTarget target, uint8_t kind,
                  uint8_t max_len);

// The message of a status code, composed with the current arguments.
std::string CfgErrorMsg(int16_t code);

// Reads a configuration file; 0 or the code of the first error.
int16_t CfgReadFile(std::string_view file_name);

// Takes the switches out of cmd_line (changed in place); returns CfgStatus.
int16_t CfgParseCmdLine(std::string& cmd_line);

}  // namespace cfgtool

#endif  // CFGTOOL_CFGTOOL_H_
