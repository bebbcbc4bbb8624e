// Fault injection for the installer: a complete installation (every form
// saved with F10, both TPK files patched) over an existing setup, with one
// file operation made to fail at each place it happens in turn: every
// open, read, write, close, rename and erase of the run. Each run goes in
// a child process of its own, so whatever way the installer ends (its
// messages and exit code 1, a fatal platform error, a crash) is seen from
// outside, as a user would see it.
//
// What must hold after every run: each file of the terminal program and of
// the converter is there and holds either its whole previous content or
// its whole new one, never a part; each backup holds what it held or the
// whole previous file; no unfinished temporary file is left; a run that
// reports success wrote everything; a run that failed said so; and a
// second installation after it loses nothing: each backup then holds what
// the file held after the failed run.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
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

constexpr char kStaleBackup[] = "stale backup\r\n";

// The names in the directory that end in ".NEW": unfinished new files.
std::set<std::string> TemporaryFiles(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".NEW") {
      names.insert(name);
    }
  }
  return names;
}

std::string Names(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += " " + n;
  return text;
}

class InstallerFault : public ::testing::Test {
 protected:
  void Prepare() {
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path()))
      std::filesystem::remove_all(e.path());
    fault::CopyInstallerData(tmp_.path());
    for (const Kept& k : kKept) {
      WriteFile(tmp_ / k.file, k.old_content);
      WriteFile(tmp_ / k.backup, kStaleBackup);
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
    Snapshot(&o);
    return o;
  }

  void Snapshot(Outcome* o) {
    for (const Kept& k : kKept) {
      for (const char* name : {k.file, k.backup}) {
        o->present[name] = std::filesystem::exists(tmp_ / name);
        o->files[name] = ReadFile(tmp_ / name);
      }
    }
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
        EXPECT_TRUE(o.present.at(k.file) &&
                    (now == k.old_content || now == clean.files.at(k.file)))
            << k.file << ": neither the whole old nor the whole new file\n"
            << now << "\n"
            << o.console;
        const std::string& backup = o.files.at(k.backup);
        EXPECT_TRUE(!o.present.at(k.backup) || backup == kStaleBackup ||
                    backup == k.old_content)
            << k.backup << " holds a part of a file\n"
            << backup << "\n"
            << o.console;
      }
      EXPECT_EQ(Names(TemporaryFiles(tmp_.path())), "") << o.console;

      // A second installation over what the failed one left.
      fault::InstallerOutcome again =
          fault::RunInstallerChild(tmp_.path(), fault::FullInstallKeys());
      EXPECT_EQ(again.exit_code, 0) << again.console;
      Outcome second;
      Snapshot(&second);
      for (const Kept& k : kKept) {
        EXPECT_EQ(second.files.at(k.file), clean.files.at(k.file)) << k.file;
        EXPECT_EQ(second.files.at(k.backup), o.files.at(k.file))
            << k.backup << " after the second installation\n"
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
// After every such crash each name holds its whole old or its whole new
// file; a second installation over what the crash left keeps each file's
// state after the crash as its backup; and MCV_UNDO (the built program)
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
  auto prepare = [&](const std::string& dir) {
    std::filesystem::create_directories(dir);
    for (const auto& e : std::filesystem::directory_iterator(dir))
      std::filesystem::remove_all(e.path());
    fault::CopyInstallerData(dir);
    for (const auto& [name, bytes] : before) WriteFile(dir + "/" + name, bytes);
  };
  const std::string again_dir = tmp_ / "again";
  const std::string run_dir = tmp_ / "run";

  // What an installation that is not killed writes.
  prepare(run_dir);
  ASSERT_EQ(
      fault::RunInstallerChild(run_dir, fault::FullInstallKeys()).exit_code, 0);
  std::map<std::string, std::string> after;
  for (const auto& [name, bytes] : before) {
    after[name] = ReadFile(run_dir + "/" + name);
    ASSERT_NE(after[name], bytes) << name << " not rewritten";
  }

  int killed = 0;
  for (int64_t limit = 0; limit <= 13000; limit += limit < 2000 ? 97 : 701) {
    SCOPED_TRACE("killed at the first write beyond " + std::to_string(limit) +
                 " bytes");
    prepare(run_dir);
    fault::ArmedFault crash;
    crash.kill_at_file_size = limit;
    fault::InstallerOutcome o =
        fault::RunInstallerChild(run_dir, fault::FullInstallKeys(), crash);
    ASSERT_TRUE(o.exit_code == 0 || o.term_signal == SIGXFSZ)
        << "exit code " << o.exit_code << ", signal " << o.term_signal << "\n"
        << o.console;
    if (o.exit_code == 0) break;  // the limit is past every write
    ++killed;
    std::map<std::string, std::string> left;
    for (const auto& [name, bytes] : before) {
      left[name] = ReadFile(run_dir + "/" + name);
      EXPECT_TRUE(std::filesystem::exists(run_dir + "/" + name) &&
                  (left[name] == bytes || left[name] == after.at(name)))
          << name << ": neither the whole old nor the whole new file\n"
          << o.console;
      const std::string backup = run_dir + "/" + backup_of.at(name);
      EXPECT_TRUE(!std::filesystem::exists(backup) || ReadFile(backup) == bytes)
          << backup_of.at(name) << " holds a part of a file\n"
          << o.console;
    }

    // A second installation over what the crash left loses nothing.
    std::filesystem::remove_all(again_dir);
    std::filesystem::copy(run_dir, again_dir);
    fault::InstallerOutcome second =
        fault::RunInstallerChild(again_dir, fault::FullInstallKeys());
    EXPECT_EQ(second.exit_code, 0) << second.console;
    for (const auto& [name, bytes] : before) {
      EXPECT_EQ(ReadFile(again_dir + "/" + name), after.at(name)) << name;
      EXPECT_EQ(ReadFile(again_dir + "/" + backup_of.at(name)), left.at(name))
          << backup_of.at(name) << " after the second installation";
    }

    fault::RunOptions opts;
    opts.cwd = run_dir;
    fault::RunResult undo = fault::RunProgram(MCV_UNDO_PATH, {}, opts);
    EXPECT_EQ(undo.exit_code, 0) << fault::Describe(undo);
    for (const auto& [name, bytes] : before) {
      EXPECT_EQ(ReadFile(run_dir + "/" + name), bytes)
          << name << " not put back\n"
          << undo.out;
    }
  }
  EXPECT_GT(killed, 5);
}

}  // namespace
