// The programs of the kit carry nothing for tests: no name of a test
// switch is in the bytes of any of the five built programs (what
// `strings` would show), while the test build of MAILCONV, which reads
// them, does name them. MAILCONV_THREADS is a setting for users: the
// converter reads it and the manual tells of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/converter_harness.h"
#include "tests/fault_support.h"
#include "tests/temp_dir.h"

namespace {

using testing_support::ReadFile;

const char* const kTestSwitches[] = {
    "MAILCONV_TEST_KILL_AT",   "MAILCONV_WRITE_AT_ONCE",
    "MAILCONV_TEST_LOG_BYTES", "MAILCONV_NOSYNC",
    "MAILCONV_PACE",           "MAILCONV_TEST_COUNT_CHANGES",
};

const char* const kShipped[] = {MAILCONV_BINARY, MCV_INST_BINARY,
                                MCV_UNDO_BINARY, TPKDUMP_BINARY,
                                MCV_WATCH_BINARY};

TEST(ShippedPrograms, NameNoTestSwitch) {
  for (const char* program : kShipped) {
    const std::string bytes = ReadFile(program);
    ASSERT_GT(bytes.size(), 10000u) << program;
    for (const char* name : kTestSwitches) {
      EXPECT_EQ(bytes.find(name), std::string::npos)
          << program << " names " << name;
    }
  }
  // The same search finds them where they are read.
  const std::string test_build = ReadFile(MAILCONV_TEST_BINARY);
  for (const char* name : kTestSwitches) {
    EXPECT_NE(test_build.find(name), std::string::npos)
        << "the test build does not name " << name;
  }
}

TEST(ShippedPrograms, TheNumberOfWorkersIsAUsersSetting) {
  EXPECT_NE(ReadFile(MAILCONV_BINARY).find("MAILCONV_THREADS"),
            std::string::npos);
  EXPECT_NE(ReadFile(MAILCONV_MANUAL).find("MAILCONV_THREADS"),
            std::string::npos);
}

// Every file a run leaves in its folder (the program aside), by name.
std::map<std::string, std::string> FilesOf(
    const converter_test::ProgramDir& d) {
  std::map<std::string, std::string> files;
  for (const auto& e :
       std::filesystem::recursive_directory_iterator(d.path())) {
    const std::string name = std::filesystem::relative(e.path(), d.path());
    if (e.is_regular_file() && name != "MAILCONV" && name != "MAILCONV.CAP") {
      files[name] = ReadFile(e.path());
    }
  }
  return files;
}

TEST(ShippedPrograms, MailconvRunsAsUsualWithTheTestSwitchesSet) {
  // The switches of the test build set for the shipped program: it must
  // neither kill itself nor write otherwise than a run without them.
  const std::string config =
      "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
      "ListFile = \"CAPTURE.TXT\"\r\nListDir = \"LISTS\"\r\n"
      "RXSubject = (\"APRS*\")\r\nExclude = (\"<QQ9ZZ\")\r\n";
  converter_test::Result results[2];
  std::map<std::string, std::string> files[2];
  for (int with_switches = 0; with_switches < 2; ++with_switches) {
    converter_test::ProgramDir d;
    d.Write("MAILCONV.CFG", config);
    d.Write("CAPTURE.TXT", fault::Capture(1, 300, "QQ0ST"));
    d.MakeDir("LISTS");
    if (with_switches) {
      d.SetVariables({"MAILCONV_TEST_KILL_AT=5", "MAILCONV_NOSYNC=1",
                      "MAILCONV_WRITE_AT_ONCE=1", "MAILCONV_TEST_LOG_BYTES=100",
                      "MAILCONV_TEST_COUNT_CHANGES=" + (d / "COUNT")});
    }
    results[with_switches] = d.Run({});
    std::string& out = results[with_switches].out;
    for (size_t at; (at = out.find(d.path())) != std::string::npos;) {
      out.replace(at, d.path().size(), "<DIR>");
    }
    files[with_switches] = FilesOf(d);
  }
  EXPECT_EQ(results[1].exit_code, 0) << results[1].out << results[1].err;
  EXPECT_EQ(results[1].out, results[0].out);
  EXPECT_EQ(results[1].err, results[0].err);
  EXPECT_EQ(files[1].size(), files[0].size());
  EXPECT_TRUE(files[1] == files[0]);
  EXPECT_GT(files[0].size(), 5u);
}

}  // namespace
