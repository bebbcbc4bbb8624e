// The three settings forms: framed windows with one row per field, a
// separator and a help area that shows the help text of the field that has
// the focus.
//
// Text fields are edited with the field editor, yes/no fields with
// EditYesNo (Left and Right toggle). Enter and Down move to the next field,
// Up to the previous one, both wrapping around. ESC leaves the form; F10
// leaves it and writes its file from its template. The settings are edited
// in place, so what was changed stays in effect either way.
//
// On F10 the values are checked before anything is written: a value the
// set-up cannot do without (the calls, the folders and files, the connect
// path and prompt of the script) must not be empty and the list format
// must be one that files messages (CheckNeededValues); the values of the
// first two forms, whose files the configuration reader reads back
// (MAILCONV.CFG, PREPROC.CFG), must also read back as edited
// (CheckFormValues). While one is at fault, nothing is written and the
// form stays open, with the bell, the cursor in that field (its text as
// typed) and one line in place of the help saying what is wrong.
#ifndef INSTALLER_FORMS_H_
#define INSTALLER_FORMS_H_

namespace installer {

// MAILCONV.CFG from MAILCONV.TPL: fields 1 to 13.
void EditConverterForm();
// PREPROC.CFG from PREPROC.TPL: BBSCall and ListDir.
void EditPreprocForm();
// GETLIST.PRE from GETLIST.TPL: ConPath and BBSPrompt, suggested from
// BBSCall before the form opens.
void EditGetlistForm();

// Writes the two-word display of a boolean at the cursor (" YES " " no "
// or " yes " " NO ", the capital word in light grey on black, the other
// in the current attribute) and ends the line.
void ShowYesNo(bool value);

// Reads one key for a yes/no field: Left or Right toggle value; any
// extended key redraws the display at the cursor, which is put back. Returns
// the character of an ordinary key, or platform::ExtendedKey(scan code).
int EditYesNo(bool& value);

}  // namespace installer

#endif  // INSTALLER_FORMS_H_
