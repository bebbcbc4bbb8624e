// TPKDUMP's explanations end to end: MAILCONV and TPKDUMP side by side in
// a fresh directory, as in the kit. The explained lists, the dry run's
// totals against a real run's, headers filed under older rules, the
// tab-separated form read back, and bad input answered as MAILCONV
// answers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/converter_harness.h"
#include "tests/shell_support.h"

#ifndef TPKDUMP_BINARY
#error "TPKDUMP_BINARY must name the built program"
#endif

namespace {

using converter_test::Lines;
using converter_test::Msg;
using converter_test::Pad79;
using converter_test::ProgramDir;
using converter_test::Result;
using testing_support::ShellQuote;

// MAILCONV and TPKDUMP in one folder with a target directory LISTS.
class Kit {
 public:
  // TPKDUMP is copied next to MAILCONV because its default settings are looked for beside the
  // program. LISTS is made here since a missing target directory is an error of its own; tests
  // that want that error name another folder.
  Kit() {
    std::filesystem::copy_file(TPKDUMP_BINARY, dir_ / "TPKDUMP");
    dir_.MakeDir("LISTS");
  }
  const ProgramDir& dir() const { return dir_; }
  Result Mailconv(const std::vector<std::string>& args = {}) const {
    return dir_.Run(args);
  }
  // Runs in the kit's folder, so relative names in arguments and settings mean files of the kit.
  // Every argument is quoted for the shell, standard input is empty so that no run can wait for a
  // key, and standard error is dropped.
  Result TpkDump(const std::vector<std::string>& args) const {
    std::string command = "cd " + ShellQuote(dir_.path()) + " && " +
                          testing_support::EmulatorCommand() + "./TPKDUMP";
    for (const std::string& a : args) command += " " + ShellQuote(a);
    int status = 0;
    Result r;
    r.out =
        testing_support::RunShell(command + " </dev/null 2>/dev/null", &status);
    // A run that did not end by a normal exit gives -1, which no test here expects, so it cannot
    // pass for one of the program's own codes.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  void Write(const std::string& name, const std::string& bytes) const {
    dir_.Write(name, bytes);
  }
  std::string Read(const std::string& name) const { return dir_.Read(name); }
  bool Exists(const std::string& name) const { return dir_.Exists(name); }

 private:
  ProgramDir dir_;
};

std::string ExampleFile(const std::string& name) {
  return testing_support::ReadFile(std::string(EXAMPLES_DIR) + "/" + name);
}

// A line feed at the end of text adds no empty last line, but empty lines in between are kept, and
// so are other control characters such as \a.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Empty fields are kept: "a\t\tb" gives three fields. A line without a tab gives one field, which
// is how ParseTable tells the totals line from a row.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    // For the last field tab is npos, which makes the length far too large; substr then stops at
    // the end of the line.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The tab-separated form read back: one map per row, by the header row's
// names; lines that are not rows (the totals line) are kept apart.
struct Table {
  std::vector<std::map<std::string, std::string>> rows;
  std::vector<std::string> other;
};

Table ParseTable(const std::string& text) {
  Table t;
  std::vector<std::string> lines = SplitLines(text);
  // The function returns a value, so ASSERT cannot be used here: the failure is recorded and an
  // empty table goes back to the caller.
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return t;
  std::vector<std::string> names = SplitTabs(lines[0]);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields = SplitTabs(lines[i]);
    if (fields.size() == 1) {
      t.other.push_back(lines[i]);
      continue;
    }
    EXPECT_EQ(fields.size(), names.size()) << lines[i];
    std::map<std::string, std::string> row;
    // Both sizes bound the loop, so a row with too few or too many fields is recorded as a failure
    // above without reading past either vector. A column missing from such a row makes a later
    // at() throw.
    for (size_t k = 0; k < names.size() && k < fields.size(); ++k) {
      row[names[k]] = fields[k];
    }
    t.rows.push_back(row);
  }
  return t;
}

std::string TotalsLine(const std::string& out) {
  for (const std::string& line : SplitLines(out)) {
    // The match must be at the start of the line, so the same words further inside a line are not
    // taken for the totals.
    if (line.rfind("Lines read: ", 0) == 0) return line;
  }
  return "(no totals line)";
}

// The count a rule name stands for in MAILCONV's autoforward report: how
// many rows name the entry among their marking rules.
std::map<std::string, int> CountMarkingEntries(const Table& t) {
  std::map<std::string, int> counts;
  for (const auto& row : t.rows) {
    std::string rule = row.at("marked_by");
    // These two values name no entry: "-" is a header no rule marks, "private" one that is
    // addressed to MyCall.
    if (rule == "-" || rule == "private") continue;
    size_t plus = rule.find('+');
    ++counts[rule.substr(0, plus)];
    // Two entries can mark one header: "Receive 2+RXSubject 2" adds one to "Receive 2" and one to
    // "RXSubject 2". The sum of the counts can therefore exceed the number of marked rows.
    if (plus != std::string::npos) ++counts[rule.substr(plus + 1)];
  }
  return counts;
}

