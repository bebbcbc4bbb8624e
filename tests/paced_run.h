// Holding a run of the test build of MAILCONV (tests/paced_mailconv.cc)
// at a chosen read of one file, and letting it go on.
//
//   paced::Hold hold(dir / "pace", "CAPTURE.TXT", 2);  // before read 2
//   ... start the program ...
//   if (hold.AwaitHeld()) { ... act while it waits ... }
//   hold.Release();
//
// The plan goes to the program through an environment variable that Hold
// sets for the programs started while it lives (the one variable of the
// test's own environment that tests/child_env.h passes on to them); the program
// says that it waits by making a file, and goes on once the test makes another.
#ifndef TESTS_PACED_RUN_H_
#define TESTS_PACED_RUN_H_

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "tests/temp_dir.h"
#include "tests/test_system.h"

namespace paced {

inline constexpr char kVariable[] = "MAILCONV_PACE";
inline constexpr char kHeld[] = "HELD";
inline constexpr char kGo[] = "GO";

struct Plan {
  std::string file;  // a part of the file's name
  int read = 0;      // the read to stop before, from 1
  std::string dir;   // the handshake folder
};

// "<file part>|<read>|<folder>"
inline bool ParsePlan(const std::string& text, Plan* plan) {
  size_t a = text.find('|');
  size_t b = a == std::string::npos ? a : text.find('|', a + 1);
  if (b == std::string::npos) return false;
  plan->file = text.substr(0, a);
  plan->read = std::atoi(text.substr(a + 1, b - a - 1).c_str());
  plan->dir = text.substr(b + 1);
  return !plan->file.empty() && plan->read > 0 && !plan->dir.empty();
}

class Hold {
 public:
  Hold(std::string dir, const std::string& file, int read)
      : dir_(std::move(dir)) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::string plan = file + "|" + std::to_string(read) + "|" + dir_;
    testing_support::SetEnv(kVariable, plan);
  }
  ~Hold() {
    Release();
    testing_support::UnsetEnv(kVariable);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  // Waits (at most timeout_ms) until the program stops at the read.
  bool AwaitHeld(int timeout_ms = 20000) const {
    for (int waited = 0; waited < timeout_ms; ++waited) {
      if (std::filesystem::exists(dir_ + "/" + kHeld)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Lets the program go on (also when it never stopped).
  void Release() const { testing_support::WriteFile(dir_ + "/" + kGo, ""); }

 private:
  std::string dir_;
};

}  // namespace paced

#endif  // TESTS_PACED_RUN_H_
