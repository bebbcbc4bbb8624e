// The fixture of the filing tests: the files of a run in a temporary
// directory, opened as the driver opens them, and small record helpers.
#ifndef CONVERTER_FILING_TEST_SUPPORT_H_
#define CONVERTER_FILING_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "converter/dos_paths.h"
#include "converter/filing.h"
#include "converter/list_files.h"
#include "converter/patterns.h"
#include "converter/run.h"
#include "converter/settings.h"
#include "platform/fs.h"
#include "tests/temp_dir.h"

namespace converter {
namespace testing_filing {

// The run the test works in.
inline Run& TheRun() {
  return Run::Current();
}
// This and the accessors below look the run up at each call. A reference kept across NewRun would
// point into a destroyed run.
inline TpkFiles& Files() {
  return TheRun().files;
}
inline RunCounters& Counters() {
  return TheRun().counters;
}
inline CaptureState& State() {
  return TheRun().state;
}
inline const std::string& Dir() {
  return TheRun().dir;
}

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

inline HeaderRecord Header(int number, const std::string& to,
                           const std::string& from, const std::string& subject,
                           uint8_t status = 0) {
  HeaderRecord h;
  h.Status = status;
  SetField(h.Number, 7, std::to_string(number));
  h.Type = 'B';
  // Already seven characters wide, so it fills the field exactly.
  SetField(h.Size, 7, "    100");
  // The address starts at the second byte of To; the first is not written here.
  SetField(h.To + 1, 6, to);
  SetField(h.From, 6, from);
  SetField(h.Date, 6, "260101");
  SetField(h.Subject, 35, subject);
  return h;
}

inline std::string HeaderBytes(const HeaderRecord& h) {
  uint8_t b[kHeaderSize];
  EncodeHeader(h, b);
  // The explicit length keeps zero bytes, at which a string built from the pointer alone would
  // end.
  return std::string(reinterpret_cast<char*>(b), kHeaderSize);
}

// The roll-back matches list against a list file's name without its extension, and counts rec from
// 1: after two old headers, the first new one is record 3.
inline std::string MarkBytes(const std::string& list, int32_t num,
                             int32_t rec) {
  ForwardMark m;
  SetName9(m.Bbs, "QQ0BBS");
  SetName9(m.ListName, list);
  m.MsgNumber = num;
  m.RecordNo = rec;
  uint8_t b[kForwardMarkSize];
  EncodeForwardMark(m, b);
  return std::string(reinterpret_cast<char*>(b), kForwardMarkSize);
}

inline void SetList(PatternList& list, uint16_t& count,
                    const std::vector<std::string>& entries) {
  // Every slot is blanked first, so a shorter list leaves nothing of a longer one behind. entries
  // must not outnumber the slots.
  for (ShortString& e : list) e = std::string_view();
  for (size_t i = 0; i < entries.size(); ++i) list[i] = entries[i];
  count = static_cast<uint16_t>(entries.size());
}

// The files of a run in a temporary directory, opened as the driver opens
// them.
class FilingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaults();
    MyCall = "QQ0ME";
    BBSCall = "QQ0BBS";
    // Has to come before Dir() is used, which reads the current run.
    NewRun();
    platform::MakeDir(Dir() + "MSG_PRIV");
  }
  // A fresh run on the directory: nothing open, counted or known.
  void NewRun() {
    // Assignment alone would construct the new run while the old one still lived. Files in the
    // directory stay, so a test can Close, call NewRun and Open them again.
    run_.reset();
    run_ = std::make_unique<converter::Run>();
    run_->bbs = "QQ0BBS";
    run_->dir = dir_.path() + "/";
    SetTargetDir(run_->dir, run_->dir, false);
  }

  // A failed ASSERT returns from Open only; the test body goes on unless it checks for the
  // failure.
  void Open() {
    TpkFiles& f = Files();
    f.bbs_list_path = Dir() + "QQ0BBS.LST";
    ASSERT_EQ(
        platform::OpenForUpdate(f.bbs_list.file, f.bbs_list_path, kHeaderSize),
        0);
    ASSERT_EQ(
        platform::OpenForUpdate(f.rxmsg, Dir() + "RXMSG.TPK", kForwardMarkSize),
        0);
    ASSERT_EQ(platform::OpenForUpdate(f.priv_list.file, Dir() + "MSG_PRIV.LST",
                                      kHeaderSize),
              0);
    ASSERT_EQ(platform::OpenForUpdate(f.excl_list.file, Dir() + "EXCLUDE.LST",
                                      kHeaderSize),
              0);
    // The header lists start at their end, so records of an earlier run are kept. The marks file
    // is not moved.
    platform::SeekEnd(f.bbs_list.file);
    platform::SeekEnd(f.priv_list.file);
    platform::SeekEnd(f.excl_list.file);
    // The first record of a new MSG_PRIV.NUM, after which 2 is the next private number.
    f.priv_counter = CounterRecord{1, 1, 1};
    PreparePatterns();
  }
  void Close() {
    TpkFiles& f = Files();
    // Flushed while the files are still open. The marks file has no list around it and is just
    // closed.
    ListFlush(f.bbs_list);
    ListFlush(f.priv_list);
    ListFlush(f.excl_list);
    platform::CloseRecordFile(f.bbs_list.file);
    platform::CloseRecordFile(f.rxmsg);
    platform::CloseRecordFile(f.priv_list.file);
    platform::CloseRecordFile(f.excl_list.file);
  }
  std::string File(const std::string& name) { return ReadFile(Dir() + name); }

  // Declared before run_, so it is destroyed after it and outlives the run's open files.
  TempDir dir_;
  std::unique_ptr<converter::Run> run_;
};

}  // namespace testing_filing
}  // namespace converter

#endif  // CONVERTER_FILING_TEST_SUPPORT_H_
