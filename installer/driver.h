// MCV_INST's main sequence: start-up, defaults, banner, help texts, the
// three forms with their settings loads, the two questions and the TPK
// patching, the closing text.
#ifndef INSTALLER_DRIVER_H_
#define INSTALLER_DRIVER_H_

#include <string_view>

namespace installer {

// The program's name and version, as --version and the first words of the
// banner give them.
inline constexpr std::string_view kProgramVersion = "MCV_INST v1.00";

inline constexpr std::string_view kConfigTpkQuestion =
    "Do you want to update CONFIG.TPK (Add: BR EXCLUDE...) [Y/N]";
inline constexpr std::string_view kTpkDirQuestion =
    "Do you want to update TPK.DIR (Add: capstamp + getlist) [Y/N]";

// Runs the installer in the current directory on the started full-screen
// console, its messages bound to the console's write-at-cursor. Returns
// the exit code 0 after the closing text; every error ends the program
// (Fail) with exit code 1.
int RunInstaller();

}  // namespace installer

#endif  // INSTALLER_DRIVER_H_
