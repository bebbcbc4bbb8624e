// The converter run in-process with chosen file operations made to fail,
// for the failures a user cannot easily provoke from outside: each must be
// reported as such (never as success) and end the run with its exit code.
#include "converter/driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "converter/settings.h"
#include "converter/tpk_files.h"
#include "platform/io_error.h"
#include "tests/temp_dir.h"

namespace converter {
namespace {

using platform::FileOp;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const char kConfig[] =
    "DefaultConfig = YES\r\n"
    "MyCall   = \"QQ0ME\"\r\n"
    "BBSCall  = \"QQ0BBS\"\r\n"
    "ListFile = \"CAP.TXT\"\r\n"
    "ListDir  = \"LISTS\"\r\n"
    "Receive  = (\">SAT\")\r\n"
    "Silent   = 2\r\n";

// Lines in the default list layout: 101 to ALL, 102 to SAT (wanted), 103
// to QQ0ME (private).
const char kCapture[] =
    "101    B       1 ALL    WW     QQ1AB  0101/1200 one\r\n"
    "102    B       2 SAT    WW     QQ1AB  0102/1200 two\r\n"
    "103    P       3 QQ0ME  WW     QQ1AB  0103/1200 three\r\n";

struct Fault {
  FileOp op;
  std::string path_part;
  int skip;
};

class DriverFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // A new directory with the configuration, the capture and LISTS.
  void Fresh() {
    dir_ = std::make_unique<TempDir>();
    WriteFile(Dir() / "MAILCONV.CFG", kConfig);
    WriteFile(Dir() / "CAP.TXT", kCapture);
    std::filesystem::create_directory(Dir() / "LISTS");
  }
  const TempDir& Dir() const { return *dir_; }
  std::string Lists() const { return Dir().path() + "/LISTS/"; }

  // Runs the converter in a child process with the faults armed; returns
  // what it wrote to standard output. The exit code is checked against
  // want_code.
  std::string Run(const std::vector<Fault>& faults, int want_code,
                  const std::vector<std::string>& args = {}) {
    const std::string out = Dir() / "stdout.txt";
    EXPECT_EXIT(
        {
          testing_support::LeaveTerminal();  // no controlling terminal
          if (::chdir(Dir().path().c_str()) != 0) std::_Exit(99);
          if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(98);
          SetProgramPathForTesting(Dir() / "MAILCONV");
          for (const Fault& f : faults) {
            platform::InjectFault(f.op, f.path_part, f.skip, 5);
          }
          std::exit(ConverterMain(args));
        },
        ::testing::ExitedWithCode(want_code), "");
    return ReadFile(out);
  }

