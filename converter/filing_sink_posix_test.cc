// Writing behind against writing at once, in child processes under a
// file-size limit (fork and setrlimit: Linux only).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "converter/filing_test_support.h"
#include "platform/io_error.h"

namespace converter {
namespace {

using namespace testing_filing;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The files a run of filing steps leaves, and what it said.
struct Left {
  std::string out, bbs, priv, excl, marks, stubs;
  bool operator==(const Left&) const = default;
};

// Files 1,200 headers (plain ones, private mail with a stub, excluded ones,
// ones marked for forwarding) through the sink, writing at once or behind
// (with a small log, so that there are many rounds), in a child limited to
// file_limit bytes per file (0: none).
class SinkTest : public FilingTest {
 protected:
  Left FileAll(bool behind, int64_t file_limit) {
    for (const char* name :
         {"QQ0BBS.LST", "RXMSG.TPK", "MSG_PRIV.LST", "EXCLUDE.LST"}) {
      WriteFile(Dir() + name, "");
    }
    std::vector<std::string> stubs;
    platform::ListDirectory(Dir() + "MSG_PRIV", &stubs);
    for (const std::string& s : stubs) {
      platform::EraseFile(Dir() + "MSG_PRIV/" + s);
    }
    NewRun();
    SetList(Receive, ReceiveCount, {">SAT"});
    SetList(Exclude, ExcludeCount, {"<QQ9ZZ"});
    SaveExcludes = true;
    AutoFwdExcludes = true;
    Open();
    Left left;
    left.out = OutputOfStepsToTheEnd(Dir() + "out.txt", [&] {
      if (file_limit > 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {static_cast<rlim_t>(file_limit),
                               static_cast<rlim_t>(file_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (behind) {
        SetLogBytesForTesting(4000);
        BeginWriteBehind();
      }
      for (int n = 1; n <= 1200; ++n) {
        const char* to = n % 7 == 0 ? "QQ0ME" : n % 13 == 0 ? "SAT" : "ALL";
        const char* from = n % 11 == 0 ? "QQ9ZZ" : "A";
        FileNewMail(Files().bbs_list, Header(n, to, from, "x"));
      }
      if (behind) EndWriteBehind();
      Close();
    });
    left.bbs = File("QQ0BBS.LST");
    left.priv = File("MSG_PRIV.LST");
    left.excl = File("EXCLUDE.LST");
    left.marks = File("RXMSG.TPK");
    stubs.clear();
    platform::ListDirectory(Dir() + "MSG_PRIV", &stubs);
    std::sort(stubs.begin(), stubs.end());
    for (const std::string& s : stubs) {
      left.stubs += s + "=" + File("MSG_PRIV/" + s) + ";";
    }
    return left;
  }

  // The step's output, and its exit code after it.
  static std::string OutputOfStepsToTheEnd(const std::string& out_path,
                                           const std::function<void()>& steps) {
    const pid_t child = fork();
    if (child == 0) {
      if (std::freopen(out_path.c_str(), "w", stdout) == nullptr) _exit(99);
      steps();
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return ReadFile(out_path) + "exit " +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
};

// Every mark names a header its list holds, but the last, which may name
// the header right after the list's end: only the step that failed may have
// written its mark and not its header.
void ExpectMarksOfFiledHeaders(const Left& left) {
  const size_t marks = left.marks.size() / kForwardMarkSize;
  for (size_t i = 0; i < marks; ++i) {
    ForwardMark m;
    DecodeForwardMark(reinterpret_cast<const uint8_t*>(left.marks.data()) +
                          i * kForwardMarkSize,
                      m);
    const std::string list(m.ListName, strnlen(m.ListName, 9));
    const std::string& bytes = list.rfind("MSG_PRIV", 0) == 0  ? left.priv
                               : list.rfind("EXCLUDE", 0) == 0 ? left.excl
                                                               : left.bbs;
    EXPECT_LE(static_cast<size_t>(m.RecordNo),
              bytes.size() / kHeaderSize + (i + 1 == marks ? 1 : 0))
        << "mark " << i << " of " << marks << ", message " << m.MsgNumber
        << " in " << list;
  }
}

// Writing behind leaves what writing at once leaves, also where the disk
// stops a write half-way (a file-size limit met by one list or another, at
// a header, a mark or a stub): the same files, the same message.
TEST_F(SinkTest, WritingBehindLeavesWhatWritingAtOnceLeaves) {
  std::vector<int64_t> limits = {0, 100, 1000, 4000};
  for (int64_t limit = 5000; limit < 80000; limit += 2960) {
    limits.push_back(limit);
  }
  for (int64_t limit : limits) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    const Left at_once = FileAll(false, limit);
    const Left behind = FileAll(true, limit);
    EXPECT_EQ(at_once.out, behind.out);
    EXPECT_EQ(at_once.bbs.size(), behind.bbs.size());
    EXPECT_TRUE(at_once.bbs == behind.bbs);
    EXPECT_EQ(at_once.priv.size(), behind.priv.size());
    EXPECT_TRUE(at_once.priv == behind.priv);
    EXPECT_EQ(at_once.excl.size(), behind.excl.size());
    EXPECT_TRUE(at_once.excl == behind.excl);
    EXPECT_EQ(at_once.marks.size(), behind.marks.size());
    EXPECT_TRUE(at_once.marks == behind.marks);
    EXPECT_EQ(at_once.stubs, behind.stubs);
    ExpectMarksOfFiledHeaders(at_once);
    ExpectMarksOfFiledHeaders(behind);
    if (limit == 0) {
      EXPECT_EQ(at_once.out, "exit 0");
      // Less the private mail (every 7th) and the excluded (every 11th but
      // the private).
      EXPECT_EQ(at_once.bbs.size(), (1200 - 171 - 94) * kHeaderSize);
    } else if (limit < 74800) {
      EXPECT_NE(at_once.out, "exit 0") << "the limit is met";
    }
  }
}

}  // namespace
}  // namespace converter
