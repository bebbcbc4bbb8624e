// The run's journal and lock: what makes a killed run, or one that ended
// on a failure, leave the next run exactly what an uninterrupted run
// leaves, without ever undoing what another program wrote since.
//
// One run at a time: every run takes the run lock beside the state file
// before it reads the state file and keeps it to its end; a second run
// waits for it.
//
// Before the first change to the list directory a run writes the journal
// (beside the state file, or in the list directory when the program's
// folder takes no new file): the length of every list it may append to,
// the whole content of the counter files, the state file and the resume
// file it may rewrite, where its private stubs begin, and which boot of the machine it
// runs in. The journal is written under a second name, flushed and only
// then put in place, so a journal that is there was whole once. While the
// run goes on, each list's end is noted before the run's write that takes
// it further; a rescan adds, before it rewrites the BBS list in place, the
// part of the list it reads back and the marks file; before the counters
// and the state file are written back, and when the run ends on a
// reported failure, every list's end is noted and flushed. After the run's
// last write, and a flush of the files to the disk, the journal is
// removed: that is the moment the run counts as done. A run that reports
// a failure before it changed anything removes its journal itself.
//
// A run that finds a journal puts back what the interrupted run wrote,
// and only that: names gone since are skipped, bytes appended after the
// run's own end are kept, a file the run made goes only while it holds
// what the run wrote. Where such a later write depends on what would be
// removed, or the journal fails its own check, the run stops with a line
// that says what to do (RemoveJournal is the way on).
#ifndef CONVERTER_JOURNAL_H_
#define CONVERTER_JOURNAL_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace converter {

// The lock file beside the state file.
std::string LockFileName();
// The journal of this run (or, before BeginJournal, its place beside the
// state file).
std::string JournalFileName();
// Where a journal may be: beside the state file, and in the list
// directory dir (full form, ending in "/"; none when empty).
std::vector<std::string> JournalPlaces(const std::string& dir);

// Takes the run lock, waiting (with one line, at the quiet levels that
// show notices) while another run holds it; ESC, Ctrl-C or SIGTERM during
// the wait end the program with exit code 0 and nothing written.
// shown_dir names the list directory in the waiting line.
void AcquireRunLock(const std::string& shown_dir);
// Gives the run lock up (the end of the process does the same).
void ReleaseRunLock();

// When a journal is there (in the places for the list directory dir),
// puts every file it names back as it was before the interrupted run and
// removes it. A line says so when something had to be put back. A journal
// that fails its own check, or a later write that the roll-back would
// undo, ends the program with one line on standard error and exit code 1
// before anything is changed.
void RollBackInterruptedRun(const std::string& dir);

// After the run has written out and closed every file it changed: puts
// every file back from the journal as the next run's roll-back would (no
// line) and removes the journal; the run then counts as not made.
void AbandonRun();

// Writes the journal for a run on the list directory dir (full form,
// ending in "/") and the BBS bbs; before any TPK file is opened.
void BeginJournal(const std::string& dir, const std::string& bbs);

// Before the run writes bytes at offset into the file at path (only the
// run's lists and marks file are followed, and only writes that take them
// further), and after that write went through.
void JournalWriting(const std::string& path, int64_t offset,
                    std::string_view bytes);
// went_through false: the write failed (what it left stays the run's).
void JournalWritten(const std::string& path, bool went_through = true);
// After a write that went through, where nothing the run does changes its
// bytes again without telling JournalWriting first (a write over them) or
// a failure of a later write (JournalWritten(path, false)): the note that
// it went through goes into the journal with the next one. (For a run
// that appends its marks one at a time: one note per mark, not two.)
void JournalWrittenKept(const std::string& path);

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

// What a journal found in one of the places is, for a way on when the
// run cannot undo it itself.
struct JournalReport {
  std::string path;
  bool damaged = false;    // fails its own check
  std::string problem;     // why, when damaged
  std::string conflict;    // a later write the roll-back would undo
  bool finishing = false;  // the interrupted run had begun its counters
};
// Looks at the journal at path without changing anything. False when
// there is none.
bool InspectJournal(const std::string& path, JournalReport* report);
// What the next run's roll-back would do to the files of the list
// directory, as its look pass finds it: the journals in the places for dir
// (as RollBackInterruptedRun takes them) looked at, nothing changed.
struct RollBackPreview {
  // The journal the next run stops on (damaged, or a conflict), else the
  // last one looked at.
  JournalReport report;
  // Files cut back to a size, or (-1) removed.
  std::map<std::string, int64_t> sizes;
  // Files given back their whole old content.
  std::map<std::string, std::string> contents;
  // Bytes written back over a file at an offset, in the order they are
  // written (a later one over an earlier one).
  struct Image {
    std::string path;
    int64_t offset = 0;
    std::string bytes;
  };
  std::vector<Image> images;

  // For a file of size bytes: how many stand after the roll-back (-1: the
  // file goes).
  int64_t SizeAfter(const std::string& path, int64_t size) const;
  // size bytes read from offset at of the file, made those the roll-back
  // leaves there.
  void PatchAfter(const std::string& path, int64_t at, uint8_t* data,
                  size_t size) const;
  // The whole content the roll-back gives a file back; false when it
  // keeps what it holds (or goes).
  bool ContentAfter(const std::string& path, std::string* content) const;
};
// False when no journal is there.
bool PreviewRollBack(const std::string& dir, RollBackPreview* preview);

// Removes the journal at path (and its half-written second name) without
// putting anything back. The I/O result.
int RemoveJournal(const std::string& path);

}  // namespace converter

#endif  // CONVERTER_JOURNAL_H_
