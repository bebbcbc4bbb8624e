/*
 * Puts a backup back under the original name, checking that it exists before erasing the file it
 * replaces.
 */
#include "installer/backup.h"

#include "common/helpers.h"
#include "platform/fs.h"

namespace installer {

bool PutBackBackup(const std::string& file, const std::string& backup) {
  if (!common::FileExists(backup)) return false;
  if (common::FileExists(file) && platform::EraseFile(file) != 0) return false;
  return platform::RenameFile(backup, file) == 0;
}

}  // namespace installer
