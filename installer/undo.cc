#include "installer/undo.h"

#include <cerrno>
#include <string>

#include "common/helpers.h"
#include "installer/run_record.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/replace_file.h"

namespace installer {
namespace {

struct Restore {
  const char* backup;
  const char* file;
  const char* aside;  // where the current file waits while it is replaced
  const char* moved;  // where a file the installer created is moved aside
};

constexpr Restore kRestores[] = {
    {"MAILCONV.BAK", "MAILCONV.CFG", "MAILCONV.$$$", "MAILCONV.UND"},
    {"PREPROC.BAK", "PREPROC.CFG", "PREPROC.$$$", "PREPROC.UND"},
    {"GETLIST.BAK", "GETLIST.PRE", "GETLIST.$$$", "GETLIST.UND"},
    {"CONFIG.BAK", "CONFIG.TPK", "CONFIG.$$$", "CONFIG.UND"},
    {"TPKDIR.BAK", "TPK.DIR", "TPKDIR.$$$", "TPKDIR.UND"},
};

constexpr char kHelp[] =
    "MCV_UNDO - undoes the last change MCV_INST made in the current "
    "directory\n"
    "\n"
    "  MCV_UNDO            puts back the files the last MCV_INST run changed;\n"
    "                      run it again to undo the undo\n"
    "  MCV_UNDO /?         this help (also /H, -h, --help)\n"
    "  MCV_UNDO --version  the version\n"
    "\n"
    "Nothing is changed unless MCV_UNDO is started without arguments.\n";

// The names MCV_UNDO uses for one of the installer's files (RunUndo has
// made sure the record names no other).
Restore NamesOf(const std::string& file) {
  for (const Restore& r : kRestores) {
    if (file == r.file) return r;
  }
  return {"", "", "", ""};
}

// The file and its backup change places. The file's name is never missing:
// the current file gets a second name (aside) first, the backup is moved
// over the file in one step, and the second name becomes the backup.
bool SwapWithBackup(const std::string& file, const std::string& backup,
                    const std::string& aside) {
  if (!common::FileExists(file)) {
    if (platform::RenameFile(backup, file) != 0) {
      platform::OutLine("*** Error: Could not rename " + backup + " to " +
                        file + ".");
      return false;
    }
    platform::OutLine("Restored " + file + " from " + backup + ".");
    return true;
  }
  if (common::FileExists(aside)) {
    // Never touch a file we know nothing about: it may be all that is left
    // of an earlier restore.
    platform::OutLine("*** Error: Could not restore " + file + ": " + aside +
                      " is in the way.");
    return false;
  }
  if (platform::LinkOrCopyFile(file, aside) != 0) {
    platform::OutLine("*** Error: Could not rename " + file + " to " + aside +
                      ".");
    return false;
  }
  if (platform::MoveFileOver(backup, file) != 0) {
    platform::OutLine("*** Error: Could not rename " + backup + " to " + file +
                      ".");
    // The file was not touched; aside is only a second name of it.
    if (platform::EraseFile(aside) != 0) {
      platform::OutLine("*** Error: " + aside + " (a copy of " + file +
                        ") is left.");
    }
    return false;
  }
  platform::OutLine("Restored " + file + " from " + backup + ".");
  // The file that was replaced becomes the backup, so nothing is lost and
  // a second MCV_UNDO brings it back.
  if (platform::RenameFile(aside, backup) != 0) {
    platform::OutLine("*** Warning: The replaced " + file + " is kept as " +
                      aside + ".");
  }
  return true;
}

int SwapEveryBackup() {
  bool all_done = true;
  for (const Restore& r : kRestores) {
    if (!common::FileExists(r.backup)) {
      platform::OutLine(std::string("No backup of ") + r.file + " (" +
                        r.backup + " not found).");
      continue;
    }
    if (!SwapWithBackup(r.file, r.backup, r.aside)) all_done = false;
  }
  if (!all_done) {
    platform::OutLine("*** Error: Not every file could be restored.");
    return 1;
  }
  return 0;
}

bool Holds(const std::string& name, const Fingerprint& content) {
  Fingerprint now;
  return FingerprintFile(name, &now) && now == content;
}

void LeftAsItIs(const std::string& file) {
  platform::OutLine(file +
                    ": not changed by the last installation, left as "
                    "it is.");
}

void ChangedSince(const std::string& file) {
  platform::OutLine("*** Error: " + file +
                    " was changed after the last installation; it is left "
                    "as it is.");
}

// Undoes one entry of the record and changes the entry to say what was
// done. False when the file had to be left as it is.
bool UndoEntry(RecordEntry& e) {
  const Restore r = NamesOf(e.file);
  if (!e.content.known()) {
    // The run never put new content in place.
    LeftAsItIs(e.file);
    return true;
  }
  switch (e.kind) {
    case RecordEntry::kReplaced: {
      if (!Holds(e.file, e.content)) {
        // Killed between recording the new content and putting it in
        // place: the file still is its backup.
        Fingerprint backup;
        Fingerprint now;
        if (FingerprintFile(e.file, &now) &&
            FingerprintFile(e.other, &backup) && now == backup) {
          LeftAsItIs(e.file);
          return true;
        }
        ChangedSince(e.file);
        return false;
      }
      if (!platform::IsRegularFile(e.other)) {
        platform::OutLine("*** Error: " + e.other +
                          (platform::Exists(e.other)
                               ? " is not a regular file; "
                               : " is missing; ") +
                          e.file + " is left as it is.");
        return false;
      }
      if (!SwapWithBackup(e.file, e.other, r.aside)) return false;
      Fingerprint now;
      if (!FingerprintFile(e.file, &now)) now = Fingerprint{};
      e.content = now;
      return true;
    }
    case RecordEntry::kCreated: {
      if (!platform::Exists(e.file)) {
        platform::OutLine(e.file + ": not there, nothing to move aside.");
        return true;
      }
      if (!Holds(e.file, e.content)) {
        ChangedSince(e.file);
        return false;
      }
      const std::string moved = r.moved;
      if (platform::Exists(moved)) {
        platform::OutLine("*** Error: Could not move " + e.file +
                          " aside: " + moved + " is in the way.");
        return false;
      }
      if (platform::RenameFile(e.file, moved) != 0) {
        platform::OutLine("*** Error: Could not rename " + e.file + " to " +
                          moved + ".");
        return false;
      }
      platform::OutLine("Moved " + e.file + " aside as " + moved +
                        ": the last installation created it (MCV_UNDO "
                        "again brings it back).");
      e.kind = RecordEntry::kMovedAside;
      e.other = moved;
      return true;
    }
    case RecordEntry::kMovedAside: {
      if (!Holds(e.other, e.content)) {
        platform::OutLine(
            "*** Error: " + e.other +
            (platform::Exists(e.other) ? " was changed" : " is missing") +
            "; " + e.file + " is not restored.");
        return false;
      }
      if (platform::Exists(e.file)) {
        platform::OutLine("*** Error: Could not restore " + e.file + " from " +
                          e.other + ": " + e.file + " is in the way.");
        return false;
      }
      if (platform::RenameFile(e.other, e.file) != 0) {
        platform::OutLine("*** Error: Could not rename " + e.other + " to " +
                          e.file + ".");
        return false;
      }
      platform::OutLine("Restored " + e.file + " from " + e.other + ".");
      e.kind = RecordEntry::kCreated;
      e.other.clear();
      return true;
    }
  }
  return false;
}

}  // namespace

int RunUndo() {
  const std::string record_name(kRunRecordName);
  RunRecord record;
  int e = ReadRunRecord(&record);
  if (e == ENOENT) {
    platform::OutLine("No record of the last installation (" + record_name +
                      " not found): every backup found changes places with "
                      "its file.");
    return SwapEveryBackup();
  }
  if (e != 0) {
    platform::OutLine("*** Error: Could not read " + record_name +
                      "; nothing was changed.");
    return 1;
  }
  // Only the installer's own files, under the names it gives them: a record
  // that names anything else is not one it wrote.
  for (const RecordEntry& entry : record.entries) {
    bool known = false;
    for (const Restore& r : kRestores) {
      if (entry.file != r.file) continue;
      known = entry.kind == RecordEntry::kCreated ||
              entry.other ==
                  (entry.kind == RecordEntry::kReplaced ? r.backup : r.moved);
    }
    if (!known) {
      platform::OutLine("*** Error: Could not read " + record_name +
                        "; nothing was changed.");
      return 1;
    }
  }
  platform::OutLine("Undoing the last change recorded in " + record_name + ".");
  bool all_done = true;
  for (RecordEntry& entry : record.entries) {
    const RecordEntry before = entry;
    if (!UndoEntry(entry)) all_done = false;
    if (entry.kind == before.kind && entry.other == before.other &&
        entry.content == before.content) {
      continue;
    }
    // Kept true after every file, so that an undo that stops half-way
    // leaves a record that a second MCV_UNDO can follow.
    if (WriteRunRecord(record) != 0) {
      platform::OutLine("*** Error: Could not write " + record_name + ".");
      return 1;
    }
  }
  if (!all_done) {
    platform::OutLine("*** Error: Not every file could be restored.");
    return 1;
  }
  return 0;
}

int UndoMain(const std::vector<std::string>& args) {
  if (args.empty()) return RunUndo();
  if (args.size() == 1) {
    const std::string& a = args[0];
    if (a == "--version") {
      platform::OutLine(kUndoVersionLine);
      return 0;
    }
    if (a == "/?" || a == "/H" || a == "/h" || a == "-h" || a == "--help") {
      platform::Out(kHelp);
      return 0;
    }
  }
  std::string given;
  for (const std::string& a : args) given += (given.empty() ? "" : " ") + a;
  platform::OutLine("*** Error: MCV_UNDO takes no arguments (" + given + ").");
  platform::OutLine();
  platform::Out(kHelp);
  return 1;
}

}  // namespace installer
