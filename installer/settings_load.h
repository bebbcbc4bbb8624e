// Loading MAILCONV.CFG or PREPROC.CFG into the installer's settings through
// the configuration toolkit.
//
// One set of keywords serves both files: the converter's keywords and the
// installer's own RxTo, RxFrom, RxToBBS, EscChar and TargetDir (a second
// name for ListDir). After reading, every Receive and Exclude entry carries
// a direction prefix (">" To, "<" From, "@" @BBS; ">" put in front where
// none is), and the RxTo, RxFrom and RxToBBS entries are appended to
// Receive with the prefixes ">", "<" and "@".
#ifndef INSTALLER_SETTINGS_LOAD_H_
#define INSTALLER_SETTINGS_LOAD_H_

#include <string_view>

#include "installer/settings.h"

namespace installer {

// Reads the file (".CFG" appended to a name without a dot). Every load
// starts the seven lists empty; scalar settings the file leaves out keep
// their values. A Receive list that fills up during the merges drops the
// rest with one warning line each. A configuration error writes
// "*** Warning: " with the toolkit's message and a bell and ends the
// program with exit code 1.
void ReadSettingsFile(std::string_view file_name);

// The registrations the load makes before reading, here into the settings
// given (the lists start empty): what a caller that reads a text itself
// with the configuration toolkit needs, so that it is read as the load
// reads its file.
void RegisterSettingsKeywords(Settings& s);

}  // namespace installer

#endif  // INSTALLER_SETTINGS_LOAD_H_
