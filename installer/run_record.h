// The record of one installer run, MCV_INST.RUN in the current directory,
// which MCV_UNDO follows to undo that run and only that.
//
// A run that writes anything starts a new record before it touches the
// first file, replacing the record of the run before; a run that writes
// nothing leaves the old record in place. For each file it names whether
// the run replaces it (with the name of its backup) or creates it, and,
// once the new content is complete and flushed but before it is put in
// place, its size and checksum. The record itself is replaced whole (see
// platform/replace_file.h) and flushed after every change, so that what it
// says is true at every moment of a run, a killed one included: a file
// without its checksum was not changed; a file with one holds either its
// old content (it equals its backup) or the recorded new one.
//
// MCV_UNDO rewrites the record as it undoes, so that the record always
// describes the last change made to the files, and a second MCV_UNDO
// undoes the undo.
#ifndef INSTALLER_RUN_RECORD_H_
#define INSTALLER_RUN_RECORD_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/replace_file.h"

namespace installer {

inline constexpr std::string_view kRunRecordName = "MCV_INST.RUN";

// What a file's name held when the record was written: its size and a
// 64-bit FNV-1a checksum of its bytes. size -1: not known (the file was not
// changed yet).
struct Fingerprint {
  int64_t size = -1;
  uint64_t hash = 0;
  bool known() const { return size >= 0; }
  bool operator==(const Fingerprint&) const = default;
};

Fingerprint FingerprintOf(std::string_view bytes);
// The fingerprint of a regular file; false when it cannot be read (missing,
// not a regular file, a read failure).
bool FingerprintFile(const std::string& name, Fingerprint* fp);

struct RecordEntry {
  enum Kind { kReplaced, kCreated, kMovedAside };
  Kind kind = kReplaced;
  std::string file;
  // kReplaced: the backup; kMovedAside: where MCV_UNDO moved a created file.
  std::string other;
  // What file holds after the change (kMovedAside: what `other` holds).
  Fingerprint content;
};

struct RunRecord {
  std::vector<RecordEntry> entries;
};

// Reads and writes the record file. Read: 0, ENOENT when there is none, or
// another I/O result; a damaged record is EINVAL. Write: replaces it whole
// and flushes it.
int ReadRunRecord(RunRecord* record);
int WriteRunRecord(const RunRecord& record);

// ---- Used by the installer's steps.

// The start of an installer run: its first recorded write starts a new
// record.
void StartRunRecord();
// Called before the backup of `file` is made and the file is replaced;
// `backup` is its backup's name. Ends the program after "*** Error: Could
// not write MCV_INST.RUN." when the record cannot be written.
void RecordReplace(const std::string& file, const std::string& backup);
// Called before `file`, which does not exist, is created.
void RecordCreate(const std::string& file);
// The new content of `file` is written to r: finishes it, records its
// checksum and puts it in place. Returns the I/O result of finishing or of
// putting it in place (the file is then as it was and the temporary file is
// gone); a record that cannot be written ends the program as above.
int PutInPlace(platform::Replacement& r, const std::string& file);

}  // namespace installer

#endif  // INSTALLER_RUN_RECORD_H_
