/*
 * Runs RunUndo on prepared files and checks its return value, its standard output and what each
 * file holds afterwards. The first three tests leave no run record, so every backup found changes
 * places with its file; the last writes a record, and RunUndo follows its entries instead. There
 * the fingerprint in an entry decides whether a file is still what the run left, and the record is
 * updated as entries are undone.
 */
#include "installer/undo.h"

#include <cstdio>

#include "installer/run_record.h"
#include "installer/test_support.h"

namespace installer {
namespace {

using UndoTest = InstallerTest;

// Covers both ways through SwapWithBackup. MAILCONV.CFG exists, so it becomes the new backup;
// TPK.DIR does not, so its backup is simply renamed and none remains. A missing backup is named
// but is not a failure, hence the return value 0.
TEST_F(UndoTest, RestoresEachBackupAndNamesTheMissing) {
  Write("MAILCONV.CFG", "new cfg");
  Write("MAILCONV.BAK", "old cfg\r\n");
  Write("TPKDIR.BAK", "old dir");  // TPK.DIR itself is gone
  testing::internal::CaptureStdout();
  int code = RunUndo();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out,
            "No record of the last installation (MCV_INST.RUN not found): "
            "every backup found changes places with its file.\n"
            "Restored MAILCONV.CFG from MAILCONV.BAK.\n"
            "No backup of PREPROC.CFG (PREPROC.BAK not found).\n"
            "No backup of GETLIST.PRE (GETLIST.BAK not found).\n"
            "No backup of CONFIG.TPK (CONFIG.BAK not found).\n"
            "Restored TPK.DIR from TPKDIR.BAK.\n");
  EXPECT_EQ(Read("MAILCONV.CFG"), "old cfg\r\n");
  EXPECT_EQ(Read("TPK.DIR"), "old dir");
  // The replaced file is the backup now; nothing was there to replace for
  // TPK.DIR.
  EXPECT_EQ(Read("MAILCONV.BAK"), "new cfg");
  EXPECT_FALSE(Has("TPKDIR.BAK"));
  EXPECT_FALSE(Has("MAILCONV.$$$"));

  // A second run swaps back.
  testing::internal::CaptureStdout();
  // TPK.DIR has no backup any more, so this run only names it and leaves the restored file alone.
  EXPECT_EQ(RunUndo(), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Read("MAILCONV.CFG"), "new cfg");
  EXPECT_EQ(Read("MAILCONV.BAK"), "old cfg\r\n");
}

TEST_F(UndoTest, FailedRestoreKeepsBothFiles) {
  Write("CONFIG.TPK", "new");
  Write("CONFIG.BAK", "old");
  // The fault strikes when the backup is moved over the file. By then CONFIG.TPK has only gained a
  // second name, so both files must still hold their own text.
  platform::InjectFault(platform::FileOp::kRename, "CONFIG.BAK", 0, 13);
  testing::internal::CaptureStdout();
  int code = RunUndo();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("*** Error: Could not rename CONFIG.BAK to CONFIG.TPK.\n"),
            std::string::npos);
  EXPECT_NE(out.find("*** Error: Not every file could be restored.\n"),
            std::string::npos);
  EXPECT_EQ(Read("CONFIG.TPK"), "new");
  EXPECT_EQ(Read("CONFIG.BAK"), "old");
}

TEST_F(UndoTest, NeverErasesAFileInTheWay) {
  Write("GETLIST.PRE", "new");
  Write("GETLIST.BAK", "old");
  // SwapWithBackup looks for this name before it links or moves anything, so it gives up with all
  // three files as they were.
  Write("GETLIST.$$$", "unknown");
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunUndo(), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("GETLIST.$$$ is in the way"), std::string::npos);
  EXPECT_EQ(Read("GETLIST.PRE"), "new");
  EXPECT_EQ(Read("GETLIST.$$$"), "unknown");
}

// The record of a run: written and read back entry for entry; an entry
// without new content (the run was killed or failed before the file was
// replaced) leaves its file alone; a backup gone since is named.
TEST_F(UndoTest, FollowsTheRecord) {
  Write("MAILCONV.CFG", "new cfg");
  Write("MAILCONV.BAK", "old cfg");
  Write("CONFIG.TPK", "new config");
  Write("CONFIG.BAK", "old config");
  Write("TPK.DIR", "old dir");
  RunRecord record;
  // The entries are followed in this order, not in that of kRestores, so TPK.DIR is reported
  // before CONFIG.TPK. TPK.DIR has no backup here, yet brings no error: an entry without known
  // content is passed over before its backup is looked at.
  record.entries = {
      {RecordEntry::kReplaced, "MAILCONV.CFG", "MAILCONV.BAK",
       FingerprintOf("new cfg")},
      {RecordEntry::kReplaced, "TPK.DIR", "TPKDIR.BAK", Fingerprint{}},
      {RecordEntry::kReplaced, "CONFIG.TPK", "CONFIG.BAK",
       FingerprintOf("new config")},
      {RecordEntry::kCreated, "GETLIST.PRE", "", Fingerprint{}},
  };
  ASSERT_EQ(WriteRunRecord(record), 0);
  RunRecord read;
  ASSERT_EQ(ReadRunRecord(&read), 0);
  ASSERT_EQ(read.entries.size(), 4u);
  EXPECT_EQ(read.entries[2].file, "CONFIG.TPK");
  EXPECT_EQ(read.entries[2].other, "CONFIG.BAK");
  EXPECT_EQ(read.entries[2].content, FingerprintOf("new config"));
  EXPECT_FALSE(read.entries[3].content.known());

  // CONFIG.TPK still matches its fingerprint, so UndoEntry gets past that check and stops at the
  // missing backup.
  std::remove("CONFIG.BAK");
  testing::internal::CaptureStdout();
  // One failed entry makes the result 1 but does not end the loop: GETLIST.PRE, which comes after
  // CONFIG.TPK, is still handled.
  EXPECT_EQ(RunUndo(), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Undoing the last change recorded in MCV_INST.RUN.\n"
            "Restored MAILCONV.CFG from MAILCONV.BAK.\n"
            "TPK.DIR: not changed by the last installation, left as it is.\n"
            "*** Error: CONFIG.BAK is missing; CONFIG.TPK is left as it is.\n"
            "GETLIST.PRE: not changed by the last installation, left as it "
            "is.\n"
            "*** Error: Not every file could be restored.\n");
  EXPECT_EQ(Read("MAILCONV.CFG"), "old cfg");
  EXPECT_EQ(Read("TPK.DIR"), "old dir");
  EXPECT_EQ(Read("CONFIG.TPK"), "new config");
  ASSERT_EQ(ReadRunRecord(&read), 0);
  // After the swap the entry holds the fingerprint of the restored text. With the old value a
  // second undo would find "old cfg" where it expects "new cfg" and refuse to swap back.
  EXPECT_EQ(read.entries[0].content, FingerprintOf("old cfg"));
}

}  // namespace
}  // namespace installer
