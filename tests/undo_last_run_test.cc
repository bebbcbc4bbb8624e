// MCV_UNDO (the built program) after installations (the installer's test
// build installer_headless, its main sequence on the headless screen with
// keys from a file): it undoes the last installation and only that,
// following the installation's record; files changed since, and backups
// that are not regular files, are left as they are; a second MCV_UNDO
// undoes the undo; without a record every backup is swapped; any argument
// shows the help and changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_keys.h"
#include "tests/fault_support.h"
#include "tests/installer_keys.h"
#include "tests/temp_dir.h"
#include "tests/test_system.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const char* const kFiles[] = {"MAILCONV.CFG", "PREPROC.CFG", "GETLIST.PRE",
                              "CONFIG.TPK", "TPK.DIR"};
// The backup name is the file's base name with BAK, except for TPK.DIR, which takes its extension
// into the name (TPKDIR.BAK). The tests look names up here because no single rule for the
// extension gives all five.
const std::map<std::string, std::string> kBackupOf = {
    {"MAILCONV.CFG", "MAILCONV.BAK"},
    {"PREPROC.CFG", "PREPROC.BAK"},
    {"GETLIST.PRE", "GETLIST.BAK"},
    {"CONFIG.TPK", "CONFIG.BAK"},
    {"TPK.DIR", "TPKDIR.BAK"}};

using Files = std::map<std::string, std::string>;  // name -> bytes

// Each test gets a new fixture object and so a new folder. Installer and MCV_UNDO both run with
// that folder as their current directory, and one run reaches the next solely through the files
// left there, so the order of Install, Undo and hand edits in a test is the thing tested.
class UndoLastRun : public ::testing::Test {
 protected:
  // Runs before the test body, so whatever CopyInstallerData puts into the folder is already there
  // when a test takes its first Snapshot, also in tests that never call WriteSetup.
  void SetUp() override { fault::CopyInstallerData(tmp_.path()); }

  // The setup before the first installation.
  void WriteSetup() {
    // With all five files present an installation replaces them and keeps backups, so an undo
    // swaps contents. Without them it creates the files, and an undo moves them aside as .UND
    // instead. Calling this or not chooses between the two paths.
    WriteFile(tmp_ / "MAILCONV.CFG",
              "MyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
              "ListFile = \"CAPTURE.BBS\"\r\nListDir = \"LISTS\"\r\n");
    WriteFile(tmp_ / "PREPROC.CFG", "BBSCall = \"QQ0BBS\"\r\n");
    WriteFile(tmp_ / "GETLIST.PRE", "; the getlist script\r\n");
    WriteFile(tmp_ / "CONFIG.TPK", "MYCALL QQ0ST\r\nBR QQ0BBS C QQ0BBS-1\r\n");
    WriteFile(tmp_ / "TPK.DIR", "help\r\n");
  }

  // One installation in tmp_: the keys go in groups apart by a line feed
  // (tests/windows/installer_headless.cc), in a file outside tmp_.
  void Install(std::vector<std::string> keys = fault::FullInstallKeys()) {
    // The key file lives in a folder of its own so that KEYS does not turn up in Snapshot. The
    // folder lasts until Install returns, which is after the installer has ended.
    TempDir keys_dir;
    std::string bytes;
    for (const std::string& k : keys) bytes += k + "\n";
    WriteFile(keys_dir / "KEYS", bytes);
    fault::RunOptions opts;
    opts.cwd = tmp_.path();
    fault::RunResult r = fault::RunProgram(
        INSTALLER_HEADLESS_PATH, {keys_dir / "KEYS"}, opts);
    // A failed ASSERT in a helper leaves the helper, not the calling test: the test goes on with
    // whatever the installer left, with the failure already recorded.
    ASSERT_EQ(r.exit_code, 0) << fault::Describe(r);
  }

  // The exit code is handed back unchecked, because tests expect both 0 and 1 from it.
  fault::RunResult Undo(const std::vector<std::string>& args = {}) {
    fault::RunOptions opts;
    opts.cwd = tmp_.path();
    return fault::RunProgram(MCV_UNDO_PATH, args, opts);
  }

