// Captures that change under the converter, run as the built program: a
// capture the terminal appends to after a run converted it (read on from
// where that run ended), captures that only look alike (read from the
// start, as always), and a capture rewritten while a run reads it (the
// test build of the program, tests/paced_mailconv.cc, held before a read
// while the capture is rewritten): nothing of that run is kept and the
// next run converts the capture as it stands. What the resume file holds
// is described in converter/capture_resume.h and tests/RELIABILITY.md.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/fault_support.h"
#include "tests/paced_run.h"
#include "tests/temp_dir.h"

namespace {

using fault::RunResult;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kMyCall[] = "QQ0ST";
constexpr char kStamp[] = "[File captured: 26-04-2026 12:00]";
constexpr char kLaterStamp[] = "[File captured: 26-04-2026 12:05]";
constexpr char kProcessed[] = "File has already been processed.";

// Message lines first .. first + count - 1 (every 7th private, every 3rd
// wanted for autoforward), CR LF ends, no stamp.
std::string Lines(int first, int count) {
  std::string s;
  for (int n = first; n < first + count; ++n) {
    std::string to = n % 7 == 0 ? kMyCall : "ALL";
    std::string subject = n % 3 == 0 ? "APRS news " + std::to_string(n)
                                     : "Message number " + std::to_string(n);
    s += fault::ListLine(n, to, "QQ1AB", subject) + "\r\n";
  }
  return s;
}

class ChangingCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test build is the program as delivered while no hold is set.
    exe_ = fault::CopyProgram(MAILCONV_PACED_PATH, tmp_.path());
    lists_ = tmp_ / "LISTS";
    std::filesystem::create_directory(lists_);
    WriteFile(tmp_ / "MAILCONV.CFG",
              "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\n"
              "BBSCall = \"QQ0BBS\"\r\nListFile = \"CAPTURE.TXT\"\r\n"
              "ListDir = \"LISTS\"\r\nRXSubject = (\"APRS*\")\r\n");
  }

  std::string CapturePath() const { return tmp_ / "CAPTURE.TXT"; }
  void WriteCapture(const std::string& text) { WriteFile(CapturePath(), text); }
  void AppendCapture(const std::string& text) {
    std::ofstream(CapturePath(), std::ios::binary | std::ios::app) << text;
  }
  RunResult Run(fault::RunOptions opts = {}) {
    opts.cwd = tmp_.path();
    return fault::RunProgram(exe_, {}, opts);
  }
  std::string L(const std::string& name) const { return lists_ + "/" + name; }

  // Every file the runs keep (the lists, counters, marks, stubs, the
  // state and resume files), by name.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(tmp_.path())) {
      const std::string rel =
          std::filesystem::relative(e.path(), tmp_.path()).string();
      if (rel == "MAILCONV" || rel == "CAPTURE.TXT" || rel == "MAILCONV.CFG" ||
          rel.rfind("pace", 0) == 0) {
        continue;
      }
      files[rel] = e.is_regular_file() ? ReadFile(e.path().string()) : "/";
    }
    return files;
  }

  // The BBS numbers of the messages filed, each as often as it is filed:
  // the BBS list's headers, and the private ones by their stubs (which
  // hold the BBS number).
  std::multiset<int> Filed() const {
    std::multiset<int> all;
    for (int n : fault::HeaderNumbers(L("QQ0BBS.LST"))) all.insert(n);
    for (int n : fault::HeaderNumbers(L("MSG_PRIV.LST"))) {
      all.insert(
          std::atoi(ReadFile(L("MSG_PRIV") + "/" + std::to_string(n)).c_str()));
    }
    return all;
  }
  // Exactly the messages of the ranges are filed, each once.
  void ExpectFiledOnce(std::vector<std::pair<int, int>> ranges,
                       const std::string& when) {
    std::multiset<int> expected;
    for (auto [first, last] : ranges) {
      for (int n = first; n <= last; ++n) expected.insert(n);
    }
    std::multiset<int> filed = Filed();
    size_t missing = 0;
    for (int n : expected) missing += filed.count(n) == 0;
    EXPECT_TRUE(filed == expected)
        << when << ": " << filed.size() << " headers for " << expected.size()
        << " messages, " << missing << " of them missing";
  }

  TempDir tmp_;
  std::string exe_;
  std::string lists_;
};

std::string Totals(const RunResult& r) {
  size_t at = r.out.find("Lines read: ");
  return at == std::string::npos ? ""
                                 : r.out.substr(at, r.out.find('\n', at) - at);
}

// ---- A capture that grew after it was converted.

