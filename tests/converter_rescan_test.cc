// MAILCONV end to end: the rescan of headers already filed, with moved
// marks, the missing-mark warning and the list closed up in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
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

// A BBS list of count random headers as earlier runs may have left it:
// numbers rising (some twice), marked headers with their marks (some
// lost), headers of other statuses, private mail, mail from MyCall, and
// headers the lists below forward or exclude.
void PrepareRandomList(const ProgramDir& dir, int count, unsigned seed) {
  dir.Write("MAILCONV.CFG",
            "DefaultConfig = YES\r\n"
            "MyCall   = \"QQ0ME\"\r\n"
            "BBSCall  = \"QQ0BBS\"\r\n"
            "ListFile = \"CAP.TXT\"\r\n"
            "ListDir  = \"LISTS\"\r\n"
            "Receive  = (\">SAT\", \"<QQ2*\", \"@EU\")\r\n"
            "RXSubject = (\"*KEPS*\", \"\", \"[AR]E: *\")\r\n"
            "Exclude  = (\"<QQ9ZZ\")\r\n"
            "ExclSubj = (\"\", \"*SPAM*\")\r\n");
  dir.MakeDir("LISTS");
  std::mt19937 rng(seed);
  const char* const to[] = {"ALL", "SAT", "QQ0ME", "QQ1AB", "WX"};
  const char* const from[] = {"QQ1AB", "QQ2CD", "QQ9ZZ", "QQ0ME", "QQ3EF"};
  const char* const route[] = {"", "WW", "EU", "QQNET"};
  const char* const subject[] = {"keps for today", "Re: sked", "spam offer",
                                 "tnc repair",     "ae: keps", "  padded  "};
  std::string list, marks;
  int number = 1000;
  for (int i = 0; i < count; ++i) {
    number += rng() % 8 == 0 ? 0 : 1;
    const Msg m{number,
                "B",
                static_cast<int>(rng() % 90000),
                to[rng() % 5],
                route[rng() % 4],
                from[rng() % 5],
                "0101",
                subject[rng() % 6]};
    const unsigned pick = rng() % 10;
    const uint8_t status = pick < 7 ? 0 : pick < 9 ? 4 : 2;
    list += m.Header(status);
    if (status == 4 && rng() % 5 != 0) {
      marks += Mark("QQ0BBS", "QQ0BBS", number, i + 1);
    }
  }
  dir.Write("LISTS/QQ0BBS.LST", list);
  dir.Write("LISTS/RXMSG.TPK", marks);
  dir.Write("LISTS/QQ0BBS.NUM", Counter(number, 0, 0));
  dir.Write("MAILCONV.BIN", State(number / 2 + 500, "[File captured: x]"));
}

// Every file a rescan may leave, by name, and the stubs.
std::map<std::string, std::string> Files(const ProgramDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e :
       std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!e.is_regular_file()) continue;
    const std::string name =
        std::filesystem::relative(e.path(), dir.path()).generic_string();
    if (name != testing_support::ProgramFileName("MAILCONV")) {
      files[name] = dir.Read(name);
    }
  }
  return files;
}

// MAILCONV_THREADS for the next runs in dir.
void SetThreads(ProgramDir& dir, const std::string& threads) {
  dir.SetVariables({"MAILCONV_THREADS=" + threads});
}

TEST(ConverterRescanTest, HelperThreadsFileAsTheRescanAlone) {
  // With helper threads the decisions of the headers read ahead are taken
  // on them: whatever their number, the output and every file must be
  // those of the rescan on its own thread. Lists of several read-ahead
  // blocks and a part of one, rescanned whole and from the last header
  // filed.
  const std::vector<std::string> rescans[] = {{"/A", "/N"}, {"/R", "/N"}};
  for (const std::vector<std::string>& args : rescans) {
    for (int count : {700, 3001}) {
      std::string out;
      std::map<std::string, std::string> files;
      for (const char* threads : {"1", "2", "4", "7", ""}) {
        ProgramDir dir;
        SetThreads(dir, threads);
        PrepareRandomList(dir, count, static_cast<unsigned>(count));
        Result r = dir.Run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The directory's name differs from run to run.
        std::string shown = r.out;
        shown.replace(shown.find(Lists(dir)), Lists(dir).size(), "LISTS/");
        if (out.empty()) {
          out = shown;
          files = Files(dir);
          // Headers moved, excluded, forwarded, marks lost.
          EXPECT_NE(out.find("Autofwd:\n"), std::string::npos) << out;
          EXPECT_NE(out.find(kWarning), std::string::npos) << out;
          EXPECT_GT(files["LISTS/EXCLUDE.LST"].size(), 0u);
          EXPECT_GT(files["LISTS/MSG_PRIV.LST"].size(), 0u);
          continue;
        }
        EXPECT_EQ(shown, out) << "threads " << threads;
        EXPECT_TRUE(Files(dir) == files) << "threads " << threads;
      }
    }
  }
}

TEST(ConverterRescanTest, JournalOfALongListIsTheSameWithHelperThreads) {
  // The check of the journal's copy of a long list is taken on a helper
  // while the copy is written: the journal must hold the same bytes, and
  // an interrupted run must be rolled back alike. The runs are killed at
  // the first change after the journal holds the whole list; all in one
  // directory, as the journal names its files. The runs are of the test
  // build, with its switches for the kill point and for no flushes.
  constexpr int kCount = 60000;  // 4.8 MB
  ProgramDir dir("MAILCONV", MAILCONV_PACED_BINARY);
  auto with_threads = [&](const char* threads) {
    dir.SetVariables(
        {"MAILCONV_NOSYNC=1", std::string("MAILCONV_THREADS=") + threads});
  };
  auto killed_at = [&](long changes, const char* threads) {
    std::filesystem::remove_all(dir / "LISTS");
    std::filesystem::remove(dir / "MAILCONV.JNL");
    PrepareRandomList(dir, kCount, 5);
    dir.SetVariables({"MAILCONV_NOSYNC=1",
                      std::string("MAILCONV_THREADS=") + threads,
                      "MAILCONV_TEST_KILL_AT=" + std::to_string(changes)});
    return dir.Run({"/A", "/N"});
  };
  std::string journal;
  long changes = 1;
  for (; changes < 1000 && journal.size() <= kCount * 80u; ++changes) {
    ASSERT_EQ(killed_at(changes, "1").exit_code,
              testing_support::KilledExitCode())
        << changes;
    journal = dir.Exists("MAILCONV.JNL") ? dir.Read("MAILCONV.JNL") : "";
  }
  ASSERT_GT(journal.size(), kCount * 80u);
  --changes;
  std::map<std::string, std::string> rolled_back;
  for (const char* threads : {"1", "4"}) {
    ASSERT_EQ(killed_at(changes, threads).exit_code,
              testing_support::KilledExitCode());
    EXPECT_TRUE(dir.Read("MAILCONV.JNL") == journal) << "threads " << threads;
    // The next run puts back what the killed one changed, then rescans.
    with_threads(threads);
    Result r = dir.Run({"/A", "/N", "/S2"});
    EXPECT_EQ(r.exit_code, 0);
    if (rolled_back.empty()) {
      rolled_back = Files(dir);
    } else {
      EXPECT_TRUE(Files(dir) == rolled_back) << "threads " << threads;
    }
  }
}

}  // namespace
}  // namespace converter_test