TEST(ViewerExplainTest, TheExampleExplainedByTheRulesThatFiledIt) {
  Kit kit;
  kit.Write("MAILCONV.CFG", ExampleFile("MAILCONV.CFG"));
  kit.Write("CAPTURE.BBS", ExampleFile("CAPTURE.BBS"));
  // The lists have to be filed by MAILCONV first; /E and /F without a capture name then explain
  // what is in them. As the settings do not change in between, each header must agree with today's
  // rules.
  Result run = kit.Mailconv();
  ASSERT_EQ(run.exit_code, 0) << run.out;

  Result view = kit.TpkDump({"/E"});
  EXPECT_EQ(view.exit_code, 0) << view.out;
  // The fragments sample one case each: a count, a marked header, one that is both excluded and
  // marked, own mail, a private message and the closing line. The complete picture is checked with
  // the table below.
  for (const std::string& expected : {
           std::string("QQ0BBS.LST: 24 headers\n"),
           "      2   4  " +
               Pad79("14502  B   5230 SAT   @WW     QQ2CD  " +
                     converter_test::YearOf(12) +
                     "1204 QQ-OSCAR 9 transponder times") +
               "  marked: Receive 1 \">SAT\" (To)\n",
           "      9   4  " +
               Pad79("14522  B   1024 SAT   @WW     QQ9ZZ  " +
                     converter_test::YearOf(1) +
                     "0112 Satellite pass times for QQ0") +
               "  excluded: Exclude 2 \"<QQ9ZZ\" (From); marked: Receive 1 "
               "\">SAT\" (To)\n",
           std::string("  excluded: own mail, From is MyCall (ExcludeOwn)\n"),
           std::string("  private: To is MyCall QQ0ST\n"),
           std::string(
               "\n40 headers: each stands where today's rules file it.\n"),
       }) {
    EXPECT_NE(view.out.find(expected), std::string::npos)
        << "missing: " << expected << "\nin:\n"
        << view.out;
  }

  Result tabs = kit.TpkDump({"/F"});
  EXPECT_EQ(tabs.exit_code, 0);
  Table t = ParseTable(tabs.out);
  // 40 is the sum of the three lists checked below: 24 + 13 + 3.
  ASSERT_EQ(t.rows.size(), 40u) << tabs.out;
  std::map<std::string, int> lists, filed_by;
  for (const auto& row : t.rows) {
    EXPECT_EQ(row.at("agrees"), "yes") << row.at("header");
    EXPECT_EQ(row.at("today_list"), row.at("list")) << row.at("header");
    // Status 4 is the mark in the stored header. An excluded header can carry it as well, so the
    // mark is compared apart from the list.
    EXPECT_EQ(row.at("today_marked"), row.at("status") == "4" ? "yes" : "no");
    ++lists[row.at("list")];
    ++filed_by[row.at("filed_by")];
  }
  EXPECT_EQ(lists,
            (std::map<std::string, int>{
                {"QQ0BBS.LST", 24}, {"EXCLUDE.LST", 13}, {"MSG_PRIV.LST", 3}}));
  // Every kind of rule: private, own mail, each Exclude and ExclSubj entry,
  // and no rule; the marking entries as MAILCONV's report counts them.
  EXPECT_EQ(filed_by, (std::map<std::string, int>{{"-", 24},
                                                  {"private", 3},
                                                  {"ExcludeOwn", 3},
                                                  {"Exclude 1", 2},
                                                  {"Exclude 2", 2},
                                                  {"Exclude 3", 2},
                                                  {"Exclude 4", 1},
                                                  {"ExclSubj 1", 1},
                                                  {"ExclSubj 2", 2}}));
  std::map<std::string, int> marking = CountMarkingEntries(t);
  EXPECT_EQ(marking, (std::map<std::string, int>{{"Receive 1", 3},
                                                 {"Receive 2", 3},
                                                 {"Receive 3", 3},
                                                 {"RXSubject 1", 2},
                                                 {"RXSubject 2", 3}}));
  // These are the same five entries by their text instead of their number: Receive 1 is >SAT with
  // 3, RXSubject 1 is *APRS* with 2.
  for (const char* report : {" >SAT   3\n", " <QQ5KEP   3\n", " @QQWEST   3\n",
                             " *APRS*  2\n", " DX-NEWS*  3\n"}) {
    EXPECT_NE(run.out.find(report), std::string::npos) << report;
  }
}

// A generated capture: prompts, messages of every kind in ascending order
// with a few repeated or older numbers, a line whose size is no number,
// and the capture marker twice (MAILCONV stops at the second).
std::string GeneratedCapture() {
  // The tables have 6, 5, 5 and 7 entries and are stepped through at different speeds, so
  // receivers, routes, senders and subjects meet in changing combinations while the capture is the
  // same in each run.
  const char* tos[] = {"ALL", "SAT", "QQ0ST", "WP", "DX", "KEPS"};
  const char* froms[] = {"QQ1AB", "QQ5AB", "QQ9ZZ", "QQ0ST", "QQ3EF"};
  const char* routes[] = {"WW", "QQWEST", "EU", "", "QQNET"};
  const char* subjects[] = {"New keps set", "APRS news",     "Bike for sale",
                            "weather",      "keps and aprs", "Test message",
                            "DX-NEWS"};
  std::vector<std::string> lines = {"*** Connected to QQ0BBS", "",
                                    "Msg#   TSLD Size To    @ BBS   From",
                                    "lr"};
  int number = 1000;
  for (int i = 0; i < 120; ++i) {
    // Steps of 1, 2 and 3 in turn give 1001, 1003, 1006, 1007 and so on up to 1240. The numbers
    // rise with gaps, which leaves room for numbers not used before.
    number += 1 + i % 3;
    Msg m{number,
          i % 7 == 0 ? "P" : "B",
          100 + i,
          tos[i % 6],
          routes[i % 5],
          froms[(i / 2) % 5],
          i % 2 ? "0311" : "1204",
          subjects[(i * 5) % 7]};
    lines.push_back(m.Line());
    // At i = 5 the number is 1012, so this line repeats 1009, the number of the message before. At
    // i = 39 the number is 1079 and the line gets 1076, which lies between 1075 and 1078 and was
    // not used at all.
    if (i % 17 == 5)
      lines.push_back(
          Msg{number - 3, "B", 10, "ALL", "WW", "QQ1AB", "0101", "older"}
              .Line());
    if (i == 40) lines.push_back("[File captured: 26-03-14 21:07:33]");
    if (i == 60) {
      // The replaced parts are as wide as the columns they cover, number in 0 to 5 and size in 11
      // to 15, so the rest of the line stays in place. The number is 1122, between 1121 here and
      // 1123 in the next message, so the size is the one thing wrong.
      std::string bad = m.Line();
      bad.replace(0, 6, converter_test::Left(std::to_string(number + 1), 6));
      bad.replace(11, 5, "   1x");
      lines.push_back(bad);
    }
  }
  lines.push_back("[File captured: 26-03-14 21:07:33]");
  // Stands behind the second marker, where reading has stopped; its number is far above 1240, so
  // it would count as new if it were read.
  lines.push_back(
      Msg{5000, "B", 1, "ALL", "WW", "QQ1AB", "0101", "after"}.Line());
  return Lines(lines);
}

