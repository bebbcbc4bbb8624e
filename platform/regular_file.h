// Opening a file by name only when it is a regular file.
//
// Every file the programs open by a name (captures, settings, templates,
// the terminal program's files, lists, stubs, the state file) is opened
// here. A FIFO would make the opening or the first read wait for a writer
// that never comes, and a device such as /dev/zero gives bytes for ever;
// neither is what a user means by a file, so both are refused as a file
// that cannot be opened, and the refusal never waits.
#ifndef PLATFORM_REGULAR_FILE_H_
#define PLATFORM_REGULAR_FILE_H_

#include <string>

namespace platform {

// Opens path with the open(2) flags given (O_CREAT and O_TRUNC allowed)
// and puts the descriptor into *fd. The name must be a regular file, or a
// symbolic link to one, or (with O_CREAT) missing. A directory is EISDIR;
// anything else that is not a regular file is kErrNotRegular, and a
// refused name is neither truncated nor left open. The opening does not
// wait on a FIFO; the descriptor returned is in blocking mode.
int OpenRegularFile(const std::string& path, int flags, int* fd);

}  // namespace platform

#endif  // PLATFORM_REGULAR_FILE_H_
