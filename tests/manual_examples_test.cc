// The manual's own examples, read from doc/MAILCONV.DOC and tried on the
// built MAILCONV: every pattern example of the section on patterns, in the
// lists that fetch and in the lists that exclude, and every message of
// the section on messages, each with the exit code the manual gives it.
// Both directions count: an example or message in the manual that no case
// here covers fails, and so does a case the manual no longer holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/converter_harness.h"
#include "tests/paced_run.h"

#ifndef MAILCONV_MANUAL
#error "MAILCONV_MANUAL must name doc/MAILCONV.DOC"
#endif

namespace converter_test {
namespace {

// The text of the manual's section with this title (its heading is the
// section's number and the title; the section ends where two empty lines
// come before the next heading).
std::string Section(const std::string& title) {
  const std::string manual = ReadFile(MAILCONV_MANUAL);
  std::smatch m;
  const bool found = std::regex_search(
      manual, m, std::regex("\n *[0-9]+\\. " + title + "\n-+\n"));
  EXPECT_TRUE(found) << "no section \"" << title << "\"";
  if (!found) return "";
  size_t start = static_cast<size_t>(m.position(0));
  size_t end = manual.find("\n\n\n", start);
  return manual.substr(start, end == std::string::npos ? end : end - start);
}

// The lines of the block that follows the line `intro` in text, up to the
// next empty line (the empty line right after intro skipped).
std::vector<std::string> BlockAfter(const std::string& text,
                                    const std::string& intro) {
  std::vector<std::string> lines;
  size_t at = text.find(intro);
  EXPECT_NE(at, std::string::npos) << "no \"" << intro << "\"";
  if (at == std::string::npos) return lines;
  at = text.find('\n', at) + 1;
  if (text.compare(at, 1, "\n") == 0) ++at;
  while (at < text.size() && text[at] != '\n') {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

const char kConfig[] =
    "DefaultConfig = YES\r\n"
    "MyCall   = \"QQ0ME\"\r\n"
    "BBSCall  = \"QQ0BBS\"\r\n"
    "ListFile = \"CAP.TXT\"\r\n"
    "ListDir  = \"LISTS\"\r\n";

// The message numbers of a list file's headers, each with its Status.
std::map<int, int> Filed(const std::string& bytes) {
  std::map<int, int> filed;
  for (size_t i = 0; i + 80 <= bytes.size(); i += 80) {
    filed[std::stoi(bytes.substr(i + 1, 7))] =
        static_cast<unsigned char>(bytes[i]);
  }
  return filed;
}

// ---- Patterns

struct PatternExample {
  std::string pattern;
  std::string description;  // as the manual gives it
  bool subject;             // a subject pattern (else a call pattern)
  std::vector<Msg> hits;
  std::vector<Msg> misses;
};

Msg M(int number, const std::string& to, const std::string& route,
      const std::string& from, const std::string& subject) {
  return Msg{number, "B", 100, to, route, from, "0105", subject};
}

const std::vector<PatternExample>& PatternExamples() {
  static const std::vector<PatternExample> examples = {
      {">QQ0AB",
       "mail to QQ0AB",
       false,
       {M(101, "QQ0AB", "WW", "QQ1XY", "hello")},
       {M(102, "QQ0ABC", "WW", "QQ1XY", "hello"),
        M(103, "ALL", "WW", "QQ0AB", "from it")}},
      {"QQ0AB",
       "mail to QQ0AB, as >QQ0AB",
       false,
       {M(101, "QQ0AB", "WW", "QQ1XY", "hello")},
       {M(102, "QQ0ABC", "WW", "QQ1XY", "hello"),
        M(103, "ALL", "QQ0AB", "QQ0AB", "QQ0AB")}},
      {"<QQ0*",
       "mail from any call beginning with QQ0",
       false,
       {M(101, "ALL", "WW", "QQ0CD", "one"), M(102, "ALL", "WW", "QQ0", "two")},
       {M(103, "ALL", "WW", "QQ1AB", "three"),
        M(104, "QQ0AB", "WW", "QQ1AB", "four")}},
      {"@EU",
       "mail routed to EU",
       false,
       {M(101, "ALL", "EU", "QQ1AB", "one")},
       {M(102, "ALL", "EUR", "QQ1AB", "two"),
        M(103, "EU", "WW", "QQ1AB", "EU")}},
      {">QQ?AB",
       "QQ1AB, QQ2AB, ...",
       false,
       {M(101, "QQ1AB", "WW", "QQ5XY", "one"),
        M(102, "QQ2AB", "WW", "QQ5XY", "two")},
       {M(103, "QQ12AB", "WW", "QQ5XY", "three"),
        M(104, "QQ1AC", "WW", "QQ5XY", "four")}},
      {"*TPK*",
       "any subject holding TPK",
       true,
       {M(101, "ALL", "WW", "QQ1AB", "New TPK version"),
        M(102, "ALL", "WW", "QQ1AB", "tpk"),
        M(103, "ALL", "WW", "QQ1AB", "Help with TPK 1.82")},
       {M(104, "TPK", "WW", "QQ1AB", "T P K"),
        M(105, "ALL", "WW", "QQ1AB", "TP K")}},
      {"[AB]*",
       "any subject beginning with A or B",
       true,
       {M(101, "ALL", "WW", "QQ1AB", "Antenna"),
        M(102, "ALL", "WW", "QQ1AB", "beacon")},
       {M(103, "ALL", "WW", "QQ1AB", "Cable"),
        M(104, "ALL", "WW", "QQ1AB", " ")}},
  };
  return examples;
}

TEST(ManualExamplesTest, PatternsDoWhatTheManualSays) {
  std::set<std::pair<std::string, std::string>> in_manual;
  const std::regex row("  (\\S+) {2,}(\\S.*)");
  for (const std::string& line : BlockAfter(Section("Patterns"), "Examples:")) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, row)) << line;
    in_manual.insert({m[1], m[2]});
  }
  std::set<std::pair<std::string, std::string>> covered;
  for (const PatternExample& e : PatternExamples()) {
    covered.insert({e.pattern, e.description});
  }
  EXPECT_EQ(in_manual, covered)
      << "the manual's examples and the cases here differ";

