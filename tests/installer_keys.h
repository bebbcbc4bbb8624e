// What the installer's tests give an installation on every system: the
// keys of a complete one and the installation data beside it.
#ifndef TESTS_INSTALLER_KEYS_H_
#define TESTS_INSTALLER_KEYS_H_

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_keys.h"

namespace fault {

// F10 on each form and "y" to both questions: a complete installation.
// On a set-up without them, MyCall and BBSCall are typed into the first
// form's empty fields first (the form is not saved without them).
inline std::vector<std::string> FullInstallKeys(
    const std::string& my_call = "", const std::string& bbs_call = "") {
  const std::string f10 = platform::ExtKey(platform::kScanF10);
  std::vector<std::string> keys;
  if (!my_call.empty()) keys.push_back(my_call);
  if (!bbs_call.empty()) {
    keys.push_back(platform::ExtKey(platform::kScanDown));
    keys.push_back(bbs_call);
  }
  for (const std::string& k :
       {f10, f10, std::string("y"), std::string("y"), f10})
    keys.push_back(k);
  return keys;
}

// Copies the installation data (templates and description file).
inline void CopyInstallerData(const std::string& dir) {
  for (const char* name :
       {"MAILCONV.TPL", "PREPROC.TPL", "GETLIST.TPL", "MCV_INST.DES"}) {
    std::filesystem::copy_file(
        std::string(MAILCONV_DATA_DIR) + "/" + name, dir + "/" + name,
        std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace fault

#endif  // TESTS_INSTALLER_KEYS_H_
