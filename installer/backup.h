// Keeping and putting back the backup of a file the installer rewrites.
#ifndef INSTALLER_BACKUP_H_
#define INSTALLER_BACKUP_H_

#include <string>

namespace installer {

// After a rewrite of `file` failed: erases the incomplete new file and
// renames `backup` back to `file`, so the previous content stands under its
// own name again. If either step fails the backup is left where it is
// (still holding the previous content). Returns true when put back.
bool PutBackBackup(const std::string& file, const std::string& backup);

}  // namespace installer

#endif  // INSTALLER_BACKUP_H_
