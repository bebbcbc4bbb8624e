// Bad input for the installer: the configuration files it reads
// (MAILCONV.CFG, PREPROC.CFG), its description file and templates, and the
// terminal program's CONFIG.TPK and TPK.DIR holding binary data, NUL bytes,
// very long lines, every line-end style, Ctrl-Z, huge and negative numbers,
// bytes outside ASCII, nothing at all, or a directory where a file is
// expected. Each installation is a complete one (F10 on every form, "y" to
// both questions) in a child process; each case states the console
// message and exit code, and that the terminal program's files are kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fault_installer_support.h"
#include "tests/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kConfigTpk =
    "MYCALL QQ0ST\r\nBR QQ0BBS C QQ0BBS-1 QQ0DIG\r\n";
const std::string kTpkDir = "help\r\n";
// The station's settings as an earlier installation left them: the calls
// without which the first form is not saved.
const std::string kMailconvCfg =
    "MyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n";

class InstallerBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    fault::CopyInstallerData(tmp_.path());
    WriteFile(tmp_ / "CONFIG.TPK", kConfigTpk);
    WriteFile(tmp_ / "TPK.DIR", kTpkDir);
    WriteFile(tmp_ / "MAILCONV.CFG", kMailconvCfg);
  }
  fault::InstallerOutcome Install(
      const std::vector<std::string>& keys = fault::FullInstallKeys()) {
    fault::InstallerOutcome o = fault::RunInstallerChild(tmp_.path(), keys);
    EXPECT_EQ(o.term_signal, 0) << o.console;
    EXPECT_NE(o.exit_code, fault::kWaitedForKey) << o.console;
    return o;
  }
  std::string Read(const std::string& name) { return ReadFile(tmp_ / name); }
  void Directory(const std::string& name) {
    std::filesystem::remove(tmp_ / name);
    std::filesystem::create_directory(tmp_ / name);
  }

  TempDir tmp_;
};

// ---- MAILCONV.CFG and PREPROC.CFG: "*** Warning: " and the reader's
// message with the bell, exit code 1; nothing is rewritten after it.

struct ConfigCase {
  const char* name;
  std::string config;
  std::string message;  // with the file name "F" standing for the file
};

// Shown in failure messages.
void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << c.name;
}

const ConfigCase kConfigs[] = {
    {"Binary", "\x01\x02\xfe\xff= \"x\"\r\n",
     "Illegal keyword at line 1 in F: \x01\x02\xfe\xff"},
    {"NulInKeyword", std::string("My\0Call = \"QQ0ST\"\r\n", 19),
     std::string("Illegal keyword at line 1 in F: MY\0CALL", 39)},
    {"VeryLongLine", "MyCall = \"" + std::string(300, 'A') + "\"\r\n",
     "Text exceeds line at line 1 in F"},
    {"MixedLineEndsCountLines",
     "MyCall = \"A\"\rBBSCall = \"B\"\nListDir = \"L\"\r\nSilent = x\r\n",
     "Only digits expected at line 4 in F"},
    {"CtrlZInsideAnAssignment", "MyCall = \x1a\"A\"\r\n",
     "Unexpected end of file"},
    {"NumberTooLarge", "Silent = 256\r\n", "Value out of range at line 1 in F"},
    {"NegativeNumber", "Silent = -1\r\n", "Value out of range at line 1 in F"},
    {"HugeNumber", "Silent = 99999999999999999999\r\n",
     "Value out of range at line 1 in F"},
    {"NonAsciiKeyword", "MyC\x86ll = \"A\"\r\n",
     "Illegal keyword at line 1 in F: MYC\x86LL"},
};

std::string WithFile(std::string message, const std::string& file) {
  size_t f = message.find(" in F");
  if (f != std::string::npos) message.replace(f + 4, 1, file);
  return message;
}

class InstallerBadConfig : public InstallerBadInput,
                           public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(InstallerBadConfig, MailconvCfg) {
  const ConfigCase& c = GetParam();
  WriteFile(tmp_ / "MAILCONV.CFG", c.config);
  fault::InstallerOutcome o = Install();
  EXPECT_EQ(o.exit_code, 1) << o.console;
  EXPECT_NE(o.console.find("*** Warning: " +
                           WithFile(c.message, "MAILCONV.CFG") + "\a\r\n"),
            std::string::npos)
      << o.console;
  EXPECT_EQ(Read("MAILCONV.CFG"), c.config);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "MAILCONV.BAK"));
  EXPECT_EQ(Read("CONFIG.TPK"), kConfigTpk);
}

