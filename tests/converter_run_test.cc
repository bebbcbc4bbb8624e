// MAILCONV end to end: conversions of a capture file into the list files,
// compared byte for byte, with their output at every quiet level.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter_harness.h"
#include "tests/paced_run.h"

namespace converter_test {
namespace {

// Each test builds its own ProgramDir, writes a configuration and usually a capture into it, runs
// the program there and checks the exit code, the printed text or the list files. Expected text is
// put together from the same small pieces in most tests: Converting and Totals for the output, and
// the harness's Line, Header, Counter, Mark and State for the files. State carries over between
// runs in one directory through the .NUM counters and MAILCONV.BIN, so a second Run in a test
// depends on what the first one left. Most tests start from this configuration and append further
// keys to it.
const char kConfig[] =
    "DefaultConfig = YES\r\n"
    "MyCall   = \"qq0me\"\r\n"
    "BBSCall  = \"qq0bbs\"\r\n"
    "ListFile = \"CAP.TXT\"\r\n"
    "ListDir  = \"LISTS\"\r\n";

// Appended to kConfig by the tests that need filtering. The samples show the prefixes: > is
// matched against the addressee, < against the sender and @ against the BBS field. Case is mixed
// on purpose: ">sat" must hit mail to SAT, and "*for sale*" must hit "Rig For Sale, cheap".
const char kPatterns[] =
    "Receive = (\">sat\", \"<QQ5KEP\", \"@QQWEST\")\r\n"
    "RXSubject = (\"*APRS*\", \"DX-NEWS*\")\r\n"
    "Exclude = (\">SWAP\", \"<QQ9ZZ\", \"WP\")\r\n"
    "ExclSubj = (\"*for sale*\")\r\n";

const char kMarker[] = "[File captured: 26-04-26 10:00:00]";

// The program prints the resolved path of the list directory, so the expected text is built from
// the canonical form too; a temporary directory reached through a symbolic link would otherwise
// not compare equal. canonical() throws if the directory does not exist.
std::string Lists(const ProgramDir& dir) {
  return std::filesystem::canonical(dir.path()).string() + "/LISTS/";
}

// The configuration gives the BBS call as "qq0bbs", yet the file is expected as QQ0BBS.LST, so
// this text also checks that the call is put in upper case. It fits only runs that keep the BBS,
// capture and list directory of kConfig.
std::string Converting(const ProgramDir& dir) {
  return std::string(kBanner) + "Converting...\n" +
         "Sourcefile       : CAP.TXT\n" + "Destinationfile  : " + Lists(dir) +
         "QQ0BBS.LST\n\n";
}

// Private and excluded messages are counted among the new mails as well, so the figures overlap:
// 12 new mails with 4 excluded and 2 private leave 6 for the BBS list.
std::string Totals(int lines, int mails, int fwd, int excl, int priv) {
  return "Lines read: " + std::to_string(lines) +
         "  New mails: " + std::to_string(mails) +
         "  AutoFwd: " + std::to_string(fwd) +
         "  Excluded: " + std::to_string(excl) +
         "  Private: " + std::to_string(priv) + "\n";
}

const Msg m101{101, "B", 1873, "ALL", "WW", "QQ1AB", "1203", "2m band plan"};
const Msg m102{102, "B", 500, "SAT", "WW", "QQ2CD", "0104", "Sat pass times"};
// Addressed to QQ0ME, the MyCall of kConfig written in upper case, so this is the one of the three
// that goes to the private list.
const Msg m103{103, "P", 64, "QQ0ME", "QQ0BBS", "QQ1AB", "0105", "Re: sked"};

TEST(ConverterRunTest, FirstRunInAnEmptyDirectoryThenTheSameCaptureAgain) {
  ProgramDir dir;
  dir.Write("MAILCONV.CFG", kConfig);
  dir.MakeDir("LISTS");
  dir.Write("CAP.TXT",
            Lines({"*** Connected to QQ0BBS", kMarker, "lr",
                   "Msg#   TSLD Size To    @ BBS   From   Date/Time Subject",
                   m101.Line(), m102.Line(), m103.Line(), "QQ0BBS >", ""}));

  Result r = dir.Run({});
  EXPECT_EQ(r.exit_code, 0);
  // Nine lines are read because every line counts, also the prompt and the empty last one. Three
  // of them are messages, and one of those is private.
  EXPECT_EQ(r.out, Converting(dir) + Totals(9, 3, 0, 0, 1));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"), m101.Header() + m102.Header());
  // The counter moves to 103 although 103 itself went to the private list: it follows the highest
  // message number taken from this BBS, not the last entry of its own list.
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.NUM"), Counter(103, 0, 0));
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV.LST"), m103.Header(4, "2"));
  // A private counter made from nothing starts at 1 and is raised before use, so the first private
  // message gets number 2. The same number names its file under MSG_PRIV and appears in its list
  // header.
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV.NUM"), Counter(2, 1, 1));
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV/2"), "103\r\n\r\n\r\n\r\n");
  EXPECT_EQ(dir.Read("LISTS/EXCLUDE.LST"), "");
  EXPECT_EQ(dir.Read("LISTS/EXCLUDE.NUM"), Counter(103, 0, 0));
  // The last value is the entry's place in the named list, counted from 1. Message 103 is the
  // first entry of MSG_PRIV, although its file there is called 2.
  EXPECT_EQ(dir.Read("LISTS/RXMSG.TPK"), Mark("QQ0BBS", "MSG_PRIV", 103, 1));
  EXPECT_EQ(dir.Read("MAILCONV.BIN"), State(103, kMarker));

  // The same capture again: it stops at the stored marker and files
  // nothing.
  r = dir.Run({});
  EXPECT_EQ(r.exit_code, 0);
  // Two lines are counted: the connect line and the marker itself, at which the run stops.
  EXPECT_EQ(r.out, Converting(dir) + Pad79("File has already been processed.") +
                       "\n" + Totals(2, 0, 0, 0, 0));
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"), m101.Header() + m102.Header());
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.NUM"), Counter(103, 0, 0));
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV.NUM"), Counter(2, 1, 1));
  EXPECT_EQ(dir.Read("LISTS/RXMSG.TPK"), Mark("QQ0BBS", "MSG_PRIV", 103, 1));
  EXPECT_EQ(dir.Read("MAILCONV.BIN"), State(103, kMarker));
}

// A capture whose message numbers are none of them above the counter,
// the highest below half of it (the BBS's numbers wrapped round, or it
// was renumbered): one notice on standard error at quiet levels 0 and 1;
// standard output, the lists and the counter stay as they were.
TEST(ConverterRunTest, NoticeWhenTheNumbersFellBelowHalfTheCounter) {
  struct Case {
    const char* name;
    // The notice needs a highest number strictly below half the counter: with a counter of 100, 49
    // brings it and 50 does not. It is also left out when a message was filed, when no message
    // line was read, or when the run stopped at the stored marker.
    int32_t counter;
    std::vector<int> numbers;  // the capture's message lines, in order
    std::vector<std::string> args;
    int32_t notice_highest;  // -1: no notice
    bool processed = false;  // the capture ends in the stored marker
  } cases[] = {
      {"wrapped round", 999871, {1, 2, 12}, {}, 12},
      {"quiet level 1", 999871, {12, 3}, {"/S1"}, 12},
      {"quiet level 2", 999871, {12}, {"/S2"}, -1},
      {"one number above the counter", 999871, {999998, 1, 2}, {}, -1},
      {"just half the counter", 100, {50}, {}, -1},
      {"just below half", 100, {49, 12}, {}, 49},
      {"old numbers only", 100, {60, 99, 100}, {}, -1},
      {"no message line", 100, {}, {}, -1},
      {"stopped at the stored marker", 999871, {12}, {}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDir dir;
    dir.Write("MAILCONV.CFG", kConfig);
    dir.MakeDir("LISTS");
    // The 7 and 9 stand in the two fields the converter must carry over unchanged; values other
    // than zero would show it if the file were written anew instead of updated.
    dir.Write("LISTS/QQ0BBS.NUM", Counter(c.counter, 7, 9));
    std::vector<std::string> lines = {"lr"};
    std::string filed;
    int32_t last = c.counter;
    for (int n : c.numbers) {
      const Msg m{n, "B", 100, "ALL", "WW", "QQ1AB", "0104", "subject"};
      lines.push_back(m.Line());
      // This repeats the converter's own rule: a message is filed only if its number is above the
      // last one filed, and it then becomes the new limit. With counter 999871 and numbers 999998,
      // 1, 2, only the first is filed and the counter ends at 999998.
      if (n > last) {
        filed += m.Header();
        last = n;
      }
    }
    if (c.processed) {
      lines.push_back(kMarker);
      // The stored marker has to be the same text as the line in the capture, or the run would
      // read on to the end and give the notice.
      dir.Write("MAILCONV.BIN", State(0, kMarker));
    }
    lines.push_back("QQ0BBS >");
    dir.Write("CAP.TXT", Lines(lines));
    Result r = dir.Run(c.args);
    EXPECT_EQ(r.exit_code, 0);
    // A run that stops at the marker has counted the marker but not the prompt after it. With one
    // message the capture then has four lines, of which three are read.
    const int read = static_cast<int>(lines.size()) - (c.processed ? 1 : 0);
    // Level 2 silences standard output as well as the notice, while level 1 still prints
    // everything this test expects.
    const bool talking = c.args.empty() || c.args[0] != "/S2";
    const std::string out =
        Converting(dir) +
        (c.processed ? Pad79("File has already been processed.") + "\n"
                     : std::string()) +
        Totals(read, filed.empty() ? 0 : 1, 0, 0, 0);
    // The new mails figure can be 0 or 1 here because no case in the table files more than one
    // message; a case that files two would need a real count.
    EXPECT_EQ(r.out, talking ? out : "");
    EXPECT_EQ(
        r.err,
        c.notice_highest < 0
            ? ""
            : "*** Notice: nothing filed: the highest message number read, " +
                  std::to_string(c.notice_highest) +
                  ", is below half of the last one filed, " +
                  std::to_string(c.counter) + " (LastNumber of " + Lists(dir) +
                  "QQ0BBS.NUM): numbers wrapped past 999999 or the BBS was "
                  "renumbered? See \"What a listing must look like\" in "
                  "MAILCONV.DOC.\n");
    EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"), filed);
    EXPECT_EQ(dir.Read("LISTS/QQ0BBS.NUM"), Counter(last, 7, 9));
  }
}

TEST(ConverterRunTest, LongMarkerIsStoredCutAndNeverMatches) {
  ProgramDir dir;
  dir.Write("MAILCONV.CFG", kConfig);
  dir.MakeDir("LISTS");
  // The marker is 97 characters long: 16 before the filler, 80 of filler and the closing bracket.
  // The state file keeps the first 80.
  const std::string marker = "[File captured: " + std::string(80, 'x') + "]";
  dir.Write("CAP.TXT", Lines({marker, m101.Line()}));
  Result r = dir.Run({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Read("MAILCONV.BIN"), State(101, marker.substr(0, 80)));
  r = dir.Run({});
  // The cut marker does not equal the full line, so the second run reads both lines instead of
  // stopping. Nothing is filed twice even so, because 101 is not above the counter.
  EXPECT_EQ(r.out, Converting(dir) + Totals(2, 0, 0, 0, 0));
}

TEST(ConverterRunTest, TwoBbsesOneAfterTheOther) {
  ProgramDir dir;
  dir.Write("MAILCONV.CFG", kConfig);
  dir.MakeDir("LISTS");
  dir.Write("CAP.TXT",
            Lines({"[File captured: one]", m101.Line(), m102.Line()}));
  dir.Write("CAP2.TXT", Lines({"[File captured: two]", m101.Line()}));
  ASSERT_EQ(dir.Run({}).exit_code, 0);
  // Message 101 is new again for the second BBS, since each BBS has its own .NUM file.
  // MAILCONV.BIN, in contrast, is shared, and holds the number and marker of the latest run only.
  ASSERT_EQ(dir.Run({"/LCAP2.TXT", "/BQQ2BBS"}).exit_code, 0);
  EXPECT_EQ(dir.Read("MAILCONV.BIN"), State(101, "[File captured: two]"));
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.NUM"), Counter(102, 0, 0));
  EXPECT_EQ(dir.Read("LISTS/QQ2BBS.NUM"), Counter(101, 0, 0));
  EXPECT_EQ(dir.Read("LISTS/QQ2BBS.LST"), m101.Header());
  // The exclude counter follows the BBS converted last.
  EXPECT_EQ(dir.Read("LISTS/EXCLUDE.NUM"), Counter(101, 0, 0));
}

TEST(ConverterRunTest, EmptyCaptureCreatesTheFilesAndNoRxmsg) {
  ProgramDir dir;
  dir.Write("MAILCONV.CFG", kConfig);
  dir.MakeDir("LISTS");
  dir.Write("CAP.TXT", "");
  Result r = dir.Run({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Converting(dir) + Totals(0, 0, 0, 0, 0));
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"), "");
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.NUM"), Counter(0, 0, 0));
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV.LST"), "");
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV.NUM"), Counter(1, 1, 1));
  EXPECT_EQ(dir.Read("LISTS/EXCLUDE.NUM"), Counter(0, 0, 0));
  EXPECT_TRUE(dir.Exists("LISTS/MSG_PRIV"));
  EXPECT_FALSE(dir.Exists("LISTS/RXMSG.TPK"));
  // With no message and no marker met, the state file is still written at its full 85 bytes, all
  // of them zero.
  EXPECT_EQ(dir.Read("MAILCONV.BIN"), std::string(85, '\0'));
}

// Twelve messages that go everywhere: the BBS list (plain and marked),
// private mail, the exclude list (plain and marked).
const Msg kMail[] = {
    {201, "B", 100, "ALL", "WW", "QQ1AB", "0101", "Band plan"},
    {202, "B", 200, "SAT", "WW", "QQ2CD", "0102", "Pass times"},
    {203, "P", 300, "QQ0ME", "QQ0BBS", "QQ1AB", "0103", "Re: sked"},
    {204, "B", 400, "SWAP", "QQNET", "QQ3EF", "0104", "Old TNC"},
    {205, "B", 500, "SAT", "WW", "QQ9ZZ", "0105", "Satellite"},
    {206, "B", 600, "ALL", "WW", "QQ6IJ", "0106", "New APRS digi"},
    {207, "B", 700, "ALL", "QQWEST", "QQ4GH", "0107", "Storm warning"},
    {208, "B", 800, "ALL", "WW", "QQ0ME", "0108", "News from me"},
    {209, "B", 900, "ALL", "WW", "QQ2CD", "0109", "Rig For Sale, cheap"},
    {210, "B", 1000, "DX", "WW", "QQ7DX", "0110", "dx-news week 50"},
    {211, "P", 1100, "QQ0ME", "", "QQ7DX", "0111", "QSL info"},
    {212, "B", 1200, "SAT", "WW", "QQ5KEP", "0112", "Keps and APRS"},
};

// Fifteen lines: two of heading, the twelve messages and the prompt. Totals in the tests that use
// this capture count on that number.
std::string MailCapture() {
  std::vector<std::string> lines = {"lr", "Msg#   TSLD Size To"};
  for (const Msg& m : kMail) lines.push_back(m.Line());
  lines.push_back("QQ0BBS >");
  return Lines(lines);
}

// >SAT is hit by 202, 205 and 212, @QQWEST by 207, *APRS* by 206 and 212, and DX-NEWS* by 210.
// Message 212 also matches <QQ5KEP, but only the first matching address entry gets the hit, so
// that entry is missing here. Address and subject are counted apart, so 212 counts twice and the
// hits add up to 7.
std::string MailReport() {
  return "\n"
         "Autofwd:\n"
         " >SAT   3\n"
         " @QQWEST   1\n"
         "Autofwd subject:\n"
         " *APRS*  2\n"
         " DX-NEWS*  1\n";
}

// Also called after a second run over the same capture, so it must hold for files that have been
// opened again and left unchanged. Headers with status 4 belong to the messages that also have an
// entry in RXMSG.TPK.
void ExpectMailFiled(const ProgramDir& dir) {
  const Msg* m = kMail;
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"), m[0].Header() + m[1].Header(4) +
                                              m[5].Header(4) + m[6].Header(4) +
                                              m[9].Header(4) + m[11].Header(4));
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV.LST"),
            m[2].Header(4, "2") + m[10].Header(4, "3"));
  // 204 is excluded by its addressee, 205 by its sender and 209 by its subject. 208 matches no
  // pattern; it is excluded because it comes from MyCall. Only 205 is marked, as it also hits
  // >SAT.
  EXPECT_EQ(dir.Read("LISTS/EXCLUDE.LST"),
            m[3].Header() + m[4].Header(4) + m[7].Header() + m[8].Header());
  // Entries come in message order across all lists, while the place in each list is counted
  // separately: 206 is third in QQ0BBS because 201 and 202 are before it, and the private and
  // excluded messages in between do not count there.
  EXPECT_EQ(
      dir.Read("LISTS/RXMSG.TPK"),
      Mark("QQ0BBS", "QQ0BBS", 202, 2) + Mark("QQ0BBS", "MSG_PRIV", 203, 1) +
          Mark("QQ0BBS", "EXCLUDE", 205, 2) + Mark("QQ0BBS", "QQ0BBS", 206, 3) +
          Mark("QQ0BBS", "QQ0BBS", 207, 4) + Mark("QQ0BBS", "QQ0BBS", 210, 5) +
          Mark("QQ0BBS", "MSG_PRIV", 211, 2) +
          Mark("QQ0BBS", "QQ0BBS", 212, 6));
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV/2"), "203\r\n\r\n\r\n\r\n");
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV/3"), "211\r\n\r\n\r\n\r\n");
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.NUM"), Counter(212, 0, 0));
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV.NUM"), Counter(3, 1, 1));
  // The exclude counter follows the BBS counter to 212, although the last message excluded is 209.
  EXPECT_EQ(dir.Read("LISTS/EXCLUDE.NUM"), Counter(212, 0, 0));
  EXPECT_EQ(dir.Read("MAILCONV.BIN"), State(212, ""));
}

TEST(ConverterRunTest, PrivateExcludedAndAutoforwardedMail) {
  ProgramDir dir;
  dir.Write("MAILCONV.CFG", std::string(kConfig) + kPatterns);
  dir.MakeDir("LISTS");
  dir.Write("CAP.TXT", MailCapture());
  Result r = dir.Run({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Converting(dir) + Totals(15, 12, 7, 4, 2) + MailReport());
  ExpectMailFiled(dir);

  // Nothing is new the second time; the files stay as they are.
  r = dir.Run({});
  EXPECT_EQ(r.exit_code, 0);
  // With no hits there is no autoforward report at all, not even its heading.
  EXPECT_EQ(r.out, Converting(dir) + Totals(15, 0, 0, 0, 0));
  ExpectMailFiled(dir);
}

TEST(ConverterRunTest, ExcludedMailDroppedWithoutSaveExcludes) {
  ProgramDir dir;
  dir.Write("MAILCONV.CFG",
            std::string(kConfig) + kPatterns + "SaveExcludes = NO\r\n");
  dir.MakeDir("LISTS");
  dir.Write("CAP.TXT", MailCapture());
  Result r = dir.Run({});
  EXPECT_EQ(r.exit_code, 0);
  // 205 is excluded and not asked for autoforward: one hit less.
  EXPECT_EQ(r.out, Converting(dir) + Totals(15, 12, 6, 4, 2) +
                       "\nAutofwd:\n >SAT   2\n @QQWEST   1\n"
                       "Autofwd subject:\n *APRS*  2\n DX-NEWS*  1\n");
  // Without SaveExcludes the exclude files are not even created, but the four messages still count
  // as excluded and as new mails.
  EXPECT_FALSE(dir.Exists("LISTS/EXCLUDE.LST"));
  EXPECT_FALSE(dir.Exists("LISTS/EXCLUDE.NUM"));
  const Msg* m = kMail;
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"), m[0].Header() + m[1].Header(4) +
                                              m[5].Header(4) + m[6].Header(4) +
                                              m[9].Header(4) + m[11].Header(4));
  EXPECT_EQ(
      dir.Read("LISTS/RXMSG.TPK"),
      Mark("QQ0BBS", "QQ0BBS", 202, 2) + Mark("QQ0BBS", "MSG_PRIV", 203, 1) +
          Mark("QQ0BBS", "QQ0BBS", 206, 3) + Mark("QQ0BBS", "QQ0BBS", 207, 4) +
          Mark("QQ0BBS", "QQ0BBS", 210, 5) +
          Mark("QQ0BBS", "MSG_PRIV", 211, 2) +
          Mark("QQ0BBS", "QQ0BBS", 212, 6));
}

TEST(ConverterRunTest, ExistingFilesKeepTheirValuesAndGetAppended) {
  ProgramDir dir;
  dir.Write("MAILCONV.CFG", kConfig);
  // The directory exists before the run here, so this also covers a private directory that the
  // program finds and does not have to make.
  dir.MakeDir("LISTS/MSG_PRIV");
  const Msg old{100, "B", 1, "ALL", "WW", "QQ1AB", "0101", "old"};
  dir.Write("LISTS/QQ0BBS.LST", old.Header(9));
  // The BBS counter of 101 makes 101 old and 102 new, and the odd values after it must come back
  // unchanged, the negative one included.
  dir.Write("LISTS/QQ0BBS.NUM", Counter(101, -7, 123456));
  dir.Write("LISTS/MSG_PRIV.NUM", Counter(41, 5, 6));
  dir.Write("LISTS/EXCLUDE.NUM", Counter(5, 8, 9));
  dir.Write("LISTS/RXMSG.TPK", Mark("X", "Y", 1, 1));
  dir.Write("CAP.TXT", Lines({m101.Line(), m102.Line(), m103.Line()}));
  Result r = dir.Run({});
  EXPECT_EQ(r.exit_code, 0);
  // 101 is not above LastNumber 101.
  EXPECT_EQ(r.out, Converting(dir) + Totals(3, 2, 0, 0, 1));
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"), old.Header(9) + m102.Header());
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.NUM"), Counter(103, -7, 123456));
  // The private number goes on from the counter found on disk, 41 to 42, and the message file
  // takes that name.
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV.NUM"), Counter(42, 5, 6));
  EXPECT_EQ(dir.Read("LISTS/MSG_PRIV/42"), "103\r\n\r\n\r\n\r\n");
  EXPECT_EQ(dir.Read("LISTS/EXCLUDE.NUM"), Counter(103, 8, 9));
  // The new entry is added after the foreign one. Its place is 1, not 42, because the private list
  // itself did not exist yet: place and message file number are independent.
  EXPECT_EQ(dir.Read("LISTS/RXMSG.TPK"),
            Mark("X", "Y", 1, 1) + Mark("QQ0BBS", "MSG_PRIV", 103, 1));
}

TEST(ConverterRunTest, QuietLevels) {
  // Every line of the capture that is no message line, with /V.
  std::string warning;
  // The warning quotes the number column, the first six characters of the line, so "Msg#  " keeps
  // two spaces and the prompt loses its " >". The order is that of the capture, with "abc" put in
  // front of it below.
  for (const char* column : {"abc", "lr", "Msg#  ", "QQ0BBS"}) {
    warning +=
        Pad79(std::string("*** Warning: Illegal messagenumber: ") + column) +
        "\n";
  }
  // Levels 0 and 1 print everything, 2 leaves only the warnings, and from 3 up nothing is printed;
  // 7 shows that higher values act like 3. The files must be the same at every level.
  for (int level : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(level);
    ProgramDir dir;
    dir.Write("MAILCONV.CFG", std::string(kConfig) + kPatterns);
    dir.MakeDir("LISTS");
    dir.Write("CAP.TXT", "abc\r\n" + MailCapture());
    Result r = dir.Run({"/V", "/S" + std::to_string(level)});
    EXPECT_EQ(r.exit_code, 0);
    if (level < 2) {
      EXPECT_EQ(r.out, Converting(dir) + warning + Totals(16, 12, 7, 4, 2) +
                           MailReport());
    } else if (level == 2) {
      EXPECT_EQ(r.out, warning);
    } else {
      EXPECT_EQ(r.out, "");
    }
    ExpectMailFiled(dir);
  }
}

// The autoforward report: sections without hits are left out with their
// heading, entries without hits are left out, and the entries with hits
// come in list order whatever their counts.
TEST(ConverterRunTest, AutoforwardReportSections) {
  // A second message to ALL besides m101, which gives >ALL two hits against one for >SAT. A report
  // sorted by count would then put >ALL first and fail the last case.
  const Msg all2{104, "B", 10, "ALL", "WW", "QQ3EF", "0106", "Beacon"};
  struct Case {
    const char* name;
    std::string patterns;
    int hits;
    std::string report;
  } cases[] = {
      {"no hits", "Receive = (\">NOBODY\")\r\nRXSubject = (\"*NONE*\")\r\n", 0,
       ""},
      {"only subject hits",
       "Receive = (\">NOBODY\")\r\n"
       "RXSubject = (\"*NONE*\", \"*PASS*\", \"NIX\")\r\n",
       1, "\nAutofwd subject:\n *PASS*  1\n"},
      {"list order, not by count",
       "Receive = (\">SAT\", \">NOBODY\", \">ALL\")\r\n", 3,
       "\nAutofwd:\n >SAT   1\n >ALL   2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDir dir;
    dir.Write("MAILCONV.CFG", std::string(kConfig) + c.patterns);
    dir.MakeDir("LISTS");
    dir.Write("CAP.TXT",
              Lines({m101.Line(), m102.Line(), m103.Line(), all2.Line()}));
    Result r = dir.Run({});
    EXPECT_EQ(r.exit_code, 0);
    // Four new mails in every case, one of them private; only the hits and the report depend on
    // the patterns.
    EXPECT_EQ(r.out, Converting(dir) + Totals(4, 4, c.hits, 0, 1) + c.report);
  }
}

TEST(ConverterRunTest, NoConversion) {
  // Conversion is turned off by the file alone, by the switch against a file that says YES, and by
  // the switch in lower case with the file saying nothing.
  for (const auto& [config, args] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"Convert = NO\r\n", {}},
           {"Convert = YES\r\n", {"/N"}},
           {"", {"/n"}}}) {
    ProgramDir dir;
    dir.Write("MAILCONV.CFG", std::string(kConfig) + config);
    dir.MakeDir("LISTS");
    Result r = dir.Run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner);
    // The capture file is not even looked at; its counter is not made.
    EXPECT_FALSE(dir.Exists("LISTS/QQ0BBS.NUM"));
    EXPECT_FALSE(dir.Exists("LISTS/EXCLUDE.NUM"));
    // The BBS list, the private counter and the private directory are set up even when nothing is
    // converted.
    EXPECT_EQ(dir.Read("LISTS/QQ0BBS.LST"), "");
    EXPECT_EQ(dir.Read("LISTS/MSG_PRIV.NUM"), Counter(1, 1, 1));
    EXPECT_TRUE(dir.Exists("LISTS/MSG_PRIV"));
    EXPECT_FALSE(dir.Exists("LISTS/RXMSG.TPK"));
  }
}

TEST(ConverterRunTest, SwitchesOverrideTheFile) {
  ProgramDir dir;
  dir.Write("other.cfg", std::string(kConfig) + "ListFile = \"NONE.TXT\"\r\n");
  dir.MakeDir("T2");
  dir.Write("C2.TXT", Lines({m101.Line()}));
  // /C names a file that may be used without DefaultConfig; /L /T /B
  // replace what it says.
  dir.Write("other.cfg",
            "MyCall = \"QQ0ME\"\r\nListFile = \"NONE.TXT\"\r\n"
            "ListDir = \"NONE\"\r\nBBSCall = \"X\"\r\n");
  // Every value in the file would lead elsewhere, to NONE.TXT, NONE and X, so the run can only
  // give the expected files if all three switches win. The call is given in lower case and must
  // come out as QQ1BBS.
  Result r = dir.Run(
      {"/Cother.cfg", "/LC2.TXT", "/T" + dir.path() + "/T2", "/Bqq1bbs"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir.Read("T2/QQ1BBS.LST"), m101.Header());
  EXPECT_EQ(dir.Read("T2/QQ1BBS.NUM"), Counter(101, 0, 0));
  // /Cother reads other.CFG.
  dir.Write("other.CFG",
            "DefaultConfig = NO\r\nMyCall = \"QQ0ME\"\r\n"
            "ListFile = \"C2.TXT\"\r\nListDir = \"T2\"\r\n"
            "BBSCall = \"QQ2BBS\"\r\n");
  // This file says DefaultConfig = NO and is still accepted, because it was named with /C.
  r = dir.Run({"/Cother"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir.Read("T2/QQ2BBS.LST"), m101.Header());
}

TEST(ConverterRunTest, TargetDirectoryWithTrailingSeparatorAndDots) {
  ProgramDir dir;
  dir.MakeDir("a/b");
  dir.Write("MAILCONV.CFG", kConfig);
  dir.Write("CAP.TXT", Lines({m101.Line()}));
  // The path is brought to its plain form, a/b, and printed with a single separator at the end.
  // LISTS, which the configuration names, is never created here, so the run depends on /T
  // replacing it.
  Result r = dir.Run({"/Ta/./b/../b/"});
  EXPECT_EQ(r.exit_code, 0);
  std::string full = std::filesystem::canonical(dir.path()).string() + "/a/b/";
  EXPECT_NE(r.out.find("Destinationfile  : " + full + "QQ0BBS.LST\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(dir.Read("a/b/QQ0BBS.LST"), m101.Header());
}

TEST(ConverterRunTest, FilesBesideTheProgramAreNamedAfterItsFileName) {
  // The names are cut at the first dot of the program's file name, not of
  // its whole path: a dotted directory must not name them.
  ProgramDir dir("tpk.1/MAILCONV.EXE");
  dir.Write("tpk.1/MAILCONV.CFG", kConfig);
  dir.MakeDir("LISTS");
  dir.Write("CAP.TXT", Lines({m101.Line()}));
  Result r = dir.Run({});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir.Read("tpk.1/MAILCONV.BIN"), State(101, ""));
  EXPECT_FALSE(dir.Exists("tpk.BIN"));
  // /C with a dotted directory and no extension gets ".CFG".
  dir.MakeDir("conf.d");
  // Both files exist and differ only in the BBS call, so the name of the list made tells which one
  // was read. The BBSCall added at the end replaces the one in kConfig.
  dir.Write("conf.d/my", std::string(kConfig) + "BBSCall = \"QQ3BBS\"\r\n");
  dir.Write("conf.d/my.CFG", std::string(kConfig) + "BBSCall = \"QQ4BBS\"\r\n");
  r = dir.Run({"/Cconf.d/my"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(dir.Exists("LISTS/QQ4BBS.LST"));
  EXPECT_FALSE(dir.Exists("LISTS/QQ3BBS.LST"));
}

TEST(ConverterRunTest, StopSignalEndsTheRunAsEscDoes) {
  if (!testing_support::StopSignals()) {
    GTEST_SKIP() << "no stop signal to one program on this system";
  }
  // The paced build can be held at a chosen read, which makes the moment of the signal certain
  // instead of a matter of timing.
  ProgramDir dir("MAILCONV", MAILCONV_PACED_BINARY);
  dir.Write("MAILCONV.CFG", kConfig);
  dir.MakeDir("LISTS");
  dir.Write("CAP.TXT", Lines({kMarker, m101.Line(), m102.Line()}));
  // The run is held before its second read of the capture, once it has
  // taken the first three lines.
  paced::Hold hold(dir / "pace", "CAP.TXT", 2);
  Result r = dir.Run({}, [&](pid_t pid) {
    // The order matters: the run must be held before the signal is sent, and the lines must be in
    // the file before the hold is released, or the second read could find the end of the capture
    // instead of message 103.
    EXPECT_TRUE(hold.AwaitHeld());
    testing_support::SendStop(pid);
    // Gives the signal time to arrive while the run is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The temporary stream is closed at the end of this statement, so the lines are written out
    // before the release. Message 103 is the line finished after the signal; "more" and "lines"
    // must stay unread, which is why four lines are counted and not six.
    std::ofstream(dir / "CAP.TXT", std::ios::binary | std::ios::app)
        << Lines({m103.Line(), "more", "lines"});
    hold.Release();
  });
  EXPECT_EQ(r.exit_code, 0);
  // The line under way when the signal came is finished; then the run
  // closes as after ESC: counters written back, the marker cleared.
  EXPECT_EQ(r.out, Converting(dir) + Pad79("*** Conversion aborted.") + "\n" +
                       Totals(4, 3, 0, 0, 1));
  EXPECT_EQ(dir.Read("LISTS/QQ0BBS.NUM"), Counter(103, 0, 0));
  // The marker line was read, but it is not kept after an abort. Had it been stored, a new run
  // over the same capture would stop at it and miss the lines left unread.
  EXPECT_EQ(dir.Read("MAILCONV.BIN"), State(103, ""));
}

}  // namespace
}  // namespace converter_test
