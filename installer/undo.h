// MCV_UNDO: undoes, in the current directory, the last change the installer
// made, following the installer's run record (run_record.h).
//
// Each file the record names is put back: a replaced file changes places
// with its backup (MAILCONV.BAK <-> MAILCONV.CFG, PREPROC.BAK <->
// PREPROC.CFG, GETLIST.BAK <-> GETLIST.PRE, CONFIG.BAK <-> CONFIG.TPK,
// TPKDIR.BAK <-> TPK.DIR), a file the run created is moved aside as
// <backup name>.UND (MAILCONV.UND, ..., TPKDIR.UND). Every other file is
// left alone. The record is rewritten to say what the undo did, so a second
// MCV_UNDO undoes the undo. A file that is no longer what the run left, or
// a backup that is not a regular file, is left as it is, with a line naming
// it. While a file changes places with its backup, the current one waits as
// <name>.$$$ (a second name of it): the file's own name never goes missing.
//
// Without a record (a kit from before the record was kept), every backup
// found changes places with its file.
#ifndef INSTALLER_UNDO_H_
#define INSTALLER_UNDO_H_

#include <string>
#include <vector>

namespace installer {

inline constexpr char kUndoVersionLine[] = "MCV_UNDO V1.00";

// The program with its arguments (the program's name left out): with none
// it undoes (RunUndo); "--version" writes kUndoVersionLine; "/?", "/H",
// "-h" or "--help" the help (exit code 0); any other argument an error line
// and the help (exit code 1). Only a bare MCV_UNDO changes anything.
int UndoMain(const std::vector<std::string>& args);

// Writes one line per file to standard output. Returns 0 when every file
// was put back or needed nothing, else 1 (after an "*** Error: " line for
// each file left as it is).
int RunUndo();

}  // namespace installer

#endif  // INSTALLER_UNDO_H_
