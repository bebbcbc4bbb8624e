// CfgTool, the configuration toolkit: a registry of configuration variables
// and command-line switches that point at the program's own variables, the
// configuration-file reader and the command-line switch parser.
//
// A program registers its variables (CfgAddVar, CfgAddArrayVar) and calls
// CfgReadFile, which stores every assignment of the file into the variable
// registered under its keyword and empties the variable registry. It
// registers switches (CfgAddSwitch) and calls CfgParseCmdLine, which takes
// the switches out of the text, stores their values and empties the switch
// registry. Either cycle may be repeated with fresh registrations. Errors
// are small negative codes; CfgErrorMsg gives their text.
//
// The toolkit state below is in its start-up form before main runs; no
// call is needed. Look-ups walk a registry in registration order and take
// the first entry of an equal name (names need not be unique).
#ifndef CFGTOOL_CFGTOOL_H_
#define CFGTOOL_CFGTOOL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
// kind names (table above; the alternatives stand in the order of the kind
// codes 0 to 7, then Func), and it must not be null: anything else is a
// programming error that ends the program like a kind the operation does
// not accept. An array is given by its element 1, the elements following it
// contiguously; each element should be declared with the Maximum length
// the array is registered with (a shorter element cuts what it is given).
using CfgTarget = std::variant<uint8_t*, double*, uint16_t*, int8_t*, int16_t*,
                               bool*, int32_t*, ShortString*, void (*)()>;

// Status codes other than 0 are negative; CfgErrorMsg has the text of each.
// Toolkit state, set up at program start without any call.
extern int16_t CfgStatus;          // 0, or the code of the last error kept
extern char CfgSwitchChar;         // "/"
extern bool CfgCaseSensitive;      // false: switch letters upper-cased
extern bool CfgStrictSwitches;     // true: an unregistered switch is -17
extern ShortString CfgConfigFile;  // at most 79 characters
extern ShortString CfgErrArg1;     // at most 79 characters
extern ShortString CfgErrArg2;     // at most 79 characters
extern ShortString CfgErrArg3;     // at most 79 characters

// Puts the toolkit back in its start-up state: both registries empty,
// CfgStatus 0, "/" as switch character, case-insensitive, strict, the file
// name and the message arguments empty, no entry limit for testing.
void CfgInit();

// Registers a configuration variable of kind 0 to 7 under name (upper-cased
// for a to z, cut to 20 characters); max_len is the Maximum length of a
// StringVar, 0 otherwise. Kind above 7: writes the misuse line to standard
// output and ends the program with exit code 1. No memory for the entry:
// CfgStatus becomes -2 and nothing is registered.
void CfgAddVar(std::string_view name, CfgTarget target, uint8_t kind,
               uint8_t max_len);
// Registers a list: target is element 1; *count holds the capacity on entry
// and 0 on return. Kind other than ArrayVar: misuse line, exit code 1. No
// memory for the entry: CfgStatus -2, *count keeps the capacity.
void CfgAddArrayVar(std::string_view name, ShortString* target, uint8_t kind,
                    uint8_t max_len, uint16_t* count);
// Registers a switch of kind ByteVar, BoolVar, StringVar or Func under
// letter (upper-cased unless CfgCaseSensitive). Any other kind: the two
// misuse lines, exit code 1. No memory: CfgStatus -2.
void CfgAddSwitch(char letter, CfgTarget target, uint8_t kind, uint8_t max_len);

// The message of a status code, composed with the current arguments; at
// most 255 characters.
std::string CfgErrorMsg(int16_t code);

// Reads a configuration file and stores its assignments; 0 or the code of
// the first error (CfgErrArg1..3 describe it). Empties the variable
// registry on every way out except a missing file (-1, also kept in
// CfgStatus).
int16_t CfgReadFile(std::string_view file_name);
// Reads text as the content of a configuration file named file_name, by
// the same rules and with the same results and message arguments as
// CfgReadFile (never -1): for testing what a file would give back before
// it is written. Empties the variable registry.
int16_t CfgReadText(std::string_view file_name, std::string_view text);

// Takes the switches out of cmd_line (changed in place, any length) and
// stores their values; empties the switch registry. Returns CfgStatus,
// which a success never clears.
int16_t CfgParseCmdLine(std::string& cmd_line);

// The command-line text of a program's arguments, every one in full,
// separated by blanks. A blank inside an argument (a path with a space,
// given quoted) is kept as kArgumentBlank, which CfgParseCmdLine treats as
// an ordinary character of the word and turns back into a blank in the
// parameter it stores, so the argument stays one word. No argument can
// hold kArgumentBlank itself.
inline constexpr char kArgumentBlank = '\0';
std::string CfgCommandLineText(const std::vector<std::string>& args);

// Tests only: from now on at most `entries` registry entries (both
// registries together) can be held at a time, as if memory ran out beyond
// them; a negative number lifts the limit. CfgInit lifts it too.
void CfgSetEntryLimitForTesting(int entries);

}  // namespace cfgtool

#endif  // CFGTOOL_CFGTOOL_H_
