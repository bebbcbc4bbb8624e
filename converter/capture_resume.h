// Where the reading of a capture begins, and whether the capture stayed
// one file while it was read.
//
// A capture the terminal appends to after it was converted: the resume
// file beside the state file (MAILCONV.CAP for a program named MAILCONV)
// keeps, for the last capture read to its end, the capture's identity
// (device and inode), the number N of its bytes up to and with its last
// line end, a check of those N bytes and of the first of them, and a
// check of the list directory and the BBS call. The next run on the same
// list directory and BBS whose capture is longer than N and begins with
// exactly those N bytes reads it from N on: every line after N is new, a
// "[File captured:" line there included. The match is by content, so a
// capture the terminal wrote anew, beginning with those bytes, resumes
// too; the identity is kept for the record. Any other capture is read
// from its start, where a stamp equal to the stored one means "already
// processed". A last line without its line end is not in N, so a line
// the terminal was still writing is read whole next time. The checks are
// JournalCheck values (converter/journal_check.h), 64 bits. A resume file
// that is missing, damaged or cannot be written only means that the next
// run reads its capture from the start.
//
// A capture rewritten while it is read: its bytes are looked at as they
// are read (on the reader's thread). Once the reading is over, the capture
// counts as rewritten when its name leads to another file than the one
// read, that file is now shorter than what was read of it, or its first
// bytes (up to 4096) are no longer those read at the start. Growth alone
// is no rewrite.
#ifndef CONVERTER_CAPTURE_RESUME_H_
#define CONVERTER_CAPTURE_RESUME_H_

#include <cstdint>
#include <string>

#include "platform/text_file.h"

namespace converter {

// Before the first read of the capture just opened (path: the name it was
// opened by; target: a text naming the list directory and the BBS): looks
// at the resume file and, when it fits, starts the reading there. Returns the
// offset the reading begins at (0: the start). From here on every read of the
// capture is looked at.
int64_t BeginCaptureReading(platform::TextIn& capture, const std::string& path,
                            const std::string& target);

// After the reading (the capture no longer read by another thread):
// whether the capture was rewritten during it.
bool CaptureRewritten(platform::TextIn& capture);

// How the conversion ended, for the resume file SaveResumePoint writes:
// read to the end of the capture (a Ctrl-Z ends the text short of it),
// stopped by the user, or stopped at a stamp already converted.
enum class ReadingEnd { kThrough, kAborted, kAlreadyProcessed };
void EndCaptureReading(const platform::TextIn& capture, ReadingEnd how);

// With the state file at the end of the run: a capture read to its end
// leaves its resume point; after a stop by the user none is left; after a
// stop at a stamp, or a run that converted nothing, the file stays as it
// was. Written in place (the journal keeps its old content); a failure to
// write it is not reported.
void SaveResumePoint();

}  // namespace converter

#endif  // CONVERTER_CAPTURE_RESUME_H_
