// The manual's own examples, read from doc/MAILCONV.DOC and tried on the
// built MAILCONV: every pattern example of the section on patterns, in the
// lists that fetch and in the lists that exclude, and every message of
// the section on messages, each with the exit code the manual gives it;
// and the user service file of MCV_WATCH for a folder with blanks, written
// as the manual says and checked with the command it gives.
// Both directions count: an example or message in the manual that no case
// here covers fails, and so does a case the manual no longer holds. Also
// the example of the error output's line for a DOS path, and the section
// on what a listing must look like: its table of columns against the
// default list format, its notice, and its command that sets the counter
// back. The commands of the section on Windows are run under wine by
// tests/windows/manual_under_wine.sh (make test-windows); here each must
// be one that script knows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/converter_harness.h"
#include "tests/fault_support.h"
#include "tests/paced_run.h"
#include "tests/shell_support.h"

#ifndef MAILCONV_MANUAL
#error "MAILCONV_MANUAL must name doc/MAILCONV.DOC"
#endif
#ifndef MAILCONV_SERVICE_FILE
#error "MAILCONV_SERVICE_FILE must name examples/mcv_watch.service"
#endif
#ifndef MAILCONV_WINDOWS_MANUAL_SCRIPT
#error \
    "MAILCONV_WINDOWS_MANUAL_SCRIPT must name tests/windows/manual_under_wine.sh"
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
      {"*** Error: the journal ... is damaged (...); ...", 1,
       [](ProgramDir& d) {
         d.Write("MAILCONV.JNL", "no journal");
         return d.Run({});
       }},
      {"*** Error: ...; undoing the interrupted run of ... would lose it, ...",
       1,
       [](ProgramDir& d) {
         // A run killed once the stub of a private mail was there, then
         // the terminal program fetched the message into that stub (the
         // test build, for its kill point).
         std::filesystem::copy_file(
             MAILCONV_PACED_BINARY, d.program(),
             std::filesystem::copy_options::overwrite_existing);
         d.Write("CAP.TXT",
                 Lines({Msg{101, "P", 1873, "QQ0ME", "WW", "QQ1AB", "0103",
                            "hello"}
                            .Line()}));
         for (int n = 1; n < 400; ++n) {
           std::filesystem::remove_all(d / "LISTS");
           std::filesystem::remove(d / "MAILCONV.BIN");
           std::filesystem::remove(d / "MAILCONV.JNL");
           d.MakeDir("LISTS");
           d.SetVariables({"MAILCONV_TEST_KILL_AT=" + std::to_string(n)});
           const Result killed = d.Run({});
           d.SetVariables({});
           if (killed.exit_code == 0) break;  // through before the kill
           if (d.Exists("MAILCONV.JNL") && d.Exists("LISTS/MSG_PRIV/2")) {
             d.Write("LISTS/MSG_PRIV/2", "101\r\nHello\r\n");
             return d.Run({});
           }
         }
         return Result{};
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
      {"*** Notice: nothing filed: ...", 0,
       [](ProgramDir& d) {
         // The BBS's numbers went round: 101 and 102 after 999871.
         d.Write("LISTS/QQ0BBS.NUM", Counter(999871, 0, 0));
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
    // Standard output, or for the lines it only adds, standard error.
    EXPECT_TRUE(Shows(r.out + "\n" + r.err, c.message)) << r.out << r.err;
  }
}

// ---- The user service file

// The text with every `from` replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from,
                       const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Trimmed(const std::string& line) {
  size_t begin = line.find_first_not_of(' ');
  return begin == std::string::npos ? "" : line.substr(begin);
}

// The folder of the program in PATH, or "".
std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The service file as the manual says to write it for MCV_WATCH in a
// folder with a blank (~/dos/my c/tpk): the shipped file with its folder
// changed and its drive map switched on, and the same file with the
// manual's lines in place of its own; both pass the check the manual
// gives (systemd-analyze, which says nothing), and the file as it was
// written before (ExecStart without quotes) does not.
TEST(ManualExamplesTest, ServiceFileForAFolderWithBlanks) {
  const std::string analyze = FindInPath("systemd-analyze");
  if (analyze.empty()) {
    GTEST_SKIP() << "systemd-analyze is not installed (package systemd)";
  }
  const std::string section = Section("Running beside a DOS emulator");
  std::vector<std::string> verify;  // the manual's command, word by word
  for (const std::string& line : BlockAfter(section, "service for systemd:")) {
    if (Trimmed(line).rfind("systemd-analyze ", 0) != 0) continue;
    std::istringstream words(Trimmed(line));
    for (std::string w; words >> w;) verify.push_back(w);
  }
  ASSERT_EQ(verify.size(), 4u) << "no systemd-analyze command in the manual";
  std::vector<std::string> quoted;
  for (const std::string& line :
       BlockAfter(section, "double quotes as a whole, name and value")) {
    quoted.push_back(Trimmed(line));
  }
  ASSERT_EQ(quoted.size(), 3u);
  const std::string shipped = ReadFile(MAILCONV_SERVICE_FILE);
  for (const std::string& line : quoted) {
    EXPECT_NE(shipped.find("\n#   " + line + "\n"), std::string::npos)
        << "the service file's notes lack: " << line;
  }

  TempDir home;
  const std::string tpk = home.path() + "/dos/my c/tpk";
  std::filesystem::create_directories(tpk);
  std::filesystem::copy_file(MCV_WATCH_BINARY, tpk + "/MCV_WATCH");
  const std::string units = home.path() + "/.config/systemd/user";
  std::filesystem::create_directories(units);
  std::filesystem::create_directories(home.path() + "/run");
  std::vector<std::string> args = {
      "-i", "PATH=/usr/bin:/bin", "HOME=" + home.path(),
      "XDG_RUNTIME_DIR=" + home.path() + "/run", analyze};
  for (size_t i = 1; i < verify.size(); ++i) {
    args.push_back(verify[i].rfind("~/", 0) == 0
                       ? home.path() + verify[i].substr(1)
                       : verify[i]);
  }
  ASSERT_EQ(args.back(), units + "/mcv_watch.service");
  auto check = [&](const std::string& unit) {
    WriteFile(args.back(), unit);
    fault::RunOptions opts;
    opts.cwd = home.path();
    opts.host_program = true;
    return fault::RunProgram("/usr/bin/env", args, opts);
  };

  // The user's edit: the folder, and the drive map switched on.
  std::string edited = ReplaceAll(shipped, "%h/dos/c", "%h/dos/my c");
  edited = ReplaceAll(edited, "\n#Environment=\"MAILCONV_DRIVES",
                      "\nEnvironment=\"MAILCONV_DRIVES");
  ASSERT_NE(edited.find("\nExecStart=\"%h/dos/my c/tpk/MCV_WATCH\"\n"),
            std::string::npos);
  ASSERT_NE(edited.find("\nEnvironment=\"MAILCONV_DRIVES=C=%h/dos/my c\"\n"),
            std::string::npos);
  fault::RunResult r = check(edited);
  EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
  EXPECT_EQ(r.out + r.err, "") << fault::Describe(r);

  // The manual's lines in place of the file's own (commented or not).
  std::string from_manual;
  for (const std::string& line : SplitLines(shipped)) {
    bool replaced = false;
    for (const std::string& q : quoted) {
      const std::string key = q.substr(0, q.find('=') + 1);
      const std::string bare = line.rfind('#', 0) == 0 ? line.substr(1) : line;
      if (bare.rfind(key, 0) == 0) replaced = true;
    }
    if (!replaced) from_manual += line + "\n";
    if (line == "[Service]") {
      for (const std::string& q : quoted) from_manual += q + "\n";
    }
  }
  r = check(from_manual);
  EXPECT_EQ(r.exit_code, 0) << fault::Describe(r);
  EXPECT_EQ(r.out + r.err, "") << fault::Describe(r);

  // Without the quotes the command is cut at the blank, and the drive map
  // too: the check says so.
  std::string bare =
      ReplaceAll(edited, "ExecStart=\"%h/dos/my c/tpk/MCV_WATCH\"",
                 "ExecStart=%h/dos/my c/tpk/MCV_WATCH");
  r = check(bare);
  EXPECT_NE(r.exit_code, 0) << fault::Describe(r);
  EXPECT_NE((r.out + r.err).find("dos/my is not executable"), std::string::npos)
      << fault::Describe(r);
  bare = ReplaceAll(edited, "Environment=\"MAILCONV_DRIVES=C=%h/dos/my c\"",
                    "Environment=MAILCONV_DRIVES=C=%h/dos/my c");
  r = check(bare);
  EXPECT_NE((r.out + r.err).find("Invalid environment assignment"),
            std::string::npos)
      << fault::Describe(r);
}

// ---- DOS paths: the manual's examples, with the drive's folder of the
// examples (/home/qq0st/dos/c) made in the test's directory.

const char kDosConfig[] =
    "DefaultConfig = YES\r\n"
    "MyCall   = \"QQ0ME\"\r\n"
    "BBSCall  = \"QQ0BBS\"\r\n"
    "ListFile = \"C:\\TPK\\CAPTURE\\MAIL.BBS\"\r\n"
    "ListDir  = \"C:\\TPK\\LISTS\\\"\r\n";
const char kExampleDrive[] = "/home/qq0st/dos/c";

// A directory with MAILCONV, kDosConfig and the folder of drive C:
// holding tpk/ (in lower case, as made on this system); returns that
// folder, without a trailing "/".
std::string DosStation(ProgramDir& dir) {
  const std::string drive =
      std::filesystem::canonical(dir.path()).string() + "/c";
  dir.SetEnvironment({"MAILCONV_DRIVES=C=" + drive});
  dir.Write("MAILCONV.CFG", kDosConfig);
  dir.MakeDir("c/tpk/capture");
  return drive;
}

std::string WithDrive(std::string text, const std::string& drive) {
  for (size_t at; (at = text.find(kExampleDrive)) != std::string::npos;) {
    text.replace(at, std::string(kExampleDrive).size(), drive);
  }
  return text;
}

TEST(ManualExamplesTest, ErrorOutputNamesTheHostPathOfADosPath) {
  const std::vector<std::string> example = BlockAfter(
      Section("Messages and exit codes"), "map gave (section 13), for example");
  ASSERT_EQ(example.size(), 2u);
  ProgramDir dir;
  const std::string drive = DosStation(dir);  // no list folder yet
  dir.Write("c/tpk/capture/MAIL.BBS", Lines({m101.Line()}));
  Result r = dir.Run({"/S2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, example[0].substr(2) + "\a\n");
  EXPECT_EQ(r.err, WithDrive(example[1].substr(2), drive) + "\n");
}

TEST(ManualExamplesTest, WhatAListingMustLookLike) {
  const std::string section = Section("What a listing must look like");
  // The table of columns is the default ListFormat's, letter by letter.
  const std::vector<std::string> format =
      BlockAfter(Section("The list format"), "The default fits");
  ASSERT_EQ(format.size(), 1u);
  const std::string layout = format[0].substr(2);
  const std::regex row(" *([0-9]+)(?:-([0-9]+))? +([0-9]+) +([A-Z]+) +.*");
  int rows = 0;
  for (const std::string& line :
       BlockAfter(section, "columns  width  letter  what")) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, row)) << line;
    const size_t first = std::stoul(m[1]);
    const size_t last = m[2].matched ? std::stoul(m[2]) : first;
    const std::string letters = m[4];
    EXPECT_EQ(std::stoul(m[3]), last - first + 1) << line;
    std::string want;
    for (char letter : letters) {
      want += std::string((last - first + 1) / letters.size(), letter);
    }
    EXPECT_EQ(layout.substr(first - 1, last - first + 1), want) << line;
    EXPECT_TRUE(first == 1 || layout[first - 2] != letters[0]) << line;
    EXPECT_TRUE(last == layout.size() || layout[last] != letters.back())
        << line;
    ++rows;
  }
  EXPECT_EQ(rows, 8);

  // The notice, as the manual gives it, after the numbers went round.
  const std::vector<std::string> notice =
      BlockAfter(section, "error output (at quiet levels 0 and 1), in one");
  ASSERT_EQ(notice.size(), 1u);
  ProgramDir dir;
  DosStation(dir);
  dir.MakeDir("c/tpk/lists");
  const std::string num = dir / "c/tpk/lists/QQ0BBS.NUM";
  WriteFile(num, Counter(999871, 5, 7));
  const Msg m1{1, "B", 100, "ALL", "WW", "QQ1AB", "0104", "after the wrap"};
  const Msg m12{12, "B", 100, "ALL", "WW", "QQ1AB", "0104", "after the wrap"};
  dir.Write("c/tpk/capture/MAIL.BBS", Lines({"lr", m1.Line(), m12.Line()}));
  Result r = dir.Run({"/S1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, notice[0].substr(2) + "\n");
  EXPECT_EQ(ReadFile(num), Counter(999871, 5, 7));
  EXPECT_EQ(dir.Read("c/tpk/lists/QQ0BBS.LST"), "");

  // Setting the counter back by hand: LastNumber 0, the other values
  // kept; the capture of the new numbers is filed then.
  const std::vector<std::string> command =
      BlockAfter(section, "the other 8 as TPK left them:");
  ASSERT_EQ(command.size(), 1u);
  int status = 0;
  testing_support::RunShell(
      "cd " + testing_support::ShellQuote(dir / "c/tpk/lists") +
          " && env -i PATH=/usr/bin:/bin sh -c " +
          testing_support::ShellQuote(command[0].substr(2)) + " 2>/dev/null",
      &status);
  ASSERT_TRUE(testing_support::ShellSucceeded(status));
  EXPECT_EQ(ReadFile(num), Counter(0, 5, 7));
  r = dir.Run({"/S1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Read("c/tpk/lists/QQ0BBS.LST"), m1.Header() + m12.Header());
  EXPECT_EQ(ReadFile(num), Counter(12, 5, 7));
}

// Every command the section on Windows shows at its C:\TPK> prompt is one
// that the script run under wine tries, word for word (the script also
// fails for a command of the section it does not know).
TEST(ManualExamplesTest, WindowsCommandsAreTriedUnderWine) {
  const std::string section = Section("Running on Windows");
  const std::string script = ReadFile(MAILCONV_WINDOWS_MANUAL_SCRIPT);
  const std::string prompt = "\n  C:\\TPK>";
  int commands = 0;
  for (size_t at = section.find(prompt); at != std::string::npos;
       at = section.find(prompt, at + 1)) {
    const size_t start = at + prompt.size();
    const std::string command =
        section.substr(start, section.find('\n', start) - start);
    ++commands;
    EXPECT_NE(script.find("'" + command + "'"), std::string::npos)
        << "manual_under_wine.sh does not try: " << command;
  }
  EXPECT_GT(commands, 0) << "the section shows no command";
  EXPECT_NE(ReadFile(MAILCONV_MANUAL).find("\n 16. Running on Windows\n"),
            std::string::npos)
      << "the contents do not name the section";
}

}  // namespace
}  // namespace converter_test