// Calls and subject patterns are partly in lower case here, while the reports show the entries in
// capitals, such as *APRS* for *aprs*.
const char kGeneratedConfig[] =
    "DefaultConfig = YES\r\n"
    "MyCall = \"qq0st\"\r\n"
    "BBSCall = \"qq0bbs\"\r\n"
    "ListFile = \"CAPTURE.BBS\"\r\n"
    "ListDir = \"LISTS\"\r\n"
    "Receive = (\">SAT\", \"<QQ5*\", \"@QQWEST\")\r\n"
    "RXSubject = (\"*aprs*\", \"*KEPS*\")\r\n"
    "Exclude = (\"<QQ9*\", \"WP\")\r\n"
    "ExclSubj = (\"*SALE*\")\r\n";

TEST(ViewerExplainTest, DryRunTotalsAgreeWithARealRun) {
  // receive and rxsubject repeat the entries of the settings in their order, so that an entry
  // number from the table can be turned into the text MAILCONV prints. Changing a rule means
  // changing both.
  struct Case {
    const char* name;
    std::string config;
    std::string capture;
    std::vector<std::string> receive, rxsubject;  // as MAILCONV holds them
  } cases[] = {
      {"example",
       ExampleFile("MAILCONV.CFG"),
       ExampleFile("CAPTURE.BBS"),
       {">SAT", "<QQ5KEP", "@QQWEST"},
       {"*APRS*", "DX-NEWS*"}},
      {"generated",
       kGeneratedConfig,
       GeneratedCapture(),
       {">SAT", "<QQ5*", "@QQWEST"},
       {"*APRS*", "*KEPS*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One kit serves both rounds of a case: the second round needs the lists and MAILCONV.BIN that
    // the first real run leaves.
    Kit kit;
    kit.Write("MAILCONV.CFG", c.config);
    kit.Write("CAPTURE.BBS", c.capture);
    // Twice: on the empty lists, and after a real run (already filed
    // numbers, the capture marker read from MAILCONV.BIN).
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      // The placeholder makes a file that does not exist comparable too, so a MAILCONV.BIN created
      // by a dry run is noticed in the first round.
      std::string state_before =
          kit.Exists("MAILCONV.BIN") ? kit.Read("MAILCONV.BIN") : "(none)";
      // Maps each path below LISTS to its contents. Folders are entered as well, so a dry run that
      // merely made an empty folder would also be noticed.
      auto lists = [&kit] {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(
                 kit.dir() / "LISTS")) {
          files[e.path().string()] = e.is_regular_file()
                                         ? testing_support::ReadFile(e.path())
                                         : "(directory)";
        }
        return files;
      };
      const auto lists_before = lists();
      // Both dry runs must come before MAILCONV: the real run files the messages and remembers the
      // capture marker, after which the same capture gives other totals.
      Result dry = kit.TpkDump({"/F", "CAPTURE.BBS"});
      EXPECT_EQ(dry.exit_code, 0) << dry.out;
      Result readable = kit.TpkDump({"/E", "CAPTURE.BBS"});
      EXPECT_EQ(
          kit.Exists("MAILCONV.BIN") ? kit.Read("MAILCONV.BIN") : "(none)",
          state_before);
      EXPECT_EQ(lists(), lists_before);
      Result real = kit.Mailconv();
      ASSERT_EQ(real.exit_code, 0) << real.out;
      EXPECT_EQ(TotalsLine(dry.out), TotalsLine(real.out));
      EXPECT_EQ(TotalsLine(readable.out), TotalsLine(real.out));

      Table t = ParseTable(dry.out);
      // The totals line is the one line without tabs; anything else in the output must be a row
      // with the header's columns.
      ASSERT_EQ(t.other.size(), 1u) << dry.out;
      std::map<std::string, int> outcomes;
      for (const auto& row : t.rows) ++outcomes[row.at("outcome")];
      // The marker remembered in MAILCONV.BIN now counts as already processed, and the messages
      // are filed already, so nothing is new. The checks after this point need new rows and are
      // for the first round.
      if (round == 1) {
        // The index operator enters a missing outcome with 0, so an outcome that does not occur
        // needs no case of its own.
        EXPECT_EQ(outcomes["new"], 0);
        EXPECT_EQ(outcomes["already processed"], 1);
        continue;
      }
      // Each new row counts in MAILCONV's totals, and the entries the rows
      // name are those of MAILCONV's autoforward report, with its counts.
      EXPECT_NE(TotalsLine(real.out).find(
                    "  New mails: " + std::to_string(outcomes["new"]) + "  "),
                std::string::npos);
      for (const auto& [entry, count] : CountMarkingEntries(t)) {
        bool receive = entry.rfind("Receive ", 0) == 0;
        // Entry numbers in the table start at 1, the vector at 0: "Receive 2" gives k = 1, in the
        // generated case <QQ5*.
        size_t k = std::stoul(entry.substr(entry.find(' ') + 1)) - 1;
        // The report puts three blanks after a Receive entry and two after a subject entry, so a
        // count of 3 reads " <QQ5*   3" or " *KEPS*  3". The line feed at the end keeps 3 from
        // matching 31.
        std::string line = " " + (receive ? c.receive : c.rxsubject).at(k) +
                           (receive ? "   " : "  ") + std::to_string(count) +
                           "\n";
        EXPECT_NE(real.out.find(line), std::string::npos) << line;
      }
      if (std::string(c.name) == "generated") {
        // These outcomes come from lines built into the capture: the repeated and older numbers,
        // the one bad size, the first marker, and the second marker with the same text, which is
        // already processed by then.
        EXPECT_GT(outcomes["already filed"], 0);
        EXPECT_EQ(outcomes["warning"], 1);
        EXPECT_EQ(outcomes["capture marker"], 1);
        EXPECT_EQ(outcomes["already processed"], 1);
        // Receive 2 and RXSubject 2 at one index: both named, as both count.
        EXPECT_GT(CountMarkingEntries(t)["RXSubject 2"], 0);
        // The message of i = 42 is such a case: its sender QQ5AB fits <QQ5* and its subject "New
        // keps set" fits *KEPS*, the second entry of each list.
        bool both = false;
        for (const auto& row : t.rows) {
          both |= row.at("marked_by") == "Receive 2+RXSubject 2";
        }
        EXPECT_TRUE(both);
      }
    }
  }
}