  std::unique_ptr<TempDir> dir_;
};

TEST_F(DriverFaultTest, GoodRunForComparison) {
  EXPECT_EQ(Run({}, 0), "");
  EXPECT_EQ(ReadFile(Lists() + "QQ0BBS.LST").size(), 160u);
}

TEST_F(DriverFaultTest, WriteFailuresAreReported) {
  struct Case {
    Fault fault;
    std::string message;  // after Lists()
  } cases[] = {
      {{FileOp::kWrite, "QQ0BBS.LST", 0},
       "*** Error writing to ${L}QQ0BBS.LST\a\n"},
      {{FileOp::kWrite, "MSG_PRIV.LST", 0},
       "*** Error writing to ${L}MSG_PRIV.LST\a\n"},
      {{FileOp::kWrite, "RXMSG.TPK", 0}, "*** Error writing RXMSG.TPK\a\n"},
      {{FileOp::kWrite, "MSG_PRIV/2", 0},
       "*** Error writing ${L}MSG_PRIV/2\a\n"},
      {{FileOp::kClose, "MSG_PRIV/2", 0},
       "*** Error writing ${L}MSG_PRIV/2\a\n"},
      {{FileOp::kWrite, "QQ0BBS.NUM", 1},
       "*** Error writing ${L}QQ0BBS.NUM\a\n"},
      {{FileOp::kWrite, "MSG_PRIV.NUM", 1},
       "*** Error writing ${L}MSG_PRIV.NUM\a\n"},
      {{FileOp::kWrite, "EXCLUDE.NUM", 1},
       "*** Error accessing ${L}EXCLUDE.NUM\a\n"},
      {{FileOp::kClose, "MSG_PRIV.LST", 0}, "*** Error closing files\a\n"},
      {{FileOp::kErase, "RXMSG.TPK", 0}, ""},  // RXMSG.TPK is not empty
      {{FileOp::kRead, "CAP.TXT", 0},
       "*** Error reading CAP.TXT\n    or writing ${L}QQ0BBS.LST\a\n"},
      {{FileOp::kSize, "CAP.TXT", 0},
       "*** Error while checking diskspace (why?).\n"},
      {{FileOp::kWrite, "MAILCONV.BIN", 0}, "${D}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.path_part);
    Fresh();
    std::string want = c.message;
    if (size_t at = want.find("${L}"); at != std::string::npos) {
      want.replace(at, 4, Lists());
    }
    int code = 1;
    if (want.empty()) code = 0;
    if (want == "${D}") {
      // The state file is written at the start (created) and at the end.
      want = "*** Error writing " + Dir() / "MAILCONV.BIN" + "\a\n";
      WriteFile(Dir() / "MAILCONV.BIN", std::string(85, '\0'));
    }
    EXPECT_EQ(Run({c.fault}, code), want);
  }
}

TEST_F(DriverFaultTest, EmptyRxmsgThatCannotBeDeleted) {
  WriteFile(Dir() / "CAP.TXT", "");
  EXPECT_EQ(Run({{FileOp::kErase, "RXMSG.TPK", 0}}, 1),
            "*** Error closing files\a\n");
}

TEST_F(DriverFaultTest, FatalPlatformErrorsEndWithTheErrorNumber) {
  // A failed creation of the stub directory or a failed seek of the BBS
  // list before the loop: no message of the converter's own.
  EXPECT_EQ(Run({{FileOp::kMakeDir, "MSG_PRIV", 0}}, 5), "");
  Fresh();
  EXPECT_EQ(Run({{FileOp::kSeek, "QQ0BBS.LST", 0}}, 5), "");
}

TEST_F(DriverFaultTest, RescanReadFailureKeepsTheList) {
  // First a run that files the capture, then a rescan of all headers whose
  // read fails after the bisection's two reads: the list is not cut off.
  ASSERT_EQ(Run({}, 0), "");
  const std::string before = ReadFile(Lists() + "QQ0BBS.LST");
  ASSERT_EQ(before.size(), 160u);
  EXPECT_EQ(Run({{FileOp::kRead, "QQ0BBS.LST", 2}}, 1, {"/A", "/N"}),
            "*** Error reading " + Lists() + "QQ0BBS.LST or\n" +
                "          writing " + Lists() + "QQ0BBS.LST\a\n");
  EXPECT_EQ(ReadFile(Lists() + "QQ0BBS.LST"), before);
  // A failed read inside the bisection is fatal.
  EXPECT_EQ(Run({{FileOp::kRead, "QQ0BBS.LST", 0}}, 5, {"/A", "/N"}), "");
  // A failed truncation is reported as a failed read or write.
  EXPECT_EQ(Run({{FileOp::kTruncate, "QQ0BBS.LST", 0}}, 1, {"/A", "/N"}),
            "*** Error reading " + Lists() + "QQ0BBS.LST or\n" +
                "          writing " + Lists() + "QQ0BBS.LST\a\n");
}

TEST_F(DriverFaultTest, RescanReadFailureAfterSomeHeadersMovedLosesNone) {
  // 600 headers; the first is excluded by the rescan, so the ones after it
  // move up. The read of the second block of headers fails: the first
  // block stays moved up, the rest of the list stays where it was, and the
  // list keeps its length, so no header is lost.
  WriteFile(Dir() / "MAILCONV.CFG",
            std::string(kConfig) + "Exclude = (\"<QQ9ZZ\")\r\n");
  std::string list;
  for (int i = 1; i <= 600; ++i) {
    HeaderRecord h;
    SetField(h.Number, 7, std::to_string(i));
    SetField(h.From, 6, i == 1 ? "QQ9ZZ" : "QQ1AB");
    uint8_t bytes[kHeaderSize];
    EncodeHeader(h, bytes);
    list.append(reinterpret_cast<char*>(bytes), kHeaderSize);
  }
  WriteFile(Lists() + "QQ0BBS.LST", list);
  // The bisection reads 11 headers, then the rescan reads blocks.
  EXPECT_EQ(Run({{FileOp::kRead, "QQ0BBS.LST", 12}}, 1, {"/A", "/N"}),
            "*** Error reading " + Lists() + "QQ0BBS.LST or\n" +
                "          writing " + Lists() + "QQ0BBS.LST\a\n");
  const std::string after = ReadFile(Lists() + "QQ0BBS.LST");
  ASSERT_EQ(after.size(), list.size());
  EXPECT_EQ(after.substr(0, 511 * kHeaderSize),
            list.substr(kHeaderSize, 511 * kHeaderSize));
  EXPECT_EQ(after.substr(511 * kHeaderSize), list.substr(511 * kHeaderSize));
  EXPECT_EQ(ReadFile(Lists() + "EXCLUDE.LST"), list.substr(0, kHeaderSize));
}

}  // namespace
}  // namespace converter
