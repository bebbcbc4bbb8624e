// The forms' help texts, read from the description file MCV_INST.DES in
// the current directory.
//
// A line holding only "$" ends one help text and starts the next; the
// lines of one text are joined with CR LF (empty lines at its start are
// dropped) and cut to 255 characters. Reading stops after the 20th "$".
#ifndef INSTALLER_HELP_TEXTS_H_
#define INSTALLER_HELP_TEXTS_H_

namespace installer {

// Fills HelpText 1 to 20. A missing file is a warning (all texts empty); a
// failure to open, read or close it writes an error and a bell and ends the
// program with exit code 1.
void LoadHelpTexts();

}  // namespace installer

#endif  // INSTALLER_HELP_TEXTS_H_