  // Two snapshots are equal when the folder holds the same names with the same bytes, so a
  // leftover file shows as well as a changed one. Subfolders are not entered.
  Files Snapshot() {
    Files files;
    for (const auto& e : fs::directory_iterator(tmp_.path())) {
      std::string name = e.path().filename().string();
      // Reading a FIFO could block for good, and a folder has no bytes to read, so anything that
      // is not a regular file is entered as "?". The check follows links: a link to a regular file
      // is entered with its target's bytes.
      files[name] = fs::is_regular_file(e.path()) ? ReadFile(e.path().string()) : "?";
    }
    return files;
  }

  std::string Read(const std::string& name) { return ReadFile(tmp_ / name); }
  // symlink_status looks at the name itself, so a link whose target is missing still counts as
  // there; a plain exists would follow it and say no.
  bool Has(const std::string& name) {
    return fs::exists(fs::symlink_status(tmp_ / name));
  }

  TempDir tmp_;
};

// Matches whole lines only. The line feed put before out lets its first line match like the
// others, and the one after line keeps a mere beginning of a longer line from matching.
bool HasLine(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(UndoLastRun, UndoesTheLastInstallationOnly) {
  WriteSetup();
  Install();
  const Files first = Snapshot();
  // The edit makes CONFIG.TPK differ from the first installation's file as well as from its
  // backup, so an undo that wrongly touched it could not go unnoticed below.
  WriteFile(tmp_ / "CONFIG.TPK", first.at("CONFIG.TPK") + "; my edit\r\n");
  // The second installation saves the forms but leaves the terminal's
  // files alone.
  const std::string f10 = platform::ExtKey(platform::kScanF10);
  // Five key groups, one per line of the key file; the two "n" groups answer no where the full run
  // does not.
  Install({f10, f10, "n", "n", f10});
  const Files second = Snapshot();

  fault::RunResult undo = Undo();
  EXPECT_EQ(undo.exit_code, 0) << fault::Describe(undo);
  // Three files were saved by the second installation, and just these must be reported.
  EXPECT_TRUE(HasLine(undo.out, "Restored MAILCONV.CFG from MAILCONV.BAK.") &&
              HasLine(undo.out, "Restored PREPROC.CFG from PREPROC.BAK.") &&
              HasLine(undo.out, "Restored GETLIST.PRE from GETLIST.BAK."))
      << undo.out;
  // Searching for the bare "CONFIG" covers CONFIG.TPK and CONFIG.BAK at once; MAILCONV.CFG does
  // not contain that word, so the expected lines cannot trip it.
  EXPECT_EQ(undo.out.find("CONFIG"), std::string::npos) << undo.out;
  EXPECT_EQ(undo.out.find("TPK.DIR"), std::string::npos) << undo.out;
  // The files of the first installation are back; the terminal's files,
  // which the second one did not touch, keep the hand edit.
  for (const char* f : {"MAILCONV.CFG", "PREPROC.CFG", "GETLIST.PRE"}) {
    EXPECT_EQ(Read(f), first.at(f)) << f;
    // The undo exchanges file and backup rather than copying one way: the second installation's
    // version is now in the backup, which is what a second undo needs.
    EXPECT_EQ(Read(kBackupOf.at(f)), second.at(f)) << f;
  }
  // The backups of the two untouched files still date from the first installation and have to stay
  // as they are too.
  for (const char* f : {"CONFIG.TPK", "TPK.DIR", "CONFIG.BAK", "TPKDIR.BAK"}) {
    EXPECT_EQ(Read(f), second.at(f)) << f;
  }

  // A second MCV_UNDO undoes the undo.
  undo = Undo();
  EXPECT_EQ(undo.exit_code, 0) << fault::Describe(undo);
  // Comparing the whole folder also shows that two undos leave no extra file behind.
  Files now = Snapshot();
  EXPECT_EQ(now, second);
}

TEST_F(UndoLastRun, CreatedFilesAreMovedAsideAndBroughtBack) {
  // An empty directory: every file is created.
  Install(fault::FullInstallKeys("QQ0ST", "QQ0BBS"));
  const Files installed = Snapshot();
  fault::RunResult undo = Undo();
  EXPECT_EQ(undo.exit_code, 0) << fault::Describe(undo);
  // As with the backups, TPK.DIR becomes TPKDIR.UND, not TPK.UND.
  const std::map<std::string, std::string> moved = {
      {"MAILCONV.CFG", "MAILCONV.UND"},
      {"PREPROC.CFG", "PREPROC.UND"},
      {"GETLIST.PRE", "GETLIST.UND"},
      {"CONFIG.TPK", "CONFIG.UND"},
      {"TPK.DIR", "TPKDIR.UND"}};
  for (const auto& [file, aside] : moved) {
    EXPECT_TRUE(HasLine(undo.out, "Moved " + file + " aside as " + aside +
                                      ": the last installation created it "
                                      "(MCV_UNDO again brings it back)."))
        << undo.out;
    EXPECT_FALSE(Has(file)) << file;
    EXPECT_EQ(Read(aside), installed.at(file)) << aside;
  }
  undo = Undo();
  EXPECT_EQ(undo.exit_code, 0) << fault::Describe(undo);
  for (const auto& [file, aside] : moved) {
    EXPECT_TRUE(HasLine(undo.out, "Restored " + file + " from " + aside + "."))
        << undo.out;
  }
  // Equality of the whole folder means that the .UND files are gone again, not just that the
  // originals are back.
  EXPECT_EQ(Snapshot(), installed);

  // A name taken in the meantime is never overwritten, and a file moved
  // aside that was changed there stays where it is.
  ASSERT_EQ(Undo().exit_code, 0);
  // The third undo has moved the five files aside once more, so the name CONFIG.TPK is free to be
  // taken by hand and MAILCONV.UND is there to be edited. The fourth undo then meets one obstacle
  // of each kind.
  WriteFile(tmp_ / "CONFIG.TPK", "made by hand");
  WriteFile(tmp_ / "MAILCONV.UND", "edited");
  undo = Undo();
  // Exit code 1 reports that some file was refused; it does not mean that nothing was done, as
  // TPK.DIR below shows.
  EXPECT_EQ(undo.exit_code, 1) << fault::Describe(undo);
  EXPECT_TRUE(HasLine(undo.out,
                      "*** Error: Could not restore CONFIG.TPK from "
                      "CONFIG.UND: CONFIG.TPK is in the way.") &&
              HasLine(undo.out,
                      "*** Error: MAILCONV.UND was changed; MAILCONV.CFG is "
                      "not restored."))
      << undo.out;
  EXPECT_FALSE(Has("MAILCONV.CFG"));
  EXPECT_EQ(Read("MAILCONV.UND"), "edited");
  EXPECT_EQ(Read("CONFIG.TPK"), "made by hand");
  // The refused file keeps its contents under the .UND name, so nothing is lost when the original
  // name is taken.
  EXPECT_EQ(Read("CONFIG.UND"), installed.at("CONFIG.TPK"));
  // A file without an obstacle is brought back although two others were refused.
  EXPECT_EQ(Read("TPK.DIR"), installed.at("TPK.DIR"));
}

// Each file gets a different obstacle in one run, so the test also shows that one refusal does not
// keep the others from being examined and reported.
TEST_F(UndoLastRun, ChangedFilesAndOddBackupsAreLeftAsTheyAre) {
  WriteSetup();
  Install();
  const Files installed = Snapshot();
  WriteFile(tmp_ / "MAILCONV.CFG", "edited by hand\r\n");
  // A deleted file counts as changed: the undo must not create it again from PREPROC.BAK.
  fs::remove(tmp_ / "PREPROC.CFG");
  // The regular backup has to go first, since a folder cannot be made under a name that a file
  // holds.
  fs::remove(tmp_ / "CONFIG.BAK");
  fs::create_directory(tmp_ / "CONFIG.BAK");
  std::vector<std::string> lines = {
      "*** Error: MAILCONV.CFG was changed after the last installation; it "
      "is left as it is.",
      "*** Error: PREPROC.CFG was changed after the last installation; it "
      "is left as it is.",
      "*** Error: CONFIG.BAK is not a regular file; CONFIG.TPK is left as it "
      "is.",
      "*** Error: Not every file could be restored."};
  // A link and a FIFO as backups where the system has them; elsewhere
  // those two files are restored as usual.
  const bool special = testing_support::FifosAndLinks();
  if (special) {
    fs::remove(tmp_ / "TPKDIR.BAK");
    // The link's target does not exist, so a check that follows links would find nothing here,
    // while one that looks at the name finds a link.
    fs::create_symlink("NOWHERE", tmp_ / "TPKDIR.BAK");
    fs::remove(tmp_ / "GETLIST.BAK");
    // Opening a FIFO for reading waits for a writer, so a program that opened this backup without
    // looking at its type would hang; the timed_out check after the undo is there for that.
    ASSERT_TRUE(testing_support::MakeFifo(tmp_ / "GETLIST.BAK"));
    lines.push_back(
        "*** Error: TPKDIR.BAK is not a regular file; TPK.DIR is left as it "
        "is.");
    lines.push_back(
        "*** Error: GETLIST.BAK is not a regular file; GETLIST.PRE is left as "
        "it is.");
  }

  fault::RunResult undo = Undo();
  EXPECT_EQ(undo.exit_code, 1) << fault::Describe(undo);
  EXPECT_FALSE(undo.timed_out);
  // The messages are looked up one by one, so their order does not matter here.
  for (const std::string& line : lines) {
    EXPECT_TRUE(HasLine(undo.out, line)) << line << "\n" << undo.out;
  }
  EXPECT_EQ(Read("MAILCONV.CFG"), "edited by hand\r\n");
  // Refusing MAILCONV.CFG must leave its backup alone too, or the older version would be lost.
  EXPECT_EQ(Read("MAILCONV.BAK"), installed.at("MAILCONV.BAK"));
  EXPECT_FALSE(Has("PREPROC.CFG"));
  EXPECT_TRUE(fs::is_directory(tmp_ / "CONFIG.BAK"));
  EXPECT_EQ(Read("CONFIG.TPK"), installed.at("CONFIG.TPK"));
  if (special) {
    EXPECT_TRUE(fs::is_symlink(tmp_ / "TPKDIR.BAK"));
    for (const char* f : {"TPK.DIR", "GETLIST.PRE"}) {
      EXPECT_EQ(Read(f), installed.at(f)) << f;
    }
  } else {
    EXPECT_TRUE(HasLine(undo.out, "Restored TPK.DIR from TPKDIR.BAK.") &&
                HasLine(undo.out, "Restored GETLIST.PRE from GETLIST.BAK."))
        << undo.out;
    // Without special files these two are ordinary swaps, so each file now holds what its backup
    // held after the installation.
    EXPECT_EQ(Read("TPK.DIR"), installed.at("TPKDIR.BAK"));
    EXPECT_EQ(Read("GETLIST.PRE"), installed.at("GETLIST.BAK"));
  }
}

TEST_F(UndoLastRun, AFileThatIsALinkKeepsItsLink) {
  if (!testing_support::FifosAndLinks()) {
    GTEST_SKIP() << "no symbolic links for the tests on this system";
  }
  WriteSetup();
  fs::create_directory(tmp_ / "tpk");
  fs::rename(tmp_ / "CONFIG.TPK", tmp_ / "tpk/CONFIG.TPK");
  // A relative link is resolved from the folder it stands in, so this one leads to
  // tmp_/tpk/CONFIG.TPK, the file just moved there.
  fs::create_symlink("tpk/CONFIG.TPK", tmp_ / "CONFIG.TPK");
  const std::string before = Read("tpk/CONFIG.TPK");
  Install();
  EXPECT_TRUE(fs::is_symlink(tmp_ / "CONFIG.TPK"));
  // The installer has to write through the link: the target changes and the link stays a link.
  EXPECT_NE(Read("tpk/CONFIG.TPK"), before);
  // symlink_status tells whether the backup itself is a regular file. A backup made by copying or
  // renaming the link would lead to the new contents instead of the old.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tmp_ / "CONFIG.BAK")));
  EXPECT_EQ(Read("CONFIG.BAK"), before);
  // No file under the .NEW name may stay beside the link's target once the installation is done.
  EXPECT_FALSE(Has("tpk/CONFIG.TPK.NEW"));
  const std::string installed = Read("CONFIG.TPK");

  fault::RunResult undo = Undo();
  EXPECT_EQ(undo.exit_code, 0) << fault::Describe(undo);
  EXPECT_TRUE(fs::is_symlink(tmp_ / "CONFIG.TPK"));
  // The swap goes through the link again: the target has its first contents back and CONFIG.BAK
  // holds the installed ones.
  EXPECT_EQ(Read("tpk/CONFIG.TPK"), before);
  EXPECT_EQ(Read("CONFIG.BAK"), installed);
}

TEST_F(UndoLastRun, WithoutARecordEveryBackupIsSwapped) {
  // Three situations at once: MAILCONV.CFG has a backup, CONFIG.TPK has a backup but does not
  // exist itself, and the other three files have no backup at all.
  WriteFile(tmp_ / "MAILCONV.CFG", "new cfg");
  WriteFile(tmp_ / "MAILCONV.BAK", "old cfg");
  WriteFile(tmp_ / "CONFIG.BAK", "old config");
  fault::RunResult undo = Undo();
  EXPECT_EQ(undo.exit_code, 0) << fault::Describe(undo);
  // The whole output is compared, so the order of the five files counts as well. A missing backup
  // is reported but is no error; the exit code stays 0.
  EXPECT_EQ(undo.out,
            "No record of the last installation (MCV_INST.RUN not found): "
            "every backup found changes places with its file.\n"
            "Restored MAILCONV.CFG from MAILCONV.BAK.\n"
            "No backup of PREPROC.CFG (PREPROC.BAK not found).\n"
            "No backup of GETLIST.PRE (GETLIST.BAK not found).\n"
            "Restored CONFIG.TPK from CONFIG.BAK.\n"
            "No backup of TPK.DIR (TPKDIR.BAK not found).\n");
  EXPECT_EQ(Read("MAILCONV.CFG"), "old cfg");
  EXPECT_EQ(Read("MAILCONV.BAK"), "new cfg");
  EXPECT_EQ(Read("CONFIG.TPK"), "old config");

  // A damaged record: nothing is changed.
  WriteFile(tmp_ / "MCV_INST.RUN", "MCV_INST run record 1\r\nreplaced X\r\n");
  // Taken after the damaged record is written, so the record itself must survive the refused undo
  // unchanged. MAILCONV.BAK is still there, so falling back to swapping would show up.
  const Files before = Snapshot();
  undo = Undo();
  EXPECT_EQ(undo.exit_code, 1) << fault::Describe(undo);
  EXPECT_EQ(undo.out,
            "*** Error: Could not read MCV_INST.RUN; nothing was changed.\n");
  EXPECT_EQ(Snapshot(), before);
  // A record that names a file of someone else's is no record of ours.
  WriteFile(tmp_ / "MCV_INST.RUN",
            "MCV_INST run record 1\r\n"
            "replaced ../MAILCONV.CFG MAILCONV.BAK 7 0123456789abcdef\r\n");
  // This line has all its fields, unlike "replaced X" above; it is the path in the file name that
  // makes the record unreadable.
  undo = Undo();
  EXPECT_EQ(undo.exit_code, 1) << fault::Describe(undo);
  EXPECT_EQ(undo.out,
            "*** Error: Could not read MCV_INST.RUN; nothing was changed.\n");
}

TEST_F(UndoLastRun, AnyArgumentShowsTheHelpAndChangesNothing) {
  WriteSetup();
  Install();
  // There is a real installation to undo at this point; without it, an unchanged folder would say
  // little.
  const Files before = Snapshot();
  // A single help word gives 0. Anything else gives 1, including a help word with a second
  // argument and an empty string, which is still an argument.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{"/?"}, 0},      {{"/H"}, 0},     {{"-h"}, 0},
      {{"--help"}, 0},  {{"--hlep"}, 1}, {{"undo"}, 1},
      {{"/?", "x"}, 1}, {{""}, 1},       {{"--version", "x"}, 1},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The brackets keep an empty argument visible in a failure message: {"/?", "x"} shows as
    // [/?][x] and {""} as [].
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    fault::RunResult r = Undo(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << fault::Describe(r);
    EXPECT_NE(r.out.find("MCV_UNDO /?         this help"), std::string::npos)
        << r.out;
    // Both sides are true or false together: the error line must open the output when the exit
    // code is 1 and must not when it is 0.
    EXPECT_EQ(r.out.rfind("*** Error: MCV_UNDO takes no arguments", 0) == 0,
              c.exit_code == 1)
        << r.out;
    EXPECT_EQ(Snapshot(), before);
  }
  // --version alone is the one argument that prints something other than the help.
  fault::RunResult v = Undo({"--version"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.out, "MCV_UNDO V1.00\n");
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