// PREPROC.CFG is read after the first form has written MAILCONV.CFG; the
// run ends there, the terminal program's files untouched.
TEST_P(InstallerBadConfig, PreprocCfg) {
  const ConfigCase& c = GetParam();
  WriteFile(tmp_ / "PREPROC.CFG", c.config);
  fault::InstallerOutcome o = Install();
  EXPECT_EQ(o.exit_code, 1) << o.console;
  EXPECT_NE(o.console.find("*** Warning: " +
                           WithFile(c.message, "PREPROC.CFG") + "\a\r\n"),
            std::string::npos)
      << o.console;
  EXPECT_EQ(Read("MAILCONV.BAK"), kMailconvCfg) << "the first form saved";
  EXPECT_EQ(Read("PREPROC.CFG"), c.config);
  EXPECT_EQ(Read("CONFIG.TPK"), kConfigTpk);
  EXPECT_EQ(Read("TPK.DIR"), kTpkDir);
}

INSTANTIATE_TEST_SUITE_P(Configs, InstallerBadConfig,
                         ::testing::ValuesIn(kConfigs), [](const auto& info) {
                           return std::string(info.param.name);
                         });

TEST_F(InstallerBadInput, ConfigurationFileIsADirectory) {
  Directory("MAILCONV.CFG");
  fault::InstallerOutcome o = Install();
  EXPECT_EQ(o.exit_code, 1) << o.console;
  EXPECT_NE(o.console.find("*** Warning: Read / write error\a\r\n"),
            std::string::npos)
      << o.console;
  EXPECT_TRUE(std::filesystem::is_directory(tmp_ / "MAILCONV.CFG"));
}

// A settings file that opens but cannot be read (a link to the process's
// own memory file, whose first read fails with EIO).
TEST_F(InstallerBadInput, ConfigurationFileReadFails) {
  if (!std::filesystem::exists("/proc/self/mem"))
    GTEST_SKIP() << "no /proc/self/mem here";
  std::filesystem::remove(tmp_ / "MAILCONV.CFG");
  std::filesystem::create_symlink("/proc/self/mem", tmp_ / "MAILCONV.CFG");
  fault::InstallerOutcome o = Install();
  EXPECT_EQ(o.exit_code, 1) << o.console;
  EXPECT_NE(o.console.find("*** Warning: Read / write error\a\r\n"),
            std::string::npos)
      << o.console;
  EXPECT_EQ(Read("CONFIG.TPK"), kConfigTpk);
}

// Odd but readable settings files: the installation completes and the
// settings they hold reach the new MAILCONV.CFG (an empty one gets the
// calls typed on the first form).
TEST_F(InstallerBadInput, ReadableOddConfigurationFiles) {
  const struct {
    const char* name;
    std::string config;
  } cases[] = {
      {"empty", ""},
      {"CR only", "MyCall = \"QQ7XY\"\rBBSCall = \"QQ0BBS\"\r"},
      {"LF only", "MyCall = \"QQ7XY\"\nBBSCall = \"QQ0BBS\"\n"},
      {"text after Ctrl-Z",
       "MyCall = \"QQ7XY\"\r\nBBSCall = \"QQ0BBS\"\r\n\x1agarbage = \"\r\n"},
      {"no line end at the end", "BBSCall = \"QQ0BBS\"\r\nMyCall = \"QQ7XY\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name :
         {"MAILCONV.CFG", "MAILCONV.BAK", "PREPROC.CFG", "PREPROC.BAK",
          "GETLIST.PRE", "GETLIST.BAK", "CONFIG.BAK", "TPKDIR.BAK"})
      std::filesystem::remove(tmp_ / name);
    WriteFile(tmp_ / "CONFIG.TPK", kConfigTpk);
    WriteFile(tmp_ / "TPK.DIR", kTpkDir);
    WriteFile(tmp_ / "MAILCONV.CFG", c.config);
    fault::InstallerOutcome o =
        Install(c.config.empty() ? fault::FullInstallKeys("QQ7XY", "QQ0BBS")
                                 : fault::FullInstallKeys());
    EXPECT_EQ(o.exit_code, 0) << o.console;
    EXPECT_EQ(Read("MAILCONV.BAK"), c.config);
    EXPECT_NE(Read("MAILCONV.CFG").find("MyCall = \"QQ7XY\""),
              std::string::npos)
        << Read("MAILCONV.CFG");
    EXPECT_NE(Read("MAILCONV.CFG").find("BBSCall = \"QQ0BBS\""),
              std::string::npos)
        << Read("MAILCONV.CFG");
  }
}

