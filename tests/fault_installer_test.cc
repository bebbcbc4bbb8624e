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
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "tests/fault_installer_support.h"
#include "tests/fault_support.h"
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

// The installer killed at a write: a file-size limit with SIGXFSZ left to
// end the process, so that it dies at the first write beyond the limit,
// part-way through whichever file it was writing. The terminal program's
// files are large, so that the sweep of limits reaches each file in turn.
// After every such crash nothing is lost, and MCV_UNDO (the built program)
// puts every file back as it was before the installation.
TEST_F(InstallerFault, KilledAtAWriteThenUndone) {
  std::string config_tpk = "MYCALL QQ0ST\r\nBR QQ0BBS C QQ0BBS-1 QQ0DIG\r\n";
  while (config_tpk.size() < 6000)
    config_tpk += "; a comment of the terminal's\r\n";
  std::string tpk_dir;
  while (tpk_dir.size() < 12000) tpk_dir += "entry of the terminal's menu\r\n";
  const std::map<std::string, std::string> before = {
      {"MAILCONV.CFG", kKept[0].old_content},
      {"PREPROC.CFG", kKept[1].old_content},
      {"GETLIST.PRE", kKept[2].old_content},
      {"CONFIG.TPK", config_tpk},
      {"TPK.DIR", tpk_dir},
  };
  const std::map<std::string, std::string> backup_of = {
      {"MAILCONV.CFG", "MAILCONV.BAK"},
      {"PREPROC.CFG", "PREPROC.BAK"},
      {"GETLIST.PRE", "GETLIST.BAK"},
      {"CONFIG.TPK", "CONFIG.BAK"},
      {"TPK.DIR", "TPKDIR.BAK"}};
  int killed = 0;
  for (int64_t limit = 0; limit <= 13000; limit += limit < 2000 ? 97 : 701) {
    SCOPED_TRACE("killed at the first write beyond " + std::to_string(limit) +
                 " bytes");
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path()))
      std::filesystem::remove_all(e.path());
    fault::CopyInstallerData(tmp_.path());
    for (const auto& [name, bytes] : before) WriteFile(tmp_ / name, bytes);
    fault::ArmedFault crash;
    crash.kill_at_file_size = limit;
    fault::InstallerOutcome o =
        fault::RunInstallerChild(tmp_.path(), fault::FullInstallKeys(), crash);
    ASSERT_TRUE(o.exit_code == 0 || o.term_signal == SIGXFSZ)
        << "exit code " << o.exit_code << ", signal " << o.term_signal << "\n"
        << o.console;
    if (o.exit_code == 0) break;  // the limit is past every write
    ++killed;
    for (const auto& [name, bytes] : before) {
      EXPECT_TRUE(ReadFile(tmp_ / name) == bytes ||
                  ReadFile(tmp_ / backup_of.at(name)) == bytes)
          << name << ": previous content lost\n"
          << o.console;
    }
    fault::RunOptions opts;
    opts.cwd = tmp_.path();
    fault::RunResult undo = fault::RunProgram(MCV_UNDO_PATH, {}, opts);
    EXPECT_EQ(undo.exit_code, 0) << fault::Describe(undo);
    for (const auto& [name, bytes] : before) {
      EXPECT_EQ(ReadFile(tmp_ / name), bytes) << name << " not put back\n"
                                              << undo.out;
    }
  }
  EXPECT_GT(killed, 5);
}

}  // namespace
