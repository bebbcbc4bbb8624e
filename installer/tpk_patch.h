// Patching the terminal program's CONFIG.TPK and TPK.DIR in the current
// directory.
//
// PatchConfigTpk learns the BBS's connect path (ConPath) from the line
// "BR <BBSCall> C <path>" of CONFIG.TPK and, with UpdateConfigTpk on,
// rewrites the file (backup CONFIG.BAK) so that it holds "BR EXCLUDE C
// <path>"; without a CONFIG.TPK it creates one, but only with
// UpdateConfigTpk on. PatchTpkDir rewrites TPK.DIR (backup TPKDIR.BAK) so
// that it ends with one "capstamp" and one "getlist" entry.
//
// Lines are read by the text-file rules (CR, CR LF or LF ends a line,
// Ctrl-Z ends the file, as for the terminal program) and written with CR
// LF; whatever follows a Ctrl-Z is written back after the patched part
// unchanged. A line's words (split at
// each blank or tab) and the connect path come from its first 255
// characters, but every line that is not replaced is copied whole, tabs and
// all. Failures write their message and a bell and end the program with
// exit code 1. The backup is a second name of the old file (a hard link or
// a copy), and the new file is written under a temporary name and put in
// place only when complete (platform/replace_file.h): a rewrite that fails
// leaves the old file in place, and a killed one leaves the old file or the
// whole new one.
#ifndef INSTALLER_TPK_PATCH_H_
#define INSTALLER_TPK_PATCH_H_

#include <string_view>

namespace installer {

inline constexpr std::string_view kCapstampEntry =
    "capstamp ^7echotpk ^M^7echotpk [File captured: %DATE yy-mm-dd% "
    "%TIME%]^M";
inline constexpr std::string_view kGetlistEntry =
    "getlist at %TIME%+200 m getlist^Mexe getlist.cmd^M";

void PatchConfigTpk();
void PatchTpkDir();

}  // namespace installer

#endif  // INSTALLER_TPK_PATCH_H_
