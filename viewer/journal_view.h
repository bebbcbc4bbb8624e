// TPKDUMP /J: the way on past a journal of MAILCONV that MAILCONV will not
// roll back itself (it fails its own check, or undoing the interrupted run
// would undo a later write of the terminal program). It says what it finds
// and what can then not be checked, and takes such a journal away; an
// intact journal is left for MAILCONV's next run.
#ifndef VIEWER_JOURNAL_VIEW_H_
#define VIEWER_JOURNAL_VIEW_H_

#include <string>
#include <vector>

namespace viewer {

// True when the command line asks for it (/J).
bool WantsJournalDrop(const std::vector<std::string>& args);

// TPKDUMP /J [/C<filename>]: the journals beside MAILCONV (beside TPKDUMP)
// and in the list directory of its settings. Exit code 0 when nothing is
// left in MAILCONV's way, 1 for a wrong command line, a run going on, or
// a journal that could not be removed.
int DropJournalMain(const std::vector<std::string>& args);

std::string JournalUsageText();

}  // namespace viewer

#endif  // VIEWER_JOURNAL_VIEW_H_