TEST(ViewerExplainTest, DryRunNamesTheParserWarning) {
  Kit kit;
  kit.Write("MAILCONV.CFG", kGeneratedConfig);
  std::string bad = Msg{700, "B", 1, "ALL", "WW", "QQ1AB", "0101", "x"}.Line();
  // Columns 11 to 15 hold the size. Five characters replace five, so the parser still finds the
  // other fields where they belong.
  bad.replace(11, 5, "   1x");
  kit.Write("CAPTURE.BBS", Lines({bad}));
  Result dry = kit.TpkDump({"/E", "CAPTURE.BBS"});
  const std::string warning =
      "*** Warning: Illegal messagesize:      1x (Msg: 700)";
  // The row gives the line in the capture (1), the message number (700), a dash and then the
  // warning's full text.
  EXPECT_NE(
      dry.out.find("      1  700          -             " + warning + "\n"),
      std::string::npos)
      << dry.out;
  // MAILCONV gives the same warning in verbose mode.
  Result real = kit.Mailconv({"/V"});
  // In verbose mode MAILCONV fills the line up to 79 columns, so the text is padded in the same
  // way before it is looked for.
  EXPECT_NE(real.out.find(Pad79(warning) + "\n"), std::string::npos)
      << real.out;
  // The bad line has to be counted alike by both programs, not just reported alike.
  EXPECT_EQ(TotalsLine(dry.out), TotalsLine(real.out));
}

TEST(ViewerExplainTest, FlagsHeadersFiledUnderOlderRules) {
  Kit kit;
  const std::string older =
      "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\nBBSCall = \"QQ0BBS\"\r\n"
      "ListFile = \"CAPTURE.BBS\"\r\nListDir = \"LISTS\"\r\n"
      "Receive = (\">SAT\")\r\nExclude = (\"<QQ9ZZ\")\r\n";
  kit.Write("MAILCONV.CFG", older);
  // Each message goes a different way under the older rules: sat is marked and goes to the BBS
  // list, swap goes there unmarked, and chat is excluded because of its sender.
  const Msg sat{101, "B", 10, "SAT", "WW", "QQ1AB", "0101", "Pass times"};
  const Msg swap{102, "B", 20, "SWAP", "QQNET", "QQ2CD", "0102", "Old rig"};
  const Msg chat{103, "B", 30, "ALL", "WW", "QQ9ZZ", "0103", "Chat"};
  kit.Write("CAPTURE.BBS", Lines({sat.Line(), swap.Line(), chat.Line()}));
  // This run must happen before the settings are replaced, since it stores the headers under the
  // older rules; /E later compares these stored headers with the new file.
  ASSERT_EQ(kit.Mailconv().exit_code, 0);
  // Today's rules: SAT mail no longer wanted, swap ads excluded, QQ9ZZ
  // welcome again.
  kit.Write("MAILCONV.CFG",
            "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\n"
            "BBSCall = \"QQ0BBS\"\r\nListFile = \"CAPTURE.BBS\"\r\n"
            "ListDir = \"LISTS\"\r\nExclude = (\">SWAP\")\r\n");
  const std::string list_before = kit.Read("LISTS/QQ0BBS.LST");
  Result view = kit.TpkDump({"/E"});
  // Exit code 2 says that the view worked but found headers that differ from today's rules, as
  // opposed to 1 for an error.
  EXPECT_EQ(view.exit_code, 2);
  auto row = [](const std::string& header_bytes, const std::string& rule) {
    // The header as the view shows it: Status, record number, the text.
    return header_bytes + rule;
  };
  // The capture gives month and day, such as 0101, while the stored header has the year in front.
  // It is worked out when the test runs, because it is not a fixed part of the capture.
  const std::string year = converter_test::YearOf(1);
  std::string expected =
      "QQ0BBS.LST: 2 headers\n" +
      converter_test::Left("    Rec  St  Header", 94) + "Rule\n" +
      row("      1   4  " + Pad79("101    B     10 SAT   @WW     QQ1AB  " +
                                  year + "0101 Pass times"),
          "  no rule\n") +
      "             *** marked (Status 4), but no rule of today marks it\n" +
      row("      2   0  " + Pad79("102    B     20 SWAP  @QQNET  QQ2CD  " +
                                  year + "0102 Old rig"),
          "  excluded: Exclude 1 \">SWAP\" (To)\n") +
      "             *** today's rules file it in EXCLUDE.LST\n"
      "\n"
      "EXCLUDE.LST: 1 header\n" +
      converter_test::Left("    Rec  St  Header", 94) + "Rule\n" +
      row("      1   0  " + Pad79("103    B     30 ALL   @WW     QQ9ZZ  " +
                                  year + "0103 Chat"),
          "  no rule\n") +
      "             *** today's rules file it in its BBS list\n"
      "\n"
      "MSG_PRIV.LST: 0 headers\n"
      "\n"
      "*** 3 of 3 headers stand elsewhere or are marked otherwise than "
      "today's rules file them.\n";
  // Searched for rather than compared, as the view may print more around this part. The part
  // itself is one unbroken text, so order and blank lines between the lists count.
  EXPECT_NE(view.out.find(expected), std::string::npos) << view.out;

  Table t = ParseTable(kit.TpkDump({"/F"}).out);
  ASSERT_EQ(t.rows.size(), 3u);
  // Rows follow the lists shown above: sat, swap, then chat. Row 1 is swap, which stands in
  // QQ0BBS.LST but belongs in EXCLUDE.LST today.
  EXPECT_EQ(t.rows[1].at("filed_by"), "Exclude 1");
  EXPECT_EQ(t.rows[1].at("today_list"), "EXCLUDE.LST");
  // A header disagrees through its list or through its mark alone: sat stands in the right list
  // and differs only in being marked.
  for (const auto& r : t.rows) EXPECT_EQ(r.at("agrees"), "no");
  // Looking changes nothing.
  EXPECT_EQ(kit.Read("LISTS/QQ0BBS.LST"), list_before);
}