TEST_F(ChangingCapture, LinesAddedAfterAConversionAreFiledByTheNextRun) {
  const std::string first = std::string(kStamp) + "\r\n" + Lines(1, 30);
  struct Case {
    const char* name;
    std::string before;  // what the first run finds
    std::string added;   // what the terminal writes afterwards
    int last;            // the last message of the whole capture
  } cases[] = {
      {"a pause within the session", first, Lines(31, 30) + "QQ0BBS>\r\n", 60},
      {"a new session with a new stamp", first,
       std::string(kLaterStamp) + "\r\n" + Lines(31, 30), 60},
      // Within the same minute the terminal writes the same stamp again.
      {"a new session with the same stamp", first,
       std::string(kStamp) + "\r\n" + Lines(31, 30), 60},
      // The terminal was still writing the last line: its first character
      // only, then the rest. The line is read whole by the next run.
      {"a last line cut in its number", first + Lines(31, 1).substr(0, 1),
       Lines(31, 1).substr(1) + Lines(32, 29), 60},
      {"a last line cut after a carriage return",
       first + Lines(31, 1).substr(0, Lines(31, 1).size() - 1),
       "\n" + Lines(32, 29), 60},
      // Many read buffers' worth before and after.
      {"a long capture", std::string(kStamp) + "\r\n" + Lines(1, 2000),
       Lines(2001, 2000), 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(lists_);
    std::filesystem::create_directory(lists_);
    std::filesystem::remove(tmp_ / "MAILCONV.BIN");
    std::filesystem::remove(tmp_ / "MAILCONV.CAP");
    WriteCapture(c.before);
    RunResult r = Run();
    ASSERT_EQ(r.exit_code, 0) << fault::Describe(r);
    AppendCapture(c.added);
    r = Run();
    EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
    EXPECT_EQ(r.out.find(kProcessed), std::string::npos) << fault::Describe(r);
    EXPECT_EQ(r.err, "");
    ExpectFiledOnce({{1, c.last}}, "after the second run");
    // Once more with nothing added: a capture of one stamp is already
    // processed, one of two is read again; nothing is filed either way.
    const auto files = Files();
    r = Run();
    EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
    EXPECT_NE(Totals(r).find("New mails: 0 "), std::string::npos)
        << fault::Describe(r);
    EXPECT_TRUE(Files() == files);
  }
}

// The added lines hold private mail and mail for autoforward: filed as a
// run of the whole capture files them, private numbers going on.
TEST_F(ChangingCapture, AddedPrivateMailAndMarksGoOnWhereTheRunEnded) {
  const std::string whole =
      std::string(kStamp) + "\r\n" + Lines(1, 30) + Lines(31, 30);
  WriteCapture(whole);
  ASSERT_EQ(Run().exit_code, 0);
  const auto at_once = Files();

  std::filesystem::remove_all(lists_);
  std::filesystem::create_directory(lists_);
  std::filesystem::remove(tmp_ / "MAILCONV.BIN");
  std::filesystem::remove(tmp_ / "MAILCONV.CAP");
  WriteCapture(std::string(kStamp) + "\r\n" + Lines(1, 30));
  ASSERT_EQ(Run().exit_code, 0);
  AppendCapture(Lines(31, 30));
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
  EXPECT_EQ(Totals(r),
            "Lines read: 30  New mails: 30  AutoFwd: 9  Excluded: 0  "
            "Private: 4");
  auto in_two = Files();
  // The resume file's capture identity may differ (the same capture,
  // written twice); what it says of the bytes is the same.
  ASSERT_TRUE(at_once.count("MAILCONV.CAP") && in_two.count("MAILCONV.CAP"));
  EXPECT_EQ(testing_support::ResumeFileAlike(at_once.at("MAILCONV.CAP")),
            testing_support::ResumeFileAlike(in_two.at("MAILCONV.CAP")));
  auto plain = at_once;
  plain.erase("MAILCONV.CAP");
  in_two.erase("MAILCONV.CAP");
  EXPECT_TRUE(plain == in_two);
}

// Captures that only look like the one converted are read from the start:
// the stamp met there stops the run as before.
TEST_F(ChangingCapture, OtherCapturesFollowTheStampRule) {
  const std::string converted = std::string(kStamp) + "\r\n" + Lines(1, 100);
  ASSERT_GT(converted.size(), 4096u);
  std::string changed_late = converted;
  // A letter changed past the first 4096 bytes (in message 91's line).
  const size_t late = changed_late.find("Message number 91");
  ASSERT_GT(late, 4096u);
  changed_late[late] = 'X';
  std::string same_size = converted;
  same_size[same_size.find("Message number 1")] = 'X';
  struct Case {
    const char* name;
    std::string capture;
  } cases[] = {
      {"the same capture again", converted},
      {"a different capture of the same size", same_size},
      {"the same size and a changed letter, then more lines",
       same_size + Lines(101, 20)},
      {"a letter changed late, then more lines", changed_late + Lines(101, 20)},
      {"the capture cut short", converted.substr(0, converted.size() / 2)},
      {"the capture cut short, then other lines",
       converted.substr(0, converted.size() / 2) + Lines(200, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(lists_);
    std::filesystem::create_directory(lists_);
    std::filesystem::remove(tmp_ / "MAILCONV.BIN");
    std::filesystem::remove(tmp_ / "MAILCONV.CAP");
    WriteCapture(converted);
    ASSERT_EQ(Run().exit_code, 0);
    const auto files = Files();
    WriteCapture(c.capture);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
    EXPECT_NE(r.out.find(std::string(kProcessed) + " "), std::string::npos)
        << fault::Describe(r);
    EXPECT_EQ(Totals(r),
              "Lines read: 1  New mails: 0  AutoFwd: 0  Excluded: 0  "
              "Private: 0");
    EXPECT_TRUE(Files() == files);
  }
}

// A run stopped by the user (SIGTERM, as ESC) leaves no resume point: the
// next run reads the capture from its start, as after ESC always.
TEST_F(ChangingCapture, StoppedRunLeavesNoResumePoint) {
  WriteCapture(std::string(kStamp) + "\r\n" + Lines(1, 30));
  ASSERT_EQ(Run().exit_code, 0);
  // Read on from the resume point: many read buffers, held before the
  // second and stopped there.
  AppendCapture(Lines(31, 2000));
  RunResult r;
  {
    paced::Hold hold(tmp_ / "pace", "CAPTURE.TXT", 2);
    fault::RunOptions opts;
    opts.after_start = [&](pid_t pid) {
      EXPECT_TRUE(hold.AwaitHeld());
      ::kill(pid, SIGTERM);
      hold.Release();
    };
    r = Run(opts);
  }
  EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
  ASSERT_NE(r.out.find("*** Conversion aborted."), std::string::npos)
      << fault::Describe(r);
  r = Run();
  EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
  // The stamp, then every message line.
  EXPECT_EQ(Totals(r).substr(0, 18), "Lines read: 2031  ")
      << fault::Describe(r);
  ExpectFiledOnce({{1, 2030}}, "after the next run");
}

// ---- A capture rewritten while a run reads it.

TEST_F(ChangingCapture, RewrittenWhileReadKeepsNothingOfTheRun) {
  struct Case {
    const char* name;
    bool rename_over;  // a new file put in its place (a new inode)
  } cases[] = {{"rewritten in place", false}, {"renamed over", true}};
  // The old session and the new one: numbers all above the old ones, each
  // many read buffers long, so that the run is held in the middle.
  const std::string old_session =
      std::string(kStamp) + "\r\n" + Lines(101, 1000) + "QQ0BBS>\r\n";
  const std::string new_session =
      std::string(kLaterStamp) + "\r\n" + Lines(2001, 1000) + "QQ0BBS>\r\n";
  ASSERT_GT(old_session.size(), 2 * 32767u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(lists_);
    std::filesystem::create_directory(lists_);
    std::filesystem::remove(tmp_ / "MAILCONV.BIN");
    std::filesystem::remove(tmp_ / "MAILCONV.CAP");
    // A station at work: messages filed before, private ones and marks.
    WriteCapture(std::string("[File captured: 25-04-2026 20:00]\r\n") +
                 Lines(1, 100));
    ASSERT_EQ(Run().exit_code, 0);
    const auto before = Files();

    WriteCapture(old_session);
    RunResult r;
    {
      // Held before its second read of the capture, its first buffer of
      // the old session taken.
      paced::Hold hold(tmp_ / "pace", "CAPTURE.TXT", 2);
      fault::RunOptions opts;
      opts.after_start = [&](pid_t) {
        EXPECT_TRUE(hold.AwaitHeld());
        if (c.rename_over) {
          WriteFile(tmp_ / "CAPTURE.NEW", new_session);
          std::filesystem::rename(tmp_ / "CAPTURE.NEW", CapturePath());
        } else {
          std::ofstream(CapturePath(), std::ios::binary | std::ios::trunc)
              << new_session;
        }
        hold.Release();
      };
      r = Run(opts);
    }
    EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
    EXPECT_EQ(r.err,
              "*** CAPTURE.TXT was rewritten while it was read: nothing of "
              "this run is kept; the next run converts it as it stands.\n");
    EXPECT_EQ(Totals(r), "") << fault::Describe(r);
    EXPECT_EQ(r.out.find("rolled back"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(tmp_ / "MAILCONV.JNL"));
    EXPECT_TRUE(Files() == before) << "the files the run found";

    r = Run();
    EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
    EXPECT_EQ(r.out.find("rolled back"), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(Totals(r).find("New mails: 1000 "), std::string::npos)
        << fault::Describe(r);
    // Every message of the capture as it stands, and those from before.
    ExpectFiledOnce({{1, 100}, {2001, 3000}}, "after the next run");
  }
}

}  // namespace
