// MCV_UNDO: puts back, in the current directory, the backups the installer
// keeps of the files it rewrites.
//
// Each backup changes places with its file: MAILCONV.BAK <-> MAILCONV.CFG,
// PREPROC.BAK <-> PREPROC.CFG, GETLIST.BAK <-> GETLIST.PRE, CONFIG.BAK <->
// CONFIG.TPK, TPKDIR.BAK <-> TPK.DIR. The file that is replaced becomes the
// backup, so no content is ever lost and running MCV_UNDO again brings it
// back. A restore never leaves neither file: the current file waits as
// <name>.$$$ while the backup is renamed in its place, and is moved back if
// that fails.
#ifndef INSTALLER_UNDO_H_
#define INSTALLER_UNDO_H_

namespace installer {

// Writes one line per file restored and one per file without a backup to
// standard output. Returns 0 when every backup found was restored, else 1
// (after an "*** Error: " line for each failure).
int RunUndo();

}  // namespace installer

#endif  // INSTALLER_UNDO_H_
