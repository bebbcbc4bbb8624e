// Names that are not regular files where the programs expect one: a FIFO
// (a read from it would wait for a writer for ever) and a link to a device
// that gives bytes for ever (/dev/zero). Every kind of file that MAILCONV,
// TPKDUMP and MCV_INST open by name is tried with both; each gives the
// message the program gives for a file it cannot read or write, never
// waits, and leaves the name as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fault_installer_support.h"
#include "tests/fault_support.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Special {
  const char* name;
  void (*make)(const std::string& path);
  bool (*still_there)(const std::string& path);
};

const Special kSpecials[] = {
    {"FIFO",
     [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
     [](const std::string& p) { return fs::is_fifo(fs::symlink_status(p)); }},
    {"link to /dev/zero",
     [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
     [](const std::string& p) {
       return fs::is_symlink(fs::symlink_status(p)) &&
              fs::read_symlink(p) == "/dev/zero";
     }},
};

// Puts the special file at path in place of whatever is there.
void Replace(const Special& s, const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
  s.make(path);
}

// ---- MAILCONV

class MailconvSpecialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = fault::CopyProgram(MAILCONV_PATH, tmp_.path());
    full_ = fs::canonical(tmp_.path()).string() + "/";
  }
  // A directory that a normal run converts: one private message (stub 2),
  // one excluded one.
  void Prepare() {
    for (const char* name :
         {"LISTS", "MAILCONV.BIN", "CAPTURE.TXT", "x.cfg", "MAILCONV.CFG"}) {
      fs::remove_all(tmp_ / name);
    }
    const std::string config =
        "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\n"
        "BBSCall = \"QQ0BBS\"\r\nListFile = \"CAPTURE.TXT\"\r\n"
        "ListDir = \"LISTS\"\r\nExclude = (\"<QQ9ZZ\")\r\n";
    WriteFile(tmp_ / "MAILCONV.CFG", config);
    WriteFile(tmp_ / "x.cfg", config);
    WriteFile(tmp_ / "CAPTURE.TXT", fault::Capture(1, 10, "QQ0ST"));
    fs::create_directories(tmp_ / "LISTS/MSG_PRIV");
  }
  fault::RunResult Run(const std::vector<std::string>& args) {
    fault::RunOptions opts;
    opts.cwd = tmp_.path();
    opts.timeout_seconds = 20;
    return fault::RunProgram(exe_, args, opts);
  }

  TempDir tmp_;
  std::string exe_;
  std::string full_;  // the directory's full name, with "/"
};

TEST_F(MailconvSpecialFiles, EveryFileItOpens) {
  Prepare();
  ASSERT_EQ(Run({}).exit_code, 0) << "a good run for comparison";
  const std::string d = full_;
  const struct {
    const char* file;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"CAPTURE.TXT", {}, "*** Error reading CAPTURE.TXT\a\n"},
      {"MAILCONV.CFG", {}, "*** Error: Read / write error\a\n"},
      {"x.cfg", {"/Cx.cfg"}, "*** Error: Read / write error\a\n"},
      {"MAILCONV.BIN", {}, "*** Error reading " + d + "MAILCONV.BIN\a\n"},
      {"LISTS/QQ0BBS.LST",
       {},
       "*** Error reading " + d + "LISTS/QQ0BBS.LST\a\n"},
      {"LISTS/RXMSG.TPK",
       {},
       "*** Error accessing " + d + "LISTS/RXMSG.TPK\a\n"},
      {"LISTS/MSG_PRIV.NUM",
       {},
       "*** Error accessing " + d + "LISTS/MSG_PRIV.NUM\a\n"},
      {"LISTS/MSG_PRIV.LST",
       {},
       "*** Error reading " + d + "LISTS/MSG_PRIV.LST\a\n"},
      {"LISTS/EXCLUDE.LST",
       {},
       "*** Error reading " + d + "LISTS/EXCLUDE.LST\a\n"},
      {"LISTS/QQ0BBS.NUM",
       {},
       "*** Error accessing " + d + "LISTS/QQ0BBS.NUM\a\n"},
      {"LISTS/EXCLUDE.NUM",
       {},
       "*** Error accessing " + d + "LISTS/EXCLUDE.NUM\a\n"},
      {"LISTS/MSG_PRIV/2",
       {},
       "*** Error writing " + d + "LISTS/MSG_PRIV/2\a\n"},
  };
  for (const Special& s : kSpecials) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.file) + " as a " + s.name);
      Prepare();
      Replace(s, tmp_ / c.file);
      fault::RunResult r = Run(c.args);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_code, 1) << fault::Describe(r);
      EXPECT_NE(r.out.find(c.message), std::string::npos) << fault::Describe(r);
      EXPECT_TRUE(s.still_there(tmp_ / c.file));
    }
  }
}