// A text as long as a line of the file can carry, written compactly by
// hand: the template writes it back with blanks around "=", one line too
// long for the reader. The first form does not save it: its file stays as
// it was, and the form waits with the cursor in ListFile. Shortened there
// by the two characters the blanks need, it is saved, and
// the file reads back in the next installation, which keeps it.
TEST_F(InstallerBadInput, LongestTextSurvivesARewrite) {
  const std::string path(244, 'F');
  const std::string compact = kMailconvCfg + "ListFile=\"" + path + "\"\r\n";
  WriteFile(tmp_ / "MAILCONV.CFG", compact);
  const std::string f10 = platform::ExtKey(platform::kScanF10);
  fault::InstallerOutcome refused =
      fault::RunInstallerChild(tmp_.path(), {f10});
  EXPECT_EQ(refused.exit_code, fault::kWaitedForKey) << refused.console;
  EXPECT_EQ(refused.console.find("Creating"), std::string::npos)
      << refused.console;
  EXPECT_EQ(Read("MAILCONV.CFG"), compact);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "MAILCONV.BAK"));

  std::vector<std::string> keys = {
      f10, platform::ExtKey(platform::kScanEnd) + "\b\b"};
  for (const std::string& k : fault::FullInstallKeys()) keys.push_back(k);
  fault::InstallerOutcome first = fault::RunInstallerChild(tmp_.path(), keys);
  ASSERT_EQ(first.exit_code, 0) << first.console;
  const std::string shorter(242, 'F');
  EXPECT_NE(Read("MAILCONV.CFG").find("ListFile = \"" + shorter + "\"\r\n"),
            std::string::npos);
  EXPECT_EQ(Read("MAILCONV.BAK"), compact);
  fault::InstallerOutcome again = Install();
  EXPECT_EQ(again.exit_code, 0) << again.console;
  EXPECT_NE(Read("MAILCONV.CFG").find("ListFile = \"" + shorter + "\"\r\n"),
            std::string::npos);
}

// ---- The description file and the templates.

TEST_F(InstallerBadInput, DescriptionFileIsADirectory) {
  Directory("MCV_INST.DES");
  fault::InstallerOutcome o = Install();
  EXPECT_EQ(o.exit_code, 1) << o.console;
  EXPECT_NE(o.console.find("*** Error: Could not read MCV_INST.DES.\a"),
            std::string::npos)
      << o.console;
  EXPECT_EQ(Read("CONFIG.TPK"), kConfigTpk);
}

TEST_F(InstallerBadInput, BinaryDescriptionFileIsOnlyText) {
  std::string des;
  for (int i = 0; i < 4000; ++i) des += static_cast<char>((i * 7919) % 256);
  des += std::string(1000, 'L') + "\r\n$\r\n";
  WriteFile(tmp_ / "MCV_INST.DES", des);
  fault::InstallerOutcome o = Install();
  EXPECT_EQ(o.exit_code, 0) << o.console;
}

TEST_F(InstallerBadInput, TemplateIsADirectoryOrMissing) {
  WriteFile(tmp_ / "MAILCONV.CFG", "MyCall = \"QQ0ST\"\r\n");
  Directory("MAILCONV.TPL");
  fault::InstallerOutcome o = Install();
  EXPECT_EQ(o.exit_code, 1) << o.console;
  EXPECT_NE(o.console.find("*** Error: Could not read MAILCONV.TPL\r\n"
                           "           or write MAILCONV.CFG\r\n"),
            std::string::npos)
      << o.console;
  EXPECT_EQ(Read("MAILCONV.BAK"), "MyCall = \"QQ0ST\"\r\n")
      << "the previous MAILCONV.CFG is lost";

  std::filesystem::remove(tmp_ / "MAILCONV.TPL");
  fault::InstallerOutcome missing = Install();
  EXPECT_EQ(missing.exit_code, 1) << missing.console;
  EXPECT_NE(missing.console.find(
                "*** Error: Template-file missing: MAILCONV.TPL\a\r\n"),
            std::string::npos)
      << missing.console;
}

