// MAILCONV end to end: the rescan of headers already filed, with moved
// marks, the missing-mark warning and the list closed up in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/converter_harness.h"

namespace converter_test {
namespace {

const char kConfig[] =
    "DefaultConfig = YES\r\n"
    "MyCall   = \"QQ0ME\"\r\n"
    "BBSCall  = \"QQ0BBS\"\r\n"
    "ListFile = \"CAP.TXT\"\r\n"
    "ListDir  = \"LISTS\"\r\n"
    "Receive  = (\">SAT\")\r\n"
    "Exclude  = (\"<QQ9ZZ\")\r\n";

// The BBS list as an earlier run (with other patterns) left it.
const Msg kList[] = {
    {101, "B", 1, "ALL", "WW", "QQ1AB", "0101", "one"},
    {102, "B", 2, "SAT", "WW", "QQ1AB", "0102", "two"},
    {103, "B", 3, "ALL", "WW", "QQ9ZZ", "0103", "three"},
    {104, "B", 4, "ALL", "WW", "QQ1AB", "0104", "four"},
    {105, "B", 5, "ALL", "WW", "QQ1AB", "0105", "five"},
    {106, "B", 6, "ALL", "WW", "QQ9ZZ", "0106", "six"},
    {107, "B", 7, "SAT", "WW", "QQ1AB", "0107", "seven"},
    {108, "B", 8, "SAT", "WW", "QQ2CD", "0108", "eight"},
    {109, "B", 9, "ALL", "WW", "QQ1AB", "0109", "nine"},
    {110, "P", 10, "QQ0ME", "", "QQ1AB", "0110", "ten"},
};
const uint8_t kStatus[] = {0, 4, 0, 0, 0, 0, 4, 0, 4, 0};

std::string Lists(const ProgramDir& dir) {
  return std::filesystem::canonical(dir.path()).string() + "/LISTS/";
}

void Prepare(const ProgramDir& dir, int32_t last_filed) {
  dir.Write("MAILCONV.CFG", kConfig);
  dir.MakeDir("LISTS");
  std::string list;
  for (size_t i = 0; i < 10; ++i) list += kList[i].Header(kStatus[i]);
  dir.Write("LISTS/QQ0BBS.LST", list);
  // 109 is marked but has lost its mark.
  dir.Write("LISTS/RXMSG.TPK", Mark("QQ0BBS", "QQ0BBS", 102, 2) +
                                   Mark("QQ0BBS", "OTHER", 107, 1) +
                                   Mark("QQ0BBS", "QQ0BBS", 107, 7));
  dir.Write("LISTS/QQ0BBS.NUM", Counter(110, 0, 0));
  dir.Write("MAILCONV.BIN", State(last_filed, "[File captured: x]"));
}

const char kWarning[] =
    "*** Warning: mail marked for fwd not found in RXMSG.TPK.\n";

std::string Summary(int mails, int fwd, int excl) {
  return "New mails: " + std::to_string(mails) +
         "  AutoFwd: " + std::to_string(fwd) +
         "  Excluded: " + std::to_string(excl) + "\n";
}

TEST(ConverterRescanTest, NewHeadersFromTheLastOneFiled) {
  ProgramDir dir;
  Prepare(dir, 105);
  Result r = dir.Run({"/R", "/N"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "Rescan of " + Lists(dir) +
                       "QQ0BBS.LST... \n" + kWarning + Summary(5, 1, 1) +
                       "\nAutofwd:\n >SAT   1\n\n");
  const Msg* m = kList;
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"), m[0].Header() + m[1].Header(4) +
                                              m[2].Header() + m[3].Header() +
                                              m[4].Header() + m[6].Header(4) +
                                              m[7].Header(4) + m[8].Header(4));
  EXPECT_EQ(dir.Read("LISTS/EXCLUDE.LST"), m[5].Header());
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV.LST"), m[9].Header(4, "2"));
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV/2"), "110\r\n\r\n\r\n\r\n");
  EXPECT_EQ(dir.Read("LISTS/RXMSG.TPK"),
            Mark("QQ0BBS", "QQ0BBS", 102, 2) + Mark("QQ0BBS", "OTHER", 107, 1) +
                Mark("QQ0BBS", "QQ0BBS", 107, 6) +
                Mark("QQ0BBS", "QQ0BBS", 108, 7) +
                Mark("QQ0BBS", "MSG_PRIV", 110, 1));
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV.NUM"), Counter(2, 1, 1));
  // No conversion: the BBS counter is not touched.
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.NUM"), Counter(110, 0, 0));
  EXPECT_EQ(dir.Read("MAILCONV.BIN"), State(110, "[File captured: x]"));
}

TEST(ConverterRescanTest, AllHeaders) {
  ProgramDir dir;
  Prepare(dir, 105);
  Result r = dir.Run({"/A", "/N"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "Rescan of " + Lists(dir) +
                       "QQ0BBS.LST... \n" + kWarning + Summary(10, 1, 2) +
                       "\nAutofwd:\n >SAT   1\n\n");
  const Msg* m = kList;
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"),
            m[0].Header() + m[1].Header(4) + m[3].Header() + m[4].Header() +
                m[6].Header(4) + m[7].Header(4) + m[8].Header(4));
  EXPECT_EQ(dir.Read("LISTS/EXCLUDE.LST"), m[2].Header() + m[5].Header());
  EXPECT_EQ(dir.Read("LISTS/RXMSG.TPK"),
            Mark("QQ0BBS", "QQ0BBS", 102, 2) + Mark("QQ0BBS", "OTHER", 107, 1) +
                Mark("QQ0BBS", "QQ0BBS", 107, 5) +
                Mark("QQ0BBS", "QQ0BBS", 108, 6) +
                Mark("QQ0BBS", "MSG_PRIV", 110, 1));
  EXPECT_EQ(dir.Read("MAILCONV.BIN"), State(110, "[File captured: x]"));
}

TEST(ConverterRescanTest, RescanAllInTheFileDropsExcludesWithoutSaving) {
  ProgramDir dir;
  Prepare(dir, 0);
  dir.Write("MAILCONV.CFG", std::string(kConfig) +
                                "RescanAll = YES\r\nRescan = NO\r\n"
                                "SaveExcludes = NO\r\nConvert = NO\r\n");
  Result r = dir.Run({"/S2"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kWarning);
  const Msg* m = kList;
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"),
            m[0].Header() + m[1].Header(4) + m[3].Header() + m[4].Header() +
                m[6].Header(4) + m[7].Header(4) + m[8].Header(4));
  EXPECT_FALSE(dir.Exists("LISTS/EXCLUDE.LST"));
}

TEST(ConverterRescanTest, SilentRescanWritesNothing) {
  ProgramDir dir;
  Prepare(dir, 105);
  Result r = dir.Run({"/R", "/N", "/S3"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST").size(), 8u * 80);
}

TEST(ConverterRescanTest, NothingNewerLeavesTheListAlone) {
  ProgramDir dir;
  Prepare(dir, 110);
  std::string before = dir.Read("LISTS/QQ0BBS.LST");
  Result r = dir.Run({"/R", "/N", "/S1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "Rescan of " + Lists(dir) +
                       "QQ0BBS.LST... \n" + Summary(0, 0, 0) + "\n");
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"), before);
  EXPECT_EQ(dir.Read("MAILCONV.BIN"), State(110, "[File captured: x]"));
}

TEST(ConverterRescanTest, EmptyListThenConversionCountsOnlyTheConversion) {
  ProgramDir dir;
  dir.Write("MAILCONV.CFG", kConfig);
  dir.MakeDir("LISTS");
  const Msg sat{5, "B", 1, "SAT", "WW", "QQ1AB", "0101", "s"};
  dir.Write("CAP.TXT", Lines({sat.Line()}));
  Result r = dir.Run({"/A"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "Rescan of " + Lists(dir) +
                       "QQ0BBS.LST... \n" + Summary(0, 0, 0) + "\n" +
                       "Converting...\nSourcefile       : CAP.TXT\n"
                       "Destinationfile  : " +
                       Lists(dir) + "QQ0BBS.LST\n\n" +
                       "Lines read: 1  New mails: 1  AutoFwd: 1  Excluded: 0  "
                       "Private: 0\n\nAutofwd:\n >SAT   1\n");
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"), sat.Header(4));
  EXPECT_EQ(dir.Read("LISTS/RXMSG.TPK"), Mark("QQ0BBS", "QQ0BBS", 5, 1));
}

TEST(ConverterRescanTest, RescanThenConversionOfTheNextMessages) {
  ProgramDir dir;
  Prepare(dir, 105);
  const Msg next{111, "B", 11, "SAT", "WW", "QQ1AB", "0111", "eleven"};
  dir.Write("CAP.TXT", Lines({kList[9].Line(), next.Line()}));
  Result r = dir.Run({"/R", "/S2"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kWarning);
  std::string list = dir.Read("LISTS/QQ0BBS.LST");
  ASSERT_EQ(list.size(), 9u * 80);
  EXPECT_EQ(list.substr(8 * 80), next.Header(4));
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.NUM"), Counter(111, 0, 0));
  std::string marks = dir.Read("LISTS/RXMSG.TPK");
  EXPECT_EQ(marks.substr(marks.size() - 27), Mark("QQ0BBS", "QQ0BBS", 111, 9));
  EXPECT_EQ(dir.Read("MAILCONV.BIN"), State(111, "[File captured: x]"));
}

}  // namespace
}  // namespace converter_test
