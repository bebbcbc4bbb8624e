// The run's journal and lock: what makes a killed run, or one that ended
// on a failure, leave the next run exactly what an uninterrupted run
// leaves.
//
// One run at a time: every run takes the run lock beside the state file
// before it reads the state file and keeps it to its end; a second run
// waits for it.
//
// Before the first change to the list directory a run writes the journal
// beside the state file: the length of every list it may append to, the
// whole content of the counter files, the state file and the resume
// file it may rewrite,
// and where its private stubs begin. A rescan adds, before it rewrites
// the BBS list in place, the part of the list it reads back and the marks
// file. The journal reaches the disk before anything it guards changes.
// After the run's last write, and a flush of the files to the disk, the
// journal is removed: that is the moment the run counts as done. A run
// that finds a journal (a kill, a power loss, a reported failure) first
// puts every file back as the journal says, then runs as usual.
#ifndef CONVERTER_JOURNAL_H_
#define CONVERTER_JOURNAL_H_

#include <cstdint>
#include <string>

namespace converter {

// The lock file and the journal, beside the state file.
std::string LockFileName();
std::string JournalFileName();

// Takes the run lock, waiting (with one line, at the quiet levels that
// show notices) while another run holds it; ESC, Ctrl-C or SIGTERM during
// the wait end the program with exit code 0 and nothing written.
// shown_dir names the list directory in the waiting line.
void AcquireRunLock(const std::string& shown_dir);
// Gives the run lock up (the end of the process does the same).
void ReleaseRunLock();

// When a journal is there, puts every file it names back as it was before
// the interrupted run and removes it. A line says so when something had
// to be put back.
void RollBackInterruptedRun();

// After the run has written out and closed every file it changed: puts
// every file back from the journal as the next run's roll-back would (no
// line) and removes the journal; the run then counts as not made.
void AbandonRun();

// Writes the journal for a run on the list directory dir (full form,
// ending in "/") and the BBS bbs; before any TPK file is opened.
void BeginJournal(const std::string& dir, const std::string& bbs);

// Before a rescan rewrites the BBS list in place from the record
// from_record on: keeps that part of the list and the marks file.
void JournalRescan(const std::string& list_path, int64_t from_record,
                   const std::string& rxmsg_path);

// Before the run writes back the first of its counters or the state
// file (once per run; later calls do nothing).
void JournalFinishing();

// After the run's last write: flushes the files to the disk and removes
// the journal.
void EndJournal();

}  // namespace converter

#endif  // CONVERTER_JOURNAL_H_