// Templates saved by a Linux editor (LF line ends): every note ends at its
// line feed, so the placeholders after it are replaced, and both programs
// read the files written from them.
TEST_F(InstallerBadInput, TemplatesWithLinuxLineEnds) {
  for (const char* name : {"MAILCONV.TPL", "PREPROC.TPL", "GETLIST.TPL"}) {
    std::string lf;
    for (char c : Read(name))
      if (c != '\r') lf += c;
    WriteFile(tmp_ / name, lf);
  }
  WriteFile(tmp_ / "MAILCONV.CFG",
            "MyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
            "Receive = (\"QQ0AB\")\r\n");
  fault::InstallerOutcome o = Install();
  ASSERT_EQ(o.exit_code, 0) << o.console;
  for (const char* name : {"MAILCONV.CFG", "PREPROC.CFG", "GETLIST.PRE"}) {
    EXPECT_EQ(Read(name).find('%'), std::string::npos) << Read(name);
  }
  const std::string cfg = Read("MAILCONV.CFG");
  EXPECT_NE(cfg.find("\nMyCall = \"QQ0ST\"\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("\nSaveExcludes = Yes\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("\nReceive = (\">QQ0AB\")\n"), std::string::npos) << cfg;
  EXPECT_NE(Read("PREPROC.CFG").find("BBSCall = \"QQ0BBS\"\n"),
            std::string::npos);
  fault::InstallerOutcome again = Install();
  EXPECT_EQ(again.exit_code, 0) << again.console;
  EXPECT_EQ(Read("MAILCONV.CFG"), cfg);
}

TEST_F(InstallerBadInput, BinaryTemplateIsCopied) {
  std::string tpl;
  for (int i = 0; i < 3000; ++i) {
    char c = static_cast<char>((i * 131) % 256);
    if (c == '\x1a' || c == '%' || c == '~' || c == '#') c = 'x';
    tpl += c;
  }
  WriteFile(tmp_ / "GETLIST.TPL", tpl);
  fault::InstallerOutcome o = Install();
  EXPECT_EQ(o.exit_code, 0) << o.console;
  EXPECT_EQ(Read("GETLIST.PRE"), tpl);
}

// ---- The terminal program's files: whatever they hold, the backup keeps
// every byte of them.

TEST_F(InstallerBadInput, OddTerminalFilesAreKeptInTheBackups) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"binary", std::string("\x00\x01\xff\xfe\r\n\x80\x81", 8)},
      {"NUL bytes", std::string("BR QQ0BBS C QQ0BBS-1\0 X\r\n", 25)},
      {"very long line", "BR QQ0BBS C " + std::string(400, 'P') + "\r\n"},
      {"every line end", "A\rB\nC\r\nD\n\rBR QQ0BBS C X"},
      {"Ctrl-Z",
       "BR QQ0BBS C X\r\n\x1a"
       "after the end\r\n"},
      {"non-ASCII", "BR QQ0BBS C \x8e\x99\x8f\r\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"CONFIG.BAK", "TPKDIR.BAK"})
      std::filesystem::remove(tmp_ / name);
    WriteFile(tmp_ / "CONFIG.TPK", c.bytes);
    WriteFile(tmp_ / "TPK.DIR", c.bytes);
    fault::InstallerOutcome o = Install();
    EXPECT_EQ(o.exit_code, 0) << o.console;
    EXPECT_EQ(Read("CONFIG.BAK"), c.bytes);
    EXPECT_EQ(Read("TPKDIR.BAK"), c.bytes);
    EXPECT_NE(Read("CONFIG.TPK").find("BR EXCLUDE C "), std::string::npos);
    EXPECT_NE(Read("TPK.DIR").find("capstamp"), std::string::npos);
  }
}

TEST_F(InstallerBadInput, TerminalFileIsADirectory) {
  for (const char* name : {"CONFIG.TPK", "TPK.DIR"}) {
    SCOPED_TRACE(name);
    WriteFile(tmp_ / "CONFIG.TPK", kConfigTpk);
    WriteFile(tmp_ / "TPK.DIR", kTpkDir);
    for (const char* bak : {"CONFIG.BAK", "TPKDIR.BAK"})
      std::filesystem::remove_all(tmp_ / bak);
    Directory(name);
    fault::InstallerOutcome o = Install();
    EXPECT_EQ(o.exit_code, 1) << o.console;
    EXPECT_NE(o.console.find("*** Error"), std::string::npos) << o.console;
    std::filesystem::remove_all(tmp_ / name);
  }
}

}  // namespace