// Settings and captures MAILCONV rejects: TPKDUMP gives MAILCONV's message
// (MAILCONV's banner and "Converting..." lines aside) and exit code 1.
TEST(ViewerExplainTest, BadInputAnsweredAsMailconvAnswersIt) {
  // Settings that would be accepted. Most cases add one bad line to them or give a bad argument; a
  // line added at the end counts over an earlier one, as the second ListDir does in the last case.
  const std::string good =
      "DefaultConfig = YES\r\nBBSCall = \"QQ0BBS\"\r\nListFile = "
      "\"CAPTURE.BBS\"\r\n"
      "ListDir = \"LISTS\"\r\n";
  // An empty message means that the text is not written out here: the lines TPKDUMP prints are
  // then looked for in MAILCONV's output directly.
  struct Case {
    const char* name;
    std::string config;  // MAILCONV.CFG beside the programs
    std::vector<std::string> mailconv_args, tpkdump_args;
    std::string message;  // how TPKDUMP's output ends ({dir}: the kit's)
  } cases[] = {
      {"no such /C file",
       good,
       {"/Cnowhere"},
       {"/E", "/Cnowhere"},
       "*** Error: Configurationfile not found (nowhere.CFG).\a\n"},
      {"a wrong line", good + "Colour = 3\r\n", {}, {"/E"}, ""},
      {"default file without DefaultConfig",
       "BBSCall = \"QQ0BBS\"\r\n",
       {},
       {"/E"},
       converter_test::kHelp},
      {"no BBS call",
       "DefaultConfig = YES\r\nListFile = \"X\"\r\nListDir = \"L\"\r\n",
       {},
       {"/E"},
       std::string("*** Error: BBS-call ?\n\n") + converter_test::kHelp},
      {"no capture file",
       good,
       {"/Lmissing.bbs"},
       {"/E", "missing.bbs"},
       "*** Error reading missing.bbs\a\n"},
      {"bad list format",
       good + "ListFormat = \"NNNNNN n\"\r\n",
       {},
       {"/E", "CAPTURE.BBS"},
       "*** Error: Bad listformat-string (n).\a\n"},
      {"no target directory",
       good + "ListDir = \"NOWHERE\"\r\n",
       {},
       {"/E"},
       "*** Error reading {dir}/NOWHERE/QQ0BBS.LST\a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kit kit;
    kit.Write("MAILCONV.CFG", c.config);
    // A good capture is present in all cases, so an error comes from the settings or the arguments
    // under test and not from a missing CAPTURE.BBS.
    kit.Write("CAPTURE.BBS", Lines({"14501  B$   1873 ALL   @WW     QQ1AB  "
                                    "1203/0815 band plan"}));
    Result dump = kit.TpkDump(c.tpkdump_args);
    EXPECT_EQ(dump.exit_code, 1) << dump.out;
    // Checked before MAILCONV runs, so that lists or state found here could only come from
    // TPKDUMP.
    EXPECT_TRUE(std::filesystem::is_empty(kit.dir() / "LISTS"));
    EXPECT_FALSE(kit.Exists("MAILCONV.BIN"));
    std::string message = c.message;
    // The kit's folder is made anew for each case, so its path can be filled in only now; 5 is the
    // length of {dir}.
    if (size_t at = message.find("{dir}"); at != std::string::npos) {
      message.replace(at, 5, kit.dir().path());
    }
    EXPECT_GE(dump.out.size(), message.size());
    // Compares the end of the output. Taking the smaller size keeps the start position from going
    // below zero when the output is shorter than the message; the comparison then fails instead of
    // throwing.
    EXPECT_EQ(dump.out.substr(dump.out.size() -
                              std::min(dump.out.size(), message.size())),
              message);
    Result real = kit.Mailconv(c.mailconv_args);
    EXPECT_EQ(real.exit_code, 1) << real.out;
    // With both empty the loop below would have no line to compare and the case would pass without
    // testing anything.
    ASSERT_FALSE(message.empty() && dump.out.empty());
    // MAILCONV gives the same message.
    for (const std::string& line :
         SplitLines(message.empty() ? dump.out : message)) {
      // MAILCONV prints more than TPKDUMP does, so each line is looked for on its own rather than
      // the block as a whole.
      EXPECT_NE(real.out.find(line), std::string::npos)
          << line << "\nMAILCONV:\n"
          << real.out;
    }
  }
}

// ---- TPKDUMP beside an emulator's drive C: the kit in one folder, drive
// C: a folder beside it, every run from a clean environment that maps
// only C:.
class Station {
 public:
  Station() {
    std::filesystem::create_directories(home_.path());
    // The settings use DOS paths on C:, so they lead somewhere only through the drive map that Run
    // passes on. The file itself lies in the kit's folder, outside drive C:.
    kit_.Write("MAILCONV.CFG",
               "DefaultConfig = YES\r\nMyCall = \"QQ0ST\"\r\n"
               "BBSCall = \"QQ0BBS\"\r\n"
               "ListFile = \"C:\\TPK\\CAPTURE\\MAIL.BBS\"\r\n"
               "ListDir = \"C:\\TPK\\LISTS\\\"\r\n");
  }
  const Kit& kit() const { return kit_; }
  // The host folder of a DOS path under C: (as made here: lower case).
  std::string C(const std::string& path = "") const {
    // Without an argument this is the drive's folder itself, with no slash at its end; that is the
    // form used for the drive map and for {c} in the expected texts.
    return drive_c_.path() + (path.empty() ? "" : "/" + path);
  }
  void MakeDir(const std::string& path) const {
    std::filesystem::create_directories(C(path));
  }
  // program (MAILCONV or TPKDUMP of the kit) run in dir (default: the
  // kit), standard output only.
  Result Run(const std::string& program, const std::vector<std::string>& args,
             const std::string& dir = "") const {
    // env -i clears the environment, so drive settings of the person running the tests cannot get
    // in; PATH, HOME and the map of C: are all that is set. The program is called by its full
    // path, so dir may be a folder other than the kit's while the settings are still found beside
    // the program.
    std::string command =
        "cd " + ShellQuote(dir.empty() ? kit_.dir().path() : dir) +
        " && env -i PATH=/usr/bin:/bin HOME=" + ShellQuote(home_.path()) +
        " MAILCONV_DRIVES=" + ShellQuote("C=" + C()) + " " +
        testing_support::EmulatorCommand() + ShellQuote(kit_.dir() / program);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    int status = 0;
    Result r;
    r.out =
        testing_support::RunShell(command + " </dev/null 2>/dev/null", &status);
    // As in Kit, -1 stands for a run that did not end normally.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

 private:
  // Kit, drive and home are three separate folders, so a file that turns up in the wrong one is
  // not hidden by the others.
  Kit kit_;
  testing_support::TempDir drive_c_;
  testing_support::TempDir home_;
};

const Msg kBulletin{14501, "B",     1873,   "ALL",
                    "WW",  "QQ1AB", "1203", "band plan"};
// Addressed to MyCall of the Station's settings and therefore private: this is the message that
// makes MAILCONV write into MSG_PRIV.
const Msg kPrivate{14502, "P", 642, "QQ0ST", "QQ0BBS", "QQ1AB", "1207", "sked"};

// The lines of TPKDUMP /M from "Settings of" on (the drive map before them
// is the emulator tests' matter).
std::string SettingsPart(const std::string& out) {
  size_t at = out.find("Settings of ");
  // If the heading is missing, the whole output goes back, so the failing comparison shows what
  // was printed instead.
  return at == std::string::npos ? out : out.substr(at);
}

// Where the settings lead and what is not there: TPKDUMP /M names every
// missing folder with the message MAILCONV then stops with, and MAILCONV,
// run on the same files, says just that.
TEST(ViewerExplainTest, DriveViewNamesMissingFoldersAsMailconvMeetsThem) {
  // A missing capture and a missing MSG_PRIV folder are normal before the first run and leave /M's
  // exit code at 0, even though MAILCONV stops without a capture. A missing folder that MAILCONV
  // does not make, or a file in a folder's place, gives 2.
  struct Case {
    const char* name;
    std::vector<std::string> dirs;  // made under C:
    bool capture = false;           // C:\TPK\CAPTURE\MAIL.BBS written
    bool priv_file = false;         // C:\TPK\LISTS\MSG_PRIV a file
    // Parts of a path that exist appear as they are spelled on disk, the rest as in the settings:
    // {c}/tpk/LISTS/ has a folder tpk in lower case and no list folder yet.
    std::string settings;           // {c}: drive C:'s folder
    int exit_code;
    std::string mailconv_says;  // a line of MAILCONV's output ("": exit 0)
  } cases[] = {
      {"every folder there",
       {"tpk/lists/MSG_PRIV", "tpk/capture"},
       true,
       false,
       "  ListFile  = C:\\TPK\\CAPTURE\\MAIL.BBS\n"
       "    -> {c}/tpk/capture/MAIL.BBS\n"
       "  ListDir   = C:\\TPK\\LISTS\\\n"
       "    -> {c}/tpk/lists/\n",
       0,
       ""},
      {"no list folder",
       {"tpk/capture"},
       true,
       false,
       "  ListFile  = C:\\TPK\\CAPTURE\\MAIL.BBS\n"
       "    -> {c}/tpk/capture/MAIL.BBS\n"
       "  ListDir   = C:\\TPK\\LISTS\\\n"
       "    -> {c}/tpk/LISTS/ (*** no such folder)\n"
       "    make that folder: until then MAILCONV stops with \"*** Error "
       "reading C:\\TPK\\LISTS\\QQ0BBS.LST\"\n",
       2,
       "*** Error reading C:\\TPK\\LISTS\\QQ0BBS.LST\a"},
      {"no capture folder",
       {"tpk/lists/MSG_PRIV"},
       false,
       false,
       "  ListFile  = C:\\TPK\\CAPTURE\\MAIL.BBS\n"
       "    -> {c}/tpk/CAPTURE/MAIL.BBS (*** no such folder: "
       "{c}/tpk/CAPTURE/)\n"
       "    make that folder: until then the capture cannot be written and "
       "MAILCONV stops with \"*** Error reading C:\\TPK\\CAPTURE\\MAIL.BBS\"\n"
       "  ListDir   = C:\\TPK\\LISTS\\\n"
       "    -> {c}/tpk/lists/\n",
       2,
       "*** Error reading C:\\TPK\\CAPTURE\\MAIL.BBS\a"},
      {"no capture yet",
       {"tpk/lists/MSG_PRIV", "tpk/capture"},
       false,
       false,
       "  ListFile  = C:\\TPK\\CAPTURE\\MAIL.BBS\n"
       "    -> {c}/tpk/capture/MAIL.BBS (not there yet)\n"
       "    until the capture is written, MAILCONV stops with \"*** Error "
       "reading C:\\TPK\\CAPTURE\\MAIL.BBS\"\n"
       "  ListDir   = C:\\TPK\\LISTS\\\n"
       "    -> {c}/tpk/lists/\n",
       0,
       "*** Error reading C:\\TPK\\CAPTURE\\MAIL.BBS\a"},
      {"no MSG_PRIV folder yet",
       {"tpk/lists", "tpk/capture"},
       true,
       false,
       "  ListFile  = C:\\TPK\\CAPTURE\\MAIL.BBS\n"
       "    -> {c}/tpk/capture/MAIL.BBS\n"
       "  ListDir   = C:\\TPK\\LISTS\\\n"
       "    -> {c}/tpk/lists/\n"
       "    MSG_PRIV -> {c}/tpk/lists/MSG_PRIV/ (not there yet: MAILCONV "
       "makes it)\n",
       0,
       ""},
      {"MSG_PRIV a file",
       {"tpk/lists", "tpk/capture"},
       true,
       true,
       "  ListFile  = C:\\TPK\\CAPTURE\\MAIL.BBS\n"
       "    -> {c}/tpk/capture/MAIL.BBS\n"
       "  ListDir   = C:\\TPK\\LISTS\\\n"
       "    -> {c}/tpk/lists/\n"
       "    MSG_PRIV -> {c}/tpk/lists/msg_priv (*** not a folder)\n"
       "    MAILCONV stops at the first private message with \"*** Error "
       "writing C:\\TPK\\LISTS\\MSG_PRIV\\<number>\"\n",
       2,
       "*** Error writing C:\\TPK\\LISTS\\MSG_PRIV\\2\a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Station s;
    for (const std::string& d : c.dirs) s.MakeDir(d);
    if (c.capture) {
      testing_support::WriteFile(s.C("tpk/capture/MAIL.BBS"),
                                 Lines({kBulletin.Line(), kPrivate.Line()}));
    }
    // The file's name is in lower case while MAILCONV asks for MSG_PRIV, so the case also shows
    // that names on the drive are matched without regard to case.
    if (c.priv_file) testing_support::WriteFile(s.C("tpk/lists/msg_priv"), "");
    std::string settings = c.settings;
    // Replaces each {c} in turn; the case without a capture folder has three of them.
    for (size_t at; (at = settings.find("{c}")) != std::string::npos;) {
      settings.replace(at, 3, s.C());
    }
    // The view must come before the real run, since MAILCONV makes the MSG_PRIV folder and would
    // change what /M reports.
    Result view = s.Run("TPKDUMP", {"/M"});
    EXPECT_EQ(SettingsPart(view.out), "Settings of MAILCONV.CFG:\n" + settings);
    EXPECT_EQ(view.exit_code, c.exit_code) << view.out;

    Result real = s.Run("MAILCONV", {});
    if (c.mailconv_says.empty()) {
      EXPECT_EQ(real.exit_code, 0) << real.out;
      // In both cases that succeed the folder is there afterwards, whether it was made by the test
      // or by MAILCONV.
      EXPECT_TRUE(std::filesystem::is_directory(s.C("tpk/lists/MSG_PRIV")));
    } else {
      EXPECT_EQ(real.exit_code, 1) << real.out;
      EXPECT_NE(real.out.find(c.mailconv_says + "\n"), std::string::npos)
          << real.out;
    }
  }
}

// Without a directory argument TPKDUMP shows the current folder when it
// holds list files, otherwise the ListDir of MAILCONV's default settings
// (beside TPKDUMP) after one line that says so.
TEST(ViewerExplainTest, WithoutADirectoryShowsTheListDirOfTheSettings) {
  Station s;
  s.MakeDir("tpk/lists");
  s.MakeDir("tpk/capture");
  testing_support::WriteFile(s.C("tpk/capture/MAIL.BBS"),
                             Lines({kBulletin.Line(), kPrivate.Line()}));
  // A real run fills the list folder, so that there are lists for TPKDUMP to find through the
  // settings.
  ASSERT_EQ(s.Run("MAILCONV", {}).exit_code, 0);
  // Naming the directory gives the output to measure by; the runs without an argument below must
  // show the same text, with or without a line before it.
  const Result lists = s.Run("TPKDUMP", {s.C("tpk/lists")});
  ASSERT_EQ(lists.exit_code, 0) << lists.out;
  ASSERT_NE(lists.out.find("QQ0BBS.LST: 1 header\n"), std::string::npos)
      << lists.out;
  const std::string line = "showing ListDir C:\\TPK\\LISTS\\ of " +
                           (s.kit().dir() / "MAILCONV.CFG") + "\n";

  // From the kit's folder and from an empty one.
  testing_support::TempDir elsewhere;
  // Neither folder holds list files. The kit's has the settings in it and the other does not,
  // which shows that the settings are found beside the program and not in the current folder.
  for (const std::string& dir : {s.kit().dir().path(), elsewhere.path()}) {
    Result r = s.Run("TPKDUMP", {}, dir);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "No TPK list files in " + dir + "/: " + line + lists.out);
  }

  // A folder with list files is shown as it stands, with nothing before.
  Result here = s.Run("TPKDUMP", {}, s.C("tpk/lists"));
  EXPECT_EQ(here.exit_code, 0);
  // Equality with the plain listing rules out the extra line when the current folder has lists of
  // its own.
  EXPECT_EQ(here.out, lists.out);

  // A ListDir that is not there.
  std::filesystem::rename(s.C("tpk/lists"), s.C("tpk/old"));
  Result gone = s.Run("TPKDUMP", {}, elsewhere.path());
  EXPECT_EQ(gone.exit_code, 1);
  // The line about ListDir comes before the error, and the error names the DOS path from the
  // settings, not the host folder.
  EXPECT_EQ(gone.out,
            "No TPK list files in " + elsewhere.path() + "/: " + line +
                "*** Error: Directory not found (C:\\TPK\\LISTS\\).\n");

  // Settings that MAILCONV would refuse: its message and exit code 1.
  s.kit().Write("MAILCONV.CFG", "ListDir = \"LISTS\"\r\nColour = 3\r\n");
  Result refused = s.Run("TPKDUMP", {}, elsewhere.path());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "*** Error: Illegal keyword at line 2 in " +
                             (s.kit().dir() / "MAILCONV.CFG") + ": COLOUR\a\n");

  // No settings beside TPKDUMP: the empty current folder, as before.
  std::filesystem::remove(s.kit().dir() / "MAILCONV.CFG");
  Result alone = s.Run("TPKDUMP", {}, elsewhere.path());
  EXPECT_EQ(alone.exit_code, 2);
  EXPECT_EQ(alone.out, "TPK list files in " + elsewhere.path() +
                           "/\n\n*** No TPK list files in this directory.\n");
}

// Every word that is none of TPKDUMP's options is a name, an absolute path
// too; a name that reads as an option is written with /./ before it.
TEST(ViewerExplainTest, AbsolutePathsAreNamesWhereverANameIsTaken) {
  Station s;
  const Kit& kit = s.kit();
  kit.Write("mc.cfg",
            "BBSCall = \"QQ0BBS\"\r\nListFile = \"CAPTURE.BBS\"\r\n"
            "ListDir = \"LISTS\"\r\n");
  // The default file needs DefaultConfig = YES, while a file named with /C does not. Otherwise the
  // two are the same, so the cases with and without /C have to give the same totals. This replaces
  // the Station's settings for drive C:, and the lists are now in the kit's own LISTS.
  kit.Write("MAILCONV.CFG", "DefaultConfig = YES\r\n" + kit.Read("mc.cfg"));
  kit.dir().MakeDir("home");
  // An absolute path starts with a slash just as the options do, which is why it could be mistaken
  // for one.
  const std::string capture = kit.dir() / "home/cap.txt";
  testing_support::WriteFile(capture, Lines({kBulletin.Line()}));
  const std::string config = kit.dir() / "mc.cfg";
  // One bulletin, new in each case: dry runs file nothing, so all cases can share one kit without
  // a reset.
  const std::string totals =
      "Lines read: 1  New mails: 1  AutoFwd: 0  Excluded: 0  Private: 0\n";
  // The cases vary where the name stands, the case of the option, and whether the settings file is
  // named by a relative or an absolute path. The last one puts /. before the path, which leads to
  // the same file, and the output repeats the name as it was given.
  struct Case {
    std::vector<std::string> args;
    std::string starts;  // how the output starts
  } cases[] = {
      {{"/E", "/Cmc.cfg", capture}, "Dry run of " + capture + " into "},
      {{"/E", "/C" + config, capture}, "Dry run of " + capture + " into "},
      {{"/e", capture}, "Dry run of " + capture + " into "},
      {{capture, "/E"}, "Dry run of " + capture + " into "},
      {{"/F", capture}, "line\tnumber\toutcome\t"},
      {{"/E", "/." + capture}, "Dry run of /." + capture + " into "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Result r = s.Run("TPKDUMP", c.args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
    EXPECT_GE(r.out.size(), totals.size());
    // The table and the readable form end with the same totals line, so one comparison of the
    // output's end serves all cases.
    EXPECT_EQ(
        r.out.substr(r.out.size() - std::min(r.out.size(), totals.size())),
        totals);
  }
  // The settings file of /M, named either way.
  for (const std::string& name : {config, "/C" + config}) {
    Result r = s.Run("TPKDUMP", {"/M", name});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Settings of " + config +
                         ":\n  ListFile  = "
                         "CAPTURE.BBS\n"),
              std::string::npos)
        << r.out;
  }
}

// A text's words, one blank between them.
std::string Words(const std::string& text) {
  // The manual breaks long lines that TPKDUMP prints as one, so both texts are brought to single
  // blanks before they are compared.
  std::istringstream in(text);
  std::string out;
  for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}
// The block of lines that follows the paragraph holding intro in the
// manual's section on TPKDUMP.
std::string ManualBlockAfter(const std::string& intro) {
  const std::string manual = testing_support::ReadFile(
      std::string(EXAMPLES_DIR) + "/../doc/MAILCONV.DOC");
  // The section's heading is found first and the search for intro starts there, so the same words
  // earlier in the manual are not taken.
  size_t at = manual.find("14. Why a message landed where it did: TPKDUMP /E");
  EXPECT_NE(at, std::string::npos);
  at = manual.find(intro, at == std::string::npos ? 0 : at);
  EXPECT_NE(at, std::string::npos) << intro;
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded above and
  // an empty block returned.
  if (at == std::string::npos) return "";
  // The first blank line after intro ends its paragraph; adding 2 skips both line feeds, and the
  // block runs to the next blank line.
  at = manual.find("\n\n", at) + 2;
  return manual.substr(at, manual.find("\n\n", at) - at);
}

// The manual's examples of names and of /M, as TPKDUMP answers them (its
// /home/qq0st a folder here).
TEST(ViewerExplainTest, ManualExamplesOfNamesAndMissingFolders) {
  Station s;
  s.MakeDir("tpk/capture");
  s.kit().Write("mc.cfg", s.kit().Read("MAILCONV.CFG"));
  testing_support::WriteFile(s.C("tpk/capture/MAIL.BBS"),
                             Lines({kBulletin.Line()}));
  // The home folder of the manual's examples.
  const std::string home = s.kit().dir() / "home/qq0st";
  std::filesystem::create_directories(home);
  testing_support::WriteFile(home + "/cap.txt", Lines({kBulletin.Line()}));

  std::string command =
      ManualBlockAfter("name may be an absolute path, a relative one or a DOS");
  // "  TPKDUMP " is 10 characters long; once it is known to be there, substr(10) below leaves just
  // the arguments.
  ASSERT_EQ(command.rfind("  TPKDUMP ", 0), 0u) << command;
  std::vector<std::string> args;
  std::istringstream words(command.substr(10));
  for (std::string w; words >> w;) {
    // 11 is the length of /home/qq0st, so /home/qq0st/cap.txt becomes home followed by /cap.txt.
    // Other words go to the program as the manual has them.
    if (w.rfind("/home/qq0st", 0) == 0) w = home + w.substr(11);
    args.push_back(w);
  }
  // The dry run needs the list folder, while the /M example shows it missing. It is therefore made
  // here and removed again before the view.
  s.MakeDir("tpk/lists");
  Result dry = s.Run("TPKDUMP", args);
  EXPECT_EQ(dry.exit_code, 0) << dry.out;
  EXPECT_EQ(dry.out.rfind("Dry run of " + home + "/cap.txt into ", 0), 0u)
      << dry.out;
  std::filesystem::remove_all(s.C("tpk/lists"));

  std::string block = ManualBlockAfter("(each is one line on the screen):");
  for (size_t at;
       (at = block.find("/home/qq0st/dos/c")) != std::string::npos;) {
    // 17 is the length of /home/qq0st/dos/c, the manual's folder for drive C:; the Station's
    // folder takes its place.
    block.replace(at, 17, s.C());
  }
  Result view = s.Run("TPKDUMP", {"/M"});
  EXPECT_EQ(view.exit_code, 2);
  // The manual's block starts at ListDir, so the lines before it in the view are cut off.
  EXPECT_EQ(Words(view.out.substr(view.out.find("  ListDir "))), Words(block));
}

TEST(ViewerExplainTest, CommandLine) {
  // No MAILCONV.CFG is written, so the answers below also show that the command line is judged
  // before the settings are needed.
  Kit kit;
  Result two = kit.TpkDump({"/E", "a.bbs", "b.bbs"});
  EXPECT_EQ(two.exit_code, 1);
  EXPECT_EQ(two.out.rfind("*** Error: Only one capture file can be "
                          "explained.\n",
                          0),
            0u)
      << two.out;
  Result unknown = kit.TpkDump({"/E", "/Q"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.out.rfind("*** Error: Unknown option (/Q).\n", 0), 0u);
  // /? wins over /E and gives the same help as it does alone.
  Result help = kit.TpkDump({"/E", "/?"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out, kit.TpkDump({"/?"}).out);
  EXPECT_NE(help.out.find("Usage: TPKDUMP /E [/F] [/C<filename>] [<capture "
                          "file>]\n"),
            std::string::npos)
      << help.out;
}

}  // namespace