// ---- TPKDUMP: the file that cannot be read is shown as a "***" line,
// and the rest of the view is there.

TEST(TpkdumpSpecialFiles, EveryFileItReads) {
  const struct {
    const char* file;
    std::string line;
  } cases[] = {
      {"QQ0BBS.LST", "QQ0BBS.LST: *** cannot be read: Not a regular file\n"},
      {"QQ0BBS.NUM", "QQ0BBS.NUM: *** cannot be read: Not a regular file\n"},
      {"RXMSG.TPK", "RXMSG.TPK: *** cannot be read: Not a regular file\n"},
      {"MSG_PRIV/2", "  2        *** cannot be read: Not a regular file\n"},
  };
  for (const Special& s : kSpecials) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.file) + " as a " + s.name);
      TempDir dir;
      WriteFile(dir / "QQ0BBS.LST", std::string(80, ' '));
      WriteFile(dir / "QQ0BBS.NUM", std::string(12, '\0'));
      WriteFile(dir / "RXMSG.TPK", "");
      fs::create_directory(dir / "MSG_PRIV");
      WriteFile(dir / "MSG_PRIV/2", "7\r\n\r\n\r\n\r\n");
      Replace(s, dir / c.file);
      fault::RunOptions opts;
      opts.cwd = dir.path();
      opts.timeout_seconds = 20;
      fault::RunResult r = fault::RunProgram(TPKDUMP_PATH, {dir.path()}, opts);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_code, 2) << fault::Describe(r);
      EXPECT_NE(r.out.find(c.line), std::string::npos) << fault::Describe(r);
      // The view goes on after it.
      EXPECT_NE(r.out.find("MSG_PRIV/: 1 stub"), std::string::npos)
          << fault::Describe(r);
      EXPECT_TRUE(s.still_there(dir / c.file));
    }
  }
}

// ---- MCV_INST: a complete installation ("y" to both questions) with one
// of its files replaced.

TEST(InstallerSpecialFiles, EveryFileItReads) {
  const std::string kConfigTpk = "BR QQ0BBS C QQ0BBS-1\r\n";
  const struct {
    const char* file;
    std::string message;
  } cases[] = {
      {"MAILCONV.CFG", "*** Warning: Read / write error\a\r\n"},
      {"PREPROC.CFG", "*** Warning: Read / write error\a\r\n"},
      {"MCV_INST.DES", "*** Error: Could not read MCV_INST.DES.\a\r\n"},
      {"MAILCONV.TPL",
       "*** Error: Could not read MAILCONV.TPL\r\n"
       "           or write MAILCONV.CFG\r\n"},
      {"PREPROC.TPL",
       "*** Error: Could not read PREPROC.TPL\r\n"
       "           or write PREPROC.CFG\r\n"},
      {"GETLIST.TPL",
       "*** Error: Could not read GETLIST.TPL\r\n"
       "           or write GETLIST.PRE\r\n"},
      {"CONFIG.TPK", "*** Error while reading/updating CONFIG.TPK.\a\r\n"},
      {"TPK.DIR", "*** Error while updating TPK.DIR.\a\r\n"},
  };
  for (const Special& s : kSpecials) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.file) + " as a " + s.name);
      TempDir dir;
      fault::CopyInstallerData(dir.path());
      WriteFile(dir / "CONFIG.TPK", kConfigTpk);
      WriteFile(dir / "TPK.DIR", "help\r\n");
      Replace(s, dir / c.file);
      fault::InstallerOutcome o = fault::RunInstallerChild(
          dir.path(), fault::FullInstallKeys("QQ0ST", "QQ0BBS"));
      EXPECT_EQ(o.term_signal, 0) << o.console;
      EXPECT_EQ(o.exit_code, 1) << o.console;
      EXPECT_NE(o.console.find(c.message), std::string::npos) << o.console;
      // Each stays where it is; the terminal program's files are not
      // even backed up.
      EXPECT_TRUE(s.still_there(dir / c.file));
      const std::string tpk(c.file);
      if (tpk == "CONFIG.TPK") {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "CONFIG.BAK")));
      } else if (tpk == "TPK.DIR") {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "TPKDIR.BAK")));
      }
    }
  }
}

}  // namespace
