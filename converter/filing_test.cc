/*
 * Checks filing from the decision taken for a header down to the bytes left on disk. One test asks
 * DecideFiling alone; the others in the FilingTest group pass headers through FileNewMail and
 * compare the BBS list, private list, exclude list, stubs and RXMSG.TPK byte for byte with what
 * the rules give. Headers may sit in a buffer until Close, so results on disk are normally read
 * after it. The failure tests run a step in a child process with an injected write error and
 * compare its printed message. The last group checks SeekFirstNewer, which finds the place in a
 * list where newer headers begin.
 */
#include "converter/filing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "converter/dos_paths.h"
#include "converter/filing_test_support.h"
#include "converter/list_files.h"
#include "converter/output.h"
#include "converter/parser.h"
#include "converter/patterns.h"
#include "converter/rescan.h"
#include "converter/run.h"
#include "converter/settings.h"
#include "platform/fs.h"
#include "platform/io_error.h"
#include "tests/temp_dir.h"

namespace converter {
namespace {

using namespace testing_filing;

// DecideFiling is called directly here, without FileNewMail, so the order of its tests shows in
// the flags it returns.
TEST_F(FilingTest, DecisionsFollowTheFilingRules) {
  SetList(Exclude, ExcludeCount, {"QQ0ME", "<QQ9*"});
  SetList(Receive, ReceiveCount, {">SAT"});
  PreparePatterns();
  // Each row holds a header, the two switches (SaveExcludes, AutoFwdExcludes) and the decision
  // expected. In the last row the sender matches the exclude pattern, yet the header stays in the
  // BBS list: Status 4 returns before the exclude test is asked.
  struct Case {
    HeaderRecord h;
    bool save, fwd_excludes;
    FilingPlace place;
    bool marked, kept, autofwd_asked;
    const char* why;
  } cases[] = {
      {Header(1, "QQ0ME", "QQ9AB", "x"), true, true, FilingPlace::kPrivateList,
       true, false, false, "private before exclude"},
      {Header(2, "SAT", "QQ9AB", "x"), true, true, FilingPlace::kExcludeList,
       true, false, true, "excluded and wanted"},
      {Header(3, "SAT", "QQ9AB", "x"), true, false, FilingPlace::kExcludeList,
       false, false, false, "AutoFwdExcludes off: not asked"},
      {Header(4, "SAT", "QQ9AB", "x"), false, true, FilingPlace::kNowhere,
       false, false, false, "SaveExcludes off: dropped"},
      {Header(5, "SAT", "QQ1AB", "x"), true, true, FilingPlace::kBbsList, true,
       false, true, "wanted"},
      {Header(6, "ALL", "QQ1AB", "x"), true, true, FilingPlace::kBbsList, false,
       false, true, "no rule"},
      {Header(7, "SAT", "QQ9AB", "x", 4), true, true, FilingPlace::kBbsList,
       false, true, false, "read back marked: kept"},
  };
  for (const Case& c : cases) {
    SaveExcludes = c.save;
    AutoFwdExcludes = c.fwd_excludes;
    FilingDecision d = DecideFiling(c.h);
    EXPECT_EQ(d.place, c.place) << c.why;
    EXPECT_EQ(d.marked, c.marked) << c.why;
    EXPECT_EQ(d.kept, c.kept) << c.why;
    EXPECT_EQ(d.autofwd_asked, c.autofwd_asked) << c.why;
  }
  // The rows include private mail, exclude hits and autoforward hits, yet the counters stay at 0:
  // a decision may be taken ahead of filing, and counting it there would count the header twice.
  EXPECT_EQ(Counters().NewMails, 0u);
  EXPECT_EQ(Counters().AutoFwdCount, 0u);
}

// Two numbers are in play: the message number (512) goes into the stub and the mark, while the
// private counter's next value (2) names the stub file and replaces Number in the listed header.
TEST_F(FilingTest, PrivateMailGetsAStubAMarkAndItsOwnNumber) {
  SetList(Exclude, ExcludeCount, {"QQ0ME"});  // private wins over exclude
  Open();
  FileNewMail(Files().bbs_list, Header(512, "QQ0ME", "QQ1AA", "Hi"));
  FileNewMail(Files().bbs_list, Header(513, "QQ0ME", "QQ1AA", "Again"));
  Close();
  EXPECT_EQ(Counters().PrivateCount, 2u);
  EXPECT_EQ(Counters().NewMails, 2u);
  EXPECT_EQ(Counters().ExcludedCount, 0u);
  // The counter is raised before it is used, so a start at 1 gives the stubs 2 and 3 and leaves 3
  // as the last number used.
  EXPECT_EQ(Files().priv_counter.LastNumber, 3);
  EXPECT_EQ(State().LastFiled, 513);
  EXPECT_EQ(File("MSG_PRIV/2"), "512\r\n\r\n\r\n\r\n");
  EXPECT_EQ(File("MSG_PRIV/3"), "513\r\n\r\n\r\n\r\n");
  HeaderRecord first = Header(2, "QQ0ME", "QQ1AA", "Hi", 4);
  HeaderRecord second = Header(3, "QQ0ME", "QQ1AA", "Again", 4);
  EXPECT_EQ(File("MSG_PRIV.LST"), HeaderBytes(first) + HeaderBytes(second));
  // For private mail the header is written before its mark, so the list position after the write,
  // 1 and then 2, is already the record number. The other lists mark first and add 1.
  EXPECT_EQ(File("RXMSG.TPK"),
            MarkBytes("MSG_PRIV", 512, 1) + MarkBytes("MSG_PRIV", 513, 2));
  EXPECT_EQ(File("QQ0BBS.LST"), "");
  EXPECT_EQ(File("EXCLUDE.LST"), "");
}

// The five headers take different routes: 10 is saved unmarked, 11 saved and marked, 12 goes to
// the BBS list marked, 13 is saved without asking the autoforward test, and 14 is dropped.
TEST_F(FilingTest, ExcludedMailIsKeptMarkedOrDropped) {
  SetList(Exclude, ExcludeCount, {"<QQ9ZZ"});
  SetList(Receive, ReceiveCount, {">SAT"});
  Open();
  FileNewMail(Files().bbs_list, Header(10, "ALL", "QQ9ZZ", "a"));
  FileNewMail(Files().bbs_list, Header(11, "SAT", "QQ9ZZ", "b"));
  FileNewMail(Files().bbs_list, Header(12, "SAT", "QQ1AA", "c"));
  AutoFwdExcludes = false;
  FileNewMail(Files().bbs_list, Header(13, "SAT", "QQ9ZZ", "d"));
  SaveExcludes = false;
  FileNewMail(Files().bbs_list, Header(14, "SAT", "QQ9ZZ", "e"));
  Close();
  // Headers 10, 11, 13 and 14 count as excluded, the dropped one included. The autoforward count
  // is 2, from 11 and 12, because 13 and 14 match the pattern but are never asked.
  EXPECT_EQ(Counters().ExcludedCount, 4u);
  EXPECT_EQ(Counters().NewMails, 5u);
  EXPECT_EQ(Counters().AutoFwdCount, 2u);
  EXPECT_EQ(File("EXCLUDE.LST"),
            HeaderBytes(Header(10, "ALL", "QQ9ZZ", "a")) +
                HeaderBytes(Header(11, "SAT", "QQ9ZZ", "b", 4)) +
                HeaderBytes(Header(13, "SAT", "QQ9ZZ", "d")));
  EXPECT_EQ(File("QQ0BBS.LST"),
            HeaderBytes(Header(12, "SAT", "QQ1AA", "c", 4)));
  // Record numbers are counted per list, from 1: message 11 follows message 10 in EXCLUDE.LST and
  // gets 2, while message 12 is the first header of the BBS list and gets 1.
  EXPECT_EQ(File("RXMSG.TPK"),
            MarkBytes("EXCLUDE", 11, 2) + MarkBytes("QQ0BBS", 12, 1));
  // The last number filed moves on even for a dropped header. Otherwise message 14 would still
  // pass IsNewMail against 13.
  EXPECT_EQ(State().LastFiled, 14);
}

// Message 3 is written at position 2, counted from 0, so its mark names record 3. Message 4 has a
// matching subject too, but comes from the user's own call and ends in EXCLUDE.LST with no mark.
TEST_F(FilingTest, WantedMailIsMarkedWithItsRecordNumber) {
  SetList(RXSubject, RXSubjectCount, {"*KEPS*"});
  Open();
  FileNewMail(Files().bbs_list, Header(1, "ALL", "A", "x"));
  FileNewMail(Files().bbs_list, Header(2, "ALL", "A", "y"));
  FileNewMail(Files().bbs_list, Header(3, "ALL", "A", "new keps"));
  FileNewMail(Files().bbs_list, Header(4, "ALL", "QQ0ME", "my keps"));  // own
  Close();
  EXPECT_EQ(File("RXMSG.TPK"), MarkBytes("QQ0BBS", 3, 3));
  EXPECT_EQ(File("QQ0BBS.LST"),
            HeaderBytes(Header(1, "ALL", "A", "x")) +
                HeaderBytes(Header(2, "ALL", "A", "y")) +
                HeaderBytes(Header(3, "ALL", "A", "new keps", 4)));
  EXPECT_EQ(File("EXCLUDE.LST"),
            HeaderBytes(Header(4, "ALL", "QQ0ME", "my keps")));
}

// RXMSG.TPK holds three near misses around the mark wanted: another number, the same number under
// another list, and a later duplicate. Only the third record may change, from 5 to 1.
TEST_F(FilingTest, MarkedHeaderReadBackMovesItsMark) {
  WriteFile(Dir() + "RXMSG.TPK",
            MarkBytes("QQ0BBS", 7, 1) + MarkBytes("OTHER", 8, 5) +
                MarkBytes("QQ0BBS", 8, 5) + MarkBytes("QQ0BBS", 8, 9));
  Open();
  FileNewMail(Files().bbs_list, Header(8, "ALL", "A", "x", 4));
  // Status 2 is kept like any Status other than 0, but only Status 4 starts a search for a mark,
  // so this header is appended unchanged and RXMSG.TPK is left alone.
  FileNewMail(Files().bbs_list, Header(5, "ALL", "A", "odd", 2));
  Close();
  // The first mark of message 8 in this list now names record 1.
  EXPECT_EQ(File("RXMSG.TPK"),
            MarkBytes("QQ0BBS", 7, 1) + MarkBytes("OTHER", 8, 5) +
                MarkBytes("QQ0BBS", 8, 1) + MarkBytes("QQ0BBS", 8, 9));
  EXPECT_EQ(File("QQ0BBS.LST"),
            HeaderBytes(Header(8, "ALL", "A", "x", 4)) +
                HeaderBytes(Header(5, "ALL", "A", "odd", 2)));
}

// The second header's mark first names record 2. It was appended after the index was built, so the
// third header finds it only through NoteAppendedMark; its record number then becomes 3, in place
// and with no second mark added.
TEST_F(FilingTest, MarkAppendedDuringTheRunIsFoundByALaterSearch) {
  SetList(Receive, ReceiveCount, {">SAT"});
  WriteFile(Dir() + "RXMSG.TPK", MarkBytes("QQ0BBS", 1, 1));
  Open();
  FileNewMail(Files().bbs_list, Header(1, "ALL", "A", "x", 4));  // builds index
  FileNewMail(Files().bbs_list, Header(2, "SAT", "A", "x"));     // appends
  FileNewMail(Files().bbs_list, Header(2, "ALL", "A", "x", 4));  // finds it
  Close();
  EXPECT_EQ(File("RXMSG.TPK"),
            MarkBytes("QQ0BBS", 1, 1) + MarkBytes("QQ0BBS", 2, 3));
}

TEST_F(FilingTest, MarkSearchAgreesWithASearchFromTheFirstRecord) {
  // Marks of several lists and numbers, with repeats, then a mix of
  // marked headers read back and new wanted headers; each search must find
  // what reading RXMSG.TPK from its first record finds.
  SetList(Receive, ReceiveCount, {">SAT"});
  Silent = 3;  // the many missing marks are no news here
  // The fixed seed makes every run file the same sequence, so a failure can be repeated. The shift
  // drops the low bits, which repeat after short cycles in a generator of this kind.
  uint32_t seed = 7;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  // The second name equals the BBS call once its trailing spaces are trimmed and must match; the
  // last one merely begins with it and must not.
  const char* names[] = {"QQ0BBS", "QQ0BBS  ", "OTHER", "MSG_PRIV", "QQ0BBSX"};
  // The vector's order is the record order of RXMSG.TPK. The name is kept untrimmed, so that the
  // expected bytes keep the trailing spaces of marks whose record number changes.
  struct Model {
    std::string list;
    int32_t num, rec;
  };
  std::vector<Model> model;
  std::string bytes;
  // Marks start with numbers 0 to 39, while the headers below use 0 to 49. Numbers 40 to 49 can
  // thus be found only after a mark for them has been appended during the run.
  for (int i = 0; i < 300; ++i) {
    Model m{names[next(5)], static_cast<int32_t>(next(40)), i};
    model.push_back(m);
    bytes += MarkBytes(m.list, m.num, m.rec);
  }
  WriteFile(Dir() + "RXMSG.TPK", bytes);
  Open();
  int64_t position = 0;
  for (int i = 0; i < 400; ++i) {
    int32_t num = static_cast<int32_t>(next(50));
    if (next(3) == 0) {
      FileNewMail(Files().bbs_list, Header(num, "SAT", "A", "x"));
      // A repeated number is appended again, as filing does. The index keeps the earlier record
      // for it, just as the loop below stops at the first match.
      model.push_back({"QQ0BBS", num, static_cast<int32_t>(position + 1)});
    } else {
      FileNewMail(Files().bbs_list, Header(num, "ALL", "A", "x", 4));
      for (Model& m : model) {
        std::string trimmed =
            m.list.substr(0, m.list.find_last_not_of(' ') + 1);
        if (m.num == num && trimmed == "QQ0BBS") {
          m.rec = static_cast<int32_t>(position + 1);
          break;
        }
      }
    }
    // Either branch writes one header to the BBS list, even when no mark is found, so position + 1
    // is the record number the next header gets.
    ++position;
  }
  Close();
  std::string want;
  for (const Model& m : model) want += MarkBytes(m.list, m.num, m.rec);
  EXPECT_EQ(File("RXMSG.TPK"), want);
}

// Runs step in a child process with standard output going to a file;
// the child must end with exit code 1. Returns what it wrote.
std::string OutputOfFailingStep(const std::string& out_path,
                                const std::function<void()>& step) {
  // The code after _exit tells the cases apart: 99 when the output cannot be redirected, 0 when
  // the step returns although it should have ended the program. The empty pattern accepts whatever
  // is on standard error; the message of interest goes to standard output.
  EXPECT_EXIT(
      {
        if (std::freopen(out_path.c_str(), "w", stdout) == nullptr) _exit(99);
        step();
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  return testing_support::PrintedText(ReadFile(out_path));
}

TEST_F(FilingTest, BufferedHeadersReachTheDiskBeforeAnyOtherStep) {
  if (!testing_support::DeathTestsShareState()) {
    GTEST_SKIP() << "the failing step's child needs the test's own folder";
  }
  // A header of the BBS list is still buffered when its write is made to
  // fail; whatever the run does next that a user could see first writes it
  // out, so the failure is reported as if the header had been written at
  // once, and the next step does not happen.
  SetList(Receive, ReceiveCount, {">SAT"});
  SetList(Exclude, ExcludeCount, {"<QQ9ZZ"});
  // Each step would leave something a user could see. file_left_alone names the file that must
  // still be empty afterwards, or is empty itself when the step writes no file.
  struct Step {
    const char* name;
    std::function<void()> run;
    const char* file_left_alone;
  } steps[] = {
      {"a mark",
       [] { FileNewMail(Files().bbs_list, Header(2, "SAT", "A", "")); },
       "RXMSG.TPK"},
      {"a stub",
       [] { FileNewMail(Files().bbs_list, Header(2, "QQ0ME", "A", "")); },
       "MSG_PRIV/2"},
      {"another list",
       [] { FileNewMail(Files().bbs_list, Header(2, "ALL", "QQ9ZZ", "")); },
       "EXCLUDE.LST"},
      {"a line of output",
       [] {
         // Nothing is filed in this step: printing alone must bring the buffered header out first.
         Verbose = true;
         HeaderRecord h;
         ParseListLine("no message line", h);
       },
       ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    WriteFile(Dir() + "QQ0BBS.LST", "");
    WriteFile(Dir() + "RXMSG.TPK", "");
    WriteFile(Dir() + "EXCLUDE.LST", "");
    NewRun();
    Open();
    // This header is filed before the child starts, so the child inherits it still buffered, and
    // the fault set there strikes when the next step forces it out.
    FileNewMail(Files().bbs_list, Header(1, "ALL", "A", "x"));
    std::string out = OutputOfFailingStep(Dir() + "out.txt", [&] {
      platform::InjectFault(platform::FileOp::kWrite, "QQ0BBS.LST", 0, 28);
      step.run();
    });
    // The comparison is exact, so it also shows that the next step printed nothing of its own
    // after the failure.
    EXPECT_EQ(out, "*** Error writing to " + Dir() + "QQ0BBS.LST\a\n");
    if (*step.file_left_alone) {
      EXPECT_EQ(File(step.file_left_alone), "");
    }
    Close();
  }
}

// The mark is rewritten before the header is written. When that fails, the message names the BBS
// list, not RXMSG.TPK, and neither file changes.
TEST_F(FilingTest, MarkThatCannotBeRewrittenFailsTheListWrite) {
  if (!testing_support::DeathTestsShareState()) {
    GTEST_SKIP() << "the failing step's child needs the test's own folder";
  }
  WriteFile(Dir() + "RXMSG.TPK", MarkBytes("QQ0BBS", 8, 5));
  Open();
  std::string out = OutputOfFailingStep(Dir() + "out.txt", [] {
    platform::InjectFault(platform::FileOp::kWrite, "RXMSG.TPK", 0, 28);
    FileNewMail(Files().bbs_list, Header(8, "ALL", "A", "x", 4));
    // Reached only if FileNewMail returns despite the error. The flush would then put the header
    // on disk, where the last check sees it, instead of losing it with the child's buffer.
    ListFlush(Files().bbs_list);
  });
  EXPECT_EQ(out, "*** Error writing to " + Dir() + "QQ0BBS.LST\a\n");
  Close();
  EXPECT_EQ(File("RXMSG.TPK"), MarkBytes("QQ0BBS", 8, 5));
  EXPECT_EQ(File("QQ0BBS.LST"), "");
}

// Header numbers as the bisection reads them.
void WriteList(const std::string& path, const std::vector<std::string>& nums) {
  std::string bytes;
  for (const std::string& n : nums) {
    HeaderRecord h;
    // Only Number is filled in; the text may be padded or no number at all, as some rows of the
    // table need.
    SetField(h.Number, 7, n);
    bytes += HeaderBytes(h);
  }
  WriteFile(path, bytes);
}

// The position expected is the index, from 0, of the first header whose number is above the
// target, or the count of headers when there is none. With 10, 20, 30 a target of 25 gives 2, and
// a target of 10 gives 1 because an equal number is not newer.
TEST(SeekFirstNewerTest, Table) {
  TempDir dir;
  const std::string path = dir / "L.LST";
  struct Case {
    std::vector<std::string> nums;
    int32_t target;
    int64_t position;
  } cases[] = {
      {{}, 5, 0},
      {{"101", "102", "103", "104", "105", "106", "107", "108", "109", "110"},
       105,
       5},
      {{"101", "102", "103", "104", "105", "106", "107", "108", "109", "110"},
       0,
       0},
      {{"101", "102", "103", "104", "105", "106", "107", "108", "109", "110"},
       110,
       10},
      {{"101", "102", "103", "104", "105", "106", "107", "108", "109", "110"},
       500,
       10},
      {{"10", "20", "30"}, 25, 2},
      {{"10", "20", "30"}, 10, 1},
      {{"10"}, 10, 1},
      {{"10"}, 9, 0},
      {{"  7  ", "8", "9"}, 7, 1},
      {{"x", "5"}, 0, 1},  // a field that is no number counts as 0
  };
  for (const Case& c : cases) {
    WriteList(path, c.nums);
    platform::RecordFile f;
    ASSERT_EQ(platform::OpenRecordFile(f, path, kHeaderSize), 0);
    SeekFirstNewer(f, c.target);
    EXPECT_EQ(f.position, c.position)
        << c.nums.size() << " headers, target " << c.target;
    // The next row writes its list to the same path, so the file is closed first.
    platform::CloseRecordFile(f);
  }
}

// Unlike a failed filing step, which exits with code 1, a failed read during the search ends the
// program with the injected error itself, 5, as exit code and in the message on standard error.
TEST(SeekFirstNewerTest, FailedReadIsFatal) {
  TempDir dir;
  const std::string path = dir / "L.LST";
  WriteList(path, {"1", "2", "3"});
  platform::RecordFile f;
  ASSERT_EQ(platform::OpenRecordFile(f, path, kHeaderSize), 0);
  EXPECT_EXIT(
      {
        platform::InjectFault(platform::FileOp::kRead, "L.LST", 0, 5);
        SeekFirstNewer(f, 2);
      },
      ::testing::ExitedWithCode(5), "Runtime error 5: read .*L.LST");
}

}  // namespace
}  // namespace converter