  for (const PatternExample& e : PatternExamples()) {
    std::vector<std::string> lines;
    for (const Msg& m : e.hits) lines.push_back(m.Line());
    for (const Msg& m : e.misses) lines.push_back(m.Line());
    // Fetched: the hits are marked (Status 4), the misses not.
    {
      SCOPED_TRACE(e.pattern + " fetches " + e.description);
      ProgramDir dir;
      dir.MakeDir("LISTS");
      dir.Write("CAP.TXT", Lines(lines));
      dir.Write("MAILCONV.CFG", std::string(kConfig) +
                                    (e.subject ? "RXSubject" : "Receive") +
                                    " = (\"" + e.pattern + "\")\r\n");
      Result r = dir.Run({"/S2"});
      ASSERT_EQ(r.exit_code, 0) << r.out;
      std::map<int, int> filed = Filed(dir.Read("LISTS/QQ0BBS.LST"));
      for (const Msg& m : e.hits) EXPECT_EQ(filed[m.number], 4) << m.Line();
      for (const Msg& m : e.misses) EXPECT_EQ(filed[m.number], 0) << m.Line();
    }
    // Excluded: the hits go to EXCLUDE.LST, the misses to the BBS list.
    {
      SCOPED_TRACE(e.pattern + " excludes " + e.description);
      ProgramDir dir;
      dir.MakeDir("LISTS");
      dir.Write("CAP.TXT", Lines(lines));
      dir.Write("MAILCONV.CFG", std::string(kConfig) +
                                    (e.subject ? "ExclSubj" : "Exclude") +
                                    " = (\"" + e.pattern + "\")\r\n");
      Result r = dir.Run({"/S2"});
      ASSERT_EQ(r.exit_code, 0) << r.out;
      std::map<int, int> excluded = Filed(dir.Read("LISTS/EXCLUDE.LST"));
      std::map<int, int> listed = Filed(dir.Read("LISTS/QQ0BBS.LST"));
      EXPECT_EQ(excluded.size(), e.hits.size());
      EXPECT_EQ(listed.size(), e.misses.size());
      for (const Msg& m : e.hits) EXPECT_EQ(excluded.count(m.number), 1u);
      for (const Msg& m : e.misses) EXPECT_EQ(listed.count(m.number), 1u);
    }
  }
}

// ---- Messages

const Msg m101{101, "B", 1873, "ALL", "WW", "QQ1AB", "0103", "2m band plan"};
const Msg m102{102, "B", 500, "SAT", "WW", "QQ2CD", "0104", "Sat pass times"};
const char kMarker[] = "[File captured: 26-04-26 10:00:00]";

struct MessageCase {
  std::string message;  // as the manual gives it, "..." for a name
  int exit_code;
  // Brings the message about in a prepared directory (a configuration,
  // LISTS and a capture of two messages); returns the run that shows it.
  std::function<Result(ProgramDir&)> run;
};

Result RunWithConfig(ProgramDir& dir, const std::string& config) {
  dir.Write("MAILCONV.CFG", config);
  return dir.Run({});
}

const std::vector<MessageCase>& MessageCases() {
  static const std::vector<MessageCase> cases = {
      {"*** Error: Name of the capture-file ?", 1,
       [](ProgramDir& d) {
         return RunWithConfig(d,
                              "DefaultConfig = YES\r\nBBSCall = \"B\"\r\n"
                              "ListDir = \"LISTS\"\r\n");
       }},
      {"*** Error: Target directory ?", 1,
       [](ProgramDir& d) {
         return RunWithConfig(d,
                              "DefaultConfig = YES\r\nBBSCall = \"B\"\r\n"
                              "ListFile = \"CAP.TXT\"\r\n");
       }},
      {"*** Error: BBS-call ?", 1,
       [](ProgramDir& d) {
         return RunWithConfig(d,
                              "DefaultConfig = YES\r\nListDir = \"LISTS\""
                              "\r\nListFile = \"CAP.TXT\"\r\n");
       }},
      {"*** Error: Configurationfile not found (...).", 1,
       [](ProgramDir& d) {
         std::filesystem::remove(d / "MAILCONV.CFG");
         return d.Run({});
       }},
      {"*** Error: Read / write error", 1,
       [](ProgramDir& d) {
         std::filesystem::remove(d / "MAILCONV.CFG");
         ::mkfifo((d / "MAILCONV.CFG").c_str(), 0644);
         return d.Run({});
       }},
      {"*** Error reading ...", 1,
       [](ProgramDir& d) {
         std::filesystem::remove(d / "CAP.TXT");
         return d.Run({});
       }},
      {"*** Error: Bad listformat-string (...).", 1,
       [](ProgramDir& d) {
         return RunWithConfig(
             d, std::string(kConfig) + "ListFormat = \"NNNNNN  x\"\r\n");
       }},
      {"*** Error: Not enough diskspace (I think).", 1,
       [](ProgramDir& d) {
         // A sparse capture as large as the room left: nothing is
         // written into it, and the check stops the run before reading.
         std::filesystem::resize_file(
             d / "CAP.TXT", std::filesystem::space(d / "LISTS").available);
         return d.Run({});
       }},
      {"*** Error: Not enough diskspace for the rescan.", 1,
       [](ProgramDir& d) {
         // A sparse RXMSG.TPK larger than the whole file system: the
         // journal beside the program could never keep a copy of it.
         // (The limit keeps a journal that tried from filling the disk.)
         std::ofstream(d / "LISTS/RXMSG.TPK", std::ios::binary);
         std::filesystem::resize_file(
             d / "LISTS/RXMSG.TPK",
             std::filesystem::space(d.path()).capacity / 27 * 27 + 27);
         d.SetFileSizeLimit(1 << 20);
         return d.Run({"/R", "/N"});
       }},
      {"File has already been processed.", 0,
       [](ProgramDir& d) {
         d.Write("CAP.TXT", Lines({kMarker, m101.Line()}));
         d.Run({});
         return d.Run({});
       }},
      {"*** Conversion aborted.", 0,
       [](ProgramDir& d) {
         // A test build of the program, held before its second read of
         // the capture; Ctrl-C is SIGINT.
         std::filesystem::copy_file(
             MAILCONV_PACED_BINARY, d.program(),
             std::filesystem::copy_options::overwrite_existing);
         paced::Hold hold(d / "pace", "CAP.TXT", 2);
         return d.Run({}, [&](pid_t pid) {
           EXPECT_TRUE(hold.AwaitHeld());
           ::kill(pid, SIGINT);
           ::usleep(100000);
           std::ofstream(d / "CAP.TXT", std::ios::binary | std::ios::app)
               << Lines({"more", "lines"});
           hold.Release();
         });
       }},
  };
  return cases;
}

// A line of the manual as a pattern for a whole output line: "..." is any
// text; a bell and blanks at the end of the output line do not count.
bool Shows(const std::string& out, const std::string& message) {
  std::string pattern;
  for (size_t i = 0; i < message.size(); ++i) {
    if (message.compare(i, 3, "...") == 0) {
      pattern += ".*";
      i += 2;
    } else if (std::string("\\^$.|?*+()[]{}").find(message[i]) !=
               std::string::npos) {
      pattern += std::string("\\") + message[i];
    } else {
      pattern += message[i];
    }
  }
  const std::regex whole(pattern + "\a? *");
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (std::regex_match(out.substr(start, end - start), whole)) return true;
    start = end + 1;
  }
  return false;
}

