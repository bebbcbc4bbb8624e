// Replacing a file whole: the new content is written under a temporary
// name beside the file, flushed to the disk and only then renamed over the
// old one, so that at every moment the name holds either the whole old
// content or the whole new content and is never missing. Also the pieces
// around it: a backup by hard link (or a copy where the file system has no
// links), moving a file over another, reading a whole regular file.
//
// A name that is a symbolic link keeps its link: the temporary file goes
// beside the file the link leads to, and that file is replaced.
//
// Every operation returns an I/O result (io_error.h). The fault switch of
// the file layer reaches them: the temporary file's open, writes and close
// (on its own name, which is the target's name plus ".NEW"), the rename
// that puts it in place, and the link or copy of a backup (as a rename of
// the file it is made from).
#ifndef PLATFORM_REPLACE_FILE_H_
#define PLATFORM_REPLACE_FILE_H_

#include <string>

#include "platform/text_file.h"

namespace platform {

// The file a name leads to: the name itself unless it is a symbolic link,
// else the end of its chain of links (relative links taken from the
// directory of the link). The file need not exist.
std::string LinkTarget(const std::string& name);

// True when the name leads (through links) to a regular file.
bool IsRegularFile(const std::string& name);

// A new version of one file, being written.
struct Replacement {
  std::string target;  // the file that is replaced (LinkTarget of the name)
  std::string temp;    // target + ".NEW", where the new content is written
  TextOut out;         // write the new content here (WriteText...)
  int sync_fd = -1;
};

// Creates the temporary file for the name, empty, with the permission bits
// of the file it replaces. A temporary file left by an earlier run that was
// killed is replaced.
int BeginReplacement(Replacement& r, const std::string& name);
// Writes out what is buffered, flushes the temporary file to the disk and
// closes it: it then holds the whole new content. Returns the first failure
// of its writes, the flush and the close.
int FinishReplacement(Replacement& r);
// Renames the finished temporary file over the target and flushes the
// directory. On failure the target is as it was.
int CommitReplacement(Replacement& r);
// Closes the temporary file if it is open and erases it; the target is
// left as it is. Never fails (an erase that fails leaves the temporary
// file).
void DiscardReplacement(Replacement& r);

// Makes `to` a second name of the content of `from` (following links of
// `from`): a hard link, or where the file system cannot link the two, a
// copy written under a temporary name and renamed into place. `to` must not
// exist (EEXIST). Flushed to the disk before it returns.
int LinkOrCopyFile(const std::string& from, const std::string& to);

// Puts the file `from` in place of the file that `name` leads to, in one
// step (a rename; across file systems a copy beside the target renamed over
// it, then `from` is erased). `name` keeps its link, if it is one.
int MoveFileOver(const std::string& from, const std::string& name);

// Reads the whole of a regular file (links followed). Anything else (a
// directory, a FIFO, a device) is EINVAL and is never waited on.
int ReadWholeFile(const std::string& name, std::string* bytes);

}  // namespace platform

#endif  // PLATFORM_REPLACE_FILE_H_
