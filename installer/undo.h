// MCV_UNDO: puts back, in the current directory, the backups the installer
// keeps of the files it rewrites.
//
// Each backup replaces its file: MAILCONV.BAK -> MAILCONV.CFG, PREPROC.BAK
// -> PREPROC.CFG, GETLIST.BAK -> GETLIST.PRE, CONFIG.BAK -> CONFIG.TPK,
// TPKDIR.BAK -> TPK.DIR. A restore never leaves neither file: the current
// file is first moved aside (<name>.$$$), the backup is renamed in its
// place, and only then is the moved file erased; if the backup cannot be
// renamed, the current file is moved back.
#ifndef INSTALLER_UNDO_H_
#define INSTALLER_UNDO_H_

namespace installer {

// Writes one line per file restored and one per file without a backup to
// standard output. Returns 0 when every backup found was restored, else 1
// (after an "*** Error: " line for each failure).
int RunUndo();

}  // namespace installer

#endif  // INSTALLER_UNDO_H_
