/*
 * Checks how configuration paths are derived and what SetDefaults leaves in the program-wide
 * settings. The path cases are pure string work and need no file on disk; the last test overwrites
 * the shared settings.
 */
#include "converter/settings.h"

#include <gtest/gtest.h>

namespace converter {
namespace {

TEST(SettingsTest, FilesBesideTheProgram) {
  // Only dots in the file name count: the one in /opt/tpk.1 stays, while mailconv.v2.bin is cut at
  // its first dot to mailconv.
  struct Case {
    const char* program;
    const char* cfg;
  } cases[] = {
      {"/opt/tpk/MAILCONV", "/opt/tpk/MAILCONV.CFG"},
      {"/opt/tpk/MAILCONV.EXE", "/opt/tpk/MAILCONV.CFG"},
      {"/opt/tpk.1/MAILCONV", "/opt/tpk.1/MAILCONV.CFG"},
      {"/home/me/.local/bin/mailconv.v2.bin",
       "/home/me/.local/bin/mailconv.CFG"},
      {"MAILCONV", "MAILCONV.CFG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileBesideProgram(c.program, ".CFG"), c.cfg) << c.program;
  }
  EXPECT_EQ(FileBesideProgram("/opt/tpk.1/MAILCONV.EXE", ".BIN"),
            "/opt/tpk.1/MAILCONV.BIN");
}

TEST(SettingsTest, NamedConfigurationFiles) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"myconf", "myconf.CFG"},       {"other.cfg", "other.cfg"},
      {"conf.d/my", "conf.d/my.CFG"}, {"/etc/tpk.1/mc", "/etc/tpk.1/mc.CFG"},
      {"/etc/mc.x", "/etc/mc.x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamedConfigFile(c.name), c.file) << c.name;
  }
}

TEST(SettingsTest, Defaults) {
  SetDefaults();
  EXPECT_EQ(MyCall.str(), "NOCALL");
  // 48 columns before the run of S, then 31 of S.
  EXPECT_EQ(ListFormat.str().size(), 79u);
  EXPECT_EQ(ListFormat.str(), kDefaultListFormat);
  EXPECT_TRUE(SaveExcludes && AutoFwdExcludes && ExcludeOwn && DiskCheck);
  EXPECT_FALSE(Rescan || RescanAll || Verbose || NoConvert || NoDiskCheck);
  EXPECT_EQ(Silent, 0);
  // Clearing assigns empty text to each entry, and assignment keeps the entry's own maximum, so
  // the limits survive SetDefaults.
  EXPECT_EQ(Receive[0].max_len(), 20u);
  EXPECT_EQ(RXSubject[49].max_len(), 35u);
  EXPECT_EQ(ReceiveCount + RXSubjectCount + ExcludeCount + ExclSubjCount, 0);
}

}  // namespace
}  // namespace converter