TEST(ManualExamplesTest, MessagesAreThoseTheProgramGives) {
  std::set<std::string> in_manual;
  for (const std::string& line : BlockAfter(Section("Messages and exit codes"),
                                            "Some messages of MAILCONV")) {
    // A message starts in column 3; its meaning follows after two blanks
    // or on the lines below, further in.
    if (line.rfind("  ", 0) != 0 || line.size() < 3 || line[2] == ' ') continue;
    std::string message = line.substr(2);
    size_t gap = message.find("  ");
    if (gap != std::string::npos) message.resize(gap);
    in_manual.insert(message);
  }
  std::set<std::string> covered;
  for (const MessageCase& c : MessageCases()) covered.insert(c.message);
  EXPECT_EQ(in_manual, covered)
      << "the manual's messages and the cases here differ";

  for (const MessageCase& c : MessageCases()) {
    SCOPED_TRACE(c.message);
    ProgramDir dir;
    dir.Write("MAILCONV.CFG", kConfig);
    dir.MakeDir("LISTS");
    dir.Write("CAP.TXT", Lines({m101.Line(), m102.Line()}));
    Result r = c.run(dir);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    EXPECT_TRUE(Shows(r.out, c.message)) << r.out;
  }
}

}  // namespace
}  // namespace converter_test
