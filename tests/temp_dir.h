// A fresh temporary directory for one test, removed with everything in it
// when the test ends; and small file helpers for fixtures.
#ifndef TESTS_TEMP_DIR_H_
#define TESTS_TEMP_DIR_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/test_system.h"

namespace testing_support {

class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}
  // In the folder base.
  explicit TempDir(const std::string& base) {
    path_ = MakeUniqueDir(base, "mailconv-test-");
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// What two runs of the same capture in different folders leave alike in
// the resume file (MAILCONV.CAP): its tag, the length converted and the
// checks of the capture's bytes; the capture's device and inode and the
// check of the list directory's name differ from folder to folder.
inline std::string ResumeFileAlike(const std::string& bytes) {
  if (bytes.size() != 64) return bytes;
  return bytes.substr(0, 8) + bytes.substr(24, 24);
}

}  // namespace testing_support

#endif  // TESTS_TEMP_DIR_H_
