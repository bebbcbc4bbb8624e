// Fault injection for the installer: a complete installation (every form
// saved with F10, both TPK files patched) over an existing setup, with one
// file operation made to fail at each place it happens in turn: every
// open, read, write, close, rename and erase of the run. Each run goes in
// a child process of its own, so whatever way the installer ends (its
// messages and exit code 1, a fatal platform error, a crash) is seen from
// outside, as a user would see it.
//
// What must hold after every run: no file of the terminal program or of
// the converter is lost: each holds its previous content, or its backup
// does (a rewrite that failed part-way leaves the partly written file,
// with the previous one in the backup); a run that reports success wrote
// everything; a run that failed said so.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "tests/fault_installer_support.h"
#include "tests/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Kept {
  const char* file;
  const char* backup;
  const char* old_content;
};

// The setup before the installation: every file the installer rewrites
// exists, each with a stale backup beside it.
const Kept kKept[] = {
    {"MAILCONV.CFG", "MAILCONV.BAK",
     "DefaultConfig = Yes\r\nMyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
     "ListFile = \"CAPTURE.BBS\"\r\nListDir = \"LISTS\"\r\n"
     "Receive = (\">SAT\")\r\n"},
    {"PREPROC.CFG", "PREPROC.BAK",
     "BBSCall = \"QQ0BBS\"\r\nListDir = \"LISTS\"\r\n"},
    {"GETLIST.PRE", "GETLIST.BAK", "; the previous getlist script\r\n"},
    {"CONFIG.TPK", "CONFIG.BAK",
     "MYCALL QQ0ST\r\nBR QQ0BBS C QQ0BBS-1 QQ0DIG\r\n"},
    {"TPK.DIR", "TPKDIR.BAK", "; the terminal's command entries\r\nhelp\r\n"},
};

struct Outcome {
  int exit_code = -1;
  int term_signal = 0;
  std::string console;
  std::map<std::string, std::string> files;  // name -> bytes ("" missing)
  std::map<std::string, bool> present;
};

class InstallerFault : public ::testing::Test {
 protected:
  void Prepare() {
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path()))
      std::filesystem::remove_all(e.path());
    fault::CopyInstallerData(tmp_.path());
    for (const Kept& k : kKept) {
      WriteFile(tmp_ / k.file, k.old_content);
      WriteFile(tmp_ / k.backup, "stale backup\r\n");
    }
  }

  // Runs one complete installation in a child process, the fault armed.
  Outcome RunWithFault(bool armed, platform::FileOp op, int skip, int error) {
    Prepare();
    fault::InstallerOutcome run = fault::RunInstallerChild(
        tmp_.path(), fault::FullInstallKeys(), {armed, op, skip, error});
    Outcome o;
    o.exit_code = run.exit_code;
    o.term_signal = run.term_signal;
    o.console = run.console;
    for (const Kept& k : kKept) {
      for (const char* name : {k.file, k.backup}) {
        o.present[name] = std::filesystem::exists(tmp_ / name);
        o.files[name] = ReadFile(tmp_ / name);
      }
    }
    return o;
  }

  TempDir tmp_;
};

TEST_F(InstallerFault, EveryFailingFileOperationKeepsThePreviousFiles) {
  const Outcome clean = RunWithFault(false, platform::FileOp::kOpen, 0, 0);
  ASSERT_EQ(clean.exit_code, 0) << clean.console;
  for (const Kept& k : kKept) {
    ASSERT_NE(clean.files.at(k.file), k.old_content)
        << k.file << " not rewritten";
    ASSERT_EQ(clean.files.at(k.backup), k.old_content) << k.backup;
  }

  struct OpCase {
    platform::FileOp op;
    const char* name;
    int error;
  } ops[] = {
      {platform::FileOp::kOpen, "open", EACCES},
      {platform::FileOp::kRead, "read", EIO},
      {platform::FileOp::kWrite, "write", ENOSPC},
      {platform::FileOp::kClose, "close", EIO},
      {platform::FileOp::kRename, "rename", EACCES},
      {platform::FileOp::kErase, "erase", EACCES},
  };
  int failing_runs = 0;
  int runs = 0;
  for (const OpCase& c : ops) {
    // The fault moves one call further each time, until a run no longer
    // meets it (three clean runs in a row end the search).
    int clean_in_a_row = 0;
    for (int skip = 0; skip < 400 && clean_in_a_row < 3; ++skip) {
      SCOPED_TRACE(std::string("the ") + c.name + " after " +
                   std::to_string(skip) + " fails");
      Outcome o = RunWithFault(true, c.op, skip, c.error);
      ++runs;
      EXPECT_EQ(o.term_signal, 0) << "crashed\n" << o.console;
      EXPECT_NE(o.exit_code, fault::kWaitedForKey) << "waited for a key\n"
                                                   << o.console;
      bool same_as_clean = o.exit_code == 0 && o.files == clean.files;
      clean_in_a_row = same_as_clean ? clean_in_a_row + 1 : 0;
      if (o.exit_code == 0) {
        EXPECT_EQ(o.files, clean.files)
            << "reported success, but the files differ\n"
            << o.console;
      } else {
        ++failing_runs;
        EXPECT_NE(o.console.find("***"), std::string::npos)
            << "failed without a message, exit code " << o.exit_code << "\n"
            << o.console;
      }
      for (const Kept& k : kKept) {
        const std::string& now = o.files.at(k.file);
        const bool old_kept = (o.present.at(k.file) && now == k.old_content) ||
                              o.files.at(k.backup) == k.old_content;
        EXPECT_TRUE(old_kept) << k.file << ": previous content lost\n"
                              << o.console;
      }
    }
  }
  std::printf("%d installations, %d of them ended by the fault\n", runs,
              failing_runs);
  EXPECT_GT(failing_runs, 10) << "the faults never reached the installer";
}

}  // namespace
