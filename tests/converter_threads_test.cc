// MAILCONV end to end with one worker thread and with several: generated
// captures of every kind of line, line end and length, spanning many reads
// of the capture, must give the same output and the same files byte for
// byte, also where warnings interleave with the filing, where the run stops
// at the marker of an earlier capture or on a signal, and where a write
// fails in the middle of the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/converter_harness.h"
#include "tests/paced_run.h"

namespace converter_test {
namespace {

constexpr size_t kReadBuffer = 32767;

const char kConfig[] =
    "DefaultConfig = YES\r\n"
    "MyCall   = \"qq0me\"\r\n"
    "BBSCall  = \"qq0bbs\"\r\n"
    "ListFile = \"CAP.TXT\"\r\n"
    "ListDir  = \"LISTS\"\r\n"
    "Receive = (\">sat\", \"<QQ5*\", \"@QQW?ST\")\r\n"
    "RXSubject = (\"*APRS*\", \"DX-NEWS*\", \"[KL]EPS*\")\r\n"
    "Exclude = (\">SWAP\", \"<QQ9ZZ\", \"WP\")\r\n"
    "ExclSubj = (\"*FOR SALE*\")\r\n";

// A generated capture and how many lines the converter must count in it
// (the Ctrl-Z ends the text).
struct Capture {
  std::string bytes;
  int lines = 0;
};

class Generator {
 public:
  explicit Generator(unsigned seed, bool with_markers = true)
      : rng_(seed), with_markers_(with_markers) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  template <class T>
  const T& Of(const std::vector<T>& v) {
    return v[static_cast<size_t>(Pick(static_cast<int>(v.size())))];
  }

  std::string MessageLine() {
    // Mostly ascending numbers; some fall back (the number rule skips them).
    number_ += Pick(10) == 0 ? -Pick(30) : 1 + Pick(3);
    if (number_ < 1) number_ = 1;
    Msg m{
        number_,
        Of<std::string>({"B", "P", "PN", "BF", "T"}),
        Pick(20) == 0 ? 123456 : Pick(9000),
        Of<std::string>({"ALL", "SAT", "QQ0ME", "SWAP", "WP", "KEPS", "qq0me"}),
        Of<std::string>({"", "WW", "EU", "QQWEST", "QQ0BBS"}),
        Of<std::string>({"QQ1AB", "QQ5KEP", "QQ9ZZ", "QQ0ME", "QQ2CD"}),
        Of<std::string>({"1203", "0104", "0230", "1231", "0615"}),
        Of<std::string>({"2m band plan", "aprs digi down", "DX-NEWS 12",
                         "Rig for sale", "KEPS 2027", "Re: sked", "",
                         std::string(60, 'L')})};
    std::string line = m.Line();
    switch (Pick(12)) {
      case 0:  // a bad number
        line.replace(0, 6, Of<std::string>({"12a4  ", "      ", "-5    "}));
        break;
      case 1:  // a bad size
        line.replace(11, 5, "  1x3");
        break;
      case 2:  // a bad date
        line.replace(41, 4, "1a03");
        break;
      case 3:  // cut short
        line.resize(static_cast<size_t>(Pick(static_cast<int>(line.size()))));
        break;
      default:
        break;
    }
    return line;
  }

  std::string AnyLine() {
    switch (Pick(20)) {
      case 0:
        return "QQ0BBS> lr";
      case 1:
        return "Msg#  TSLD  Size To     @ BBS   From   Date/Time Subject";
      case 2:
        return "";
      case 3:
        if (!with_markers_) return "QQ0BBS>";
        // Each one new: a marker seen before would end the run.
        return "[File captured: " + std::to_string(++markers_) + "]";
      case 4:
        return std::string(200 + Pick(200), 'x');
      case 5:
        return MessageLine() + std::string(250, 's');
      default:
        return MessageLine();
    }
  }

  std::string LineEnd() {
    return Of<std::string>({"\r\n", "\r\n", "\n", "\r"});
  }

  // About `bytes` bytes of lines. At some read-buffer boundaries a line is
  // made to end with a CR as the buffer's last byte (its LF, if any, in the
  // next read).
  Capture Make(size_t bytes, const std::string& first_line) {
    Capture c;
    std::string last_end;
    auto add = [&](const std::string& line, std::string end) {
      // An empty line's LF right after a lone CR would be read as the
      // CR's own LF.
      if (line.empty() && last_end == "\r" && end == "\n") end = "\r";
      c.bytes += line + end;
      last_end = end;
      ++c.lines;
    };
    add(first_line, "\r\n");
    size_t boundary = kReadBuffer;
    while (c.bytes.size() < bytes) {
      std::string line = AnyLine();
      if (c.bytes.size() + line.size() + 2 > boundary) {
        if (Pick(2) == 0 && c.bytes.size() < boundary - 1) {
          // A filler line whose CR is the buffer's last byte.
          line = std::string(boundary - 1 - c.bytes.size(), 'f');
          add(line, Pick(2) ? "\r\n" : "\r");
          boundary += kReadBuffer;
          continue;
        }
        boundary += kReadBuffer;
      }
      add(line, LineEnd());
    }
    if (Pick(2) == 0) {
      c.bytes +=
          "\x1a"
          "after the end\r\n";
    } else if (Pick(2) == 0) {
      c.bytes += MessageLine();  // a last line with no line end
      ++c.lines;
    }
    return c;
  }

 private:
  std::mt19937 rng_;
  int number_ = 1;
  bool with_markers_;
  int markers_ = 0;
};

// The output or a file with the run's own directory named the same in
// every run (the journal names the files it guards).
std::string Normalized(std::string text, const ProgramDir& dir) {
  for (const std::string& path :
       {std::filesystem::canonical(dir.path()).string(), dir.path()}) {
    for (size_t at; (at = text.find(path)) != std::string::npos;) {
      text.replace(at, path.size(), "<DIR>");
    }
  }
  return text;
}

// Every file under the run's directory (the program's copy aside), by its
// name relative to the directory.
std::map<std::string, std::string> Files(const ProgramDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e :
       std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!e.is_regular_file()) continue;
    const std::string rel =
        std::filesystem::relative(e.path(), dir.path()).string();
    if (rel == "MAILCONV") continue;
    // A journal left by a failed run holds a hash over the paths it names:
    // only whether it is there is compared.
    const std::string bytes = ReadFile(e.path().string());
    if (rel == "MAILCONV.JNL") {
      files[rel] = "journal";
    } else if (rel == "MAILCONV.CAP") {
      files[rel] = testing_support::ResumeFileAlike(bytes);
    } else {
      files[rel] = Normalized(bytes, dir);
    }
  }
  return files;
}

struct Outcome {
  Result result;
  std::map<std::string, std::string> files;
};

// One directory prepared by `setup`, run once per capture in `captures`
// with the given number of workers.
Outcome RunWith(
    const std::string& threads, const std::string& config,
    const std::vector<std::string>& captures,
    const std::string& binary = MAILCONV_BINARY,
    const std::function<void(const ProgramDir&, pid_t)>& during = nullptr,
    int hold_before_read = 0) {
  ProgramDir dir("MAILCONV", binary);
  dir.SetVariables({"MAILCONV_THREADS=" + threads});
  dir.Write("MAILCONV.CFG", config);
  dir.MakeDir("LISTS");
  Outcome o;
  for (size_t i = 0; i < captures.size(); ++i) {
    dir.Write("CAP.TXT", captures[i]);
    const bool last = i + 1 == captures.size();
    if (last && during) {
      paced::Hold hold(dir / "pace", "CAP.TXT", hold_before_read);
      o.result = dir.Run({}, [&](pid_t pid) {
        EXPECT_TRUE(hold.AwaitHeld());
        during(dir, pid);
        hold.Release();
      });
    } else {
      o.result = dir.Run({});
    }
    o.result.out = Normalized(o.result.out, dir);
    o.result.err = Normalized(o.result.err, dir);
  }
  o.files = Files(dir);
  return o;
}

void ExpectSame(const Outcome& one, const Outcome& many,
                const std::string& what) {
  EXPECT_EQ(one.result.exit_code, many.result.exit_code) << what;
  EXPECT_EQ(one.result.out, many.result.out) << what;
  EXPECT_EQ(one.result.err, many.result.err) << what;
  ASSERT_EQ(one.files.size(), many.files.size()) << what;
  for (const auto& [name, bytes] : one.files) {
    auto it = many.files.find(name);
    ASSERT_NE(it, many.files.end()) << what << ": " << name;
    if (it->second == bytes) continue;
    size_t at = 0;
    while (at < bytes.size() && at < it->second.size() &&
           bytes[at] == it->second[at]) {
      ++at;
    }
    ADD_FAILURE() << what << ": " << name << " differs from byte " << at
                  << " (sizes " << bytes.size() << ", " << it->second.size()
                  << ")";
  }
}

std::string LinesRead(int n) {
  return "Lines read: " + std::to_string(n) + " ";
}

TEST(ConverterThreadsTest,
     GeneratedCapturesGiveTheSameBytesWithAnyNumberOfWorkers) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    Generator g(seed);
    const std::string config =
        std::string(kConfig) + (seed % 2 ? "Verbose = YES\r\n" : "") +
        (seed % 3 ? "SaveExcludes = YES\r\n" : "") +
        (seed % 4 == 0 ? "AutoFwdExcludes = YES\r\nExcludeOwn = YES\r\n" : "");
    const Capture first =
        g.Make(5000 + 40000 * (seed % 3), "[File captured: A]");
    const Capture second = g.Make(150000, "[File captured: B]");
    const std::string what = "seed " + std::to_string(seed);
    const Outcome one = RunWith("1", config, {first.bytes, second.bytes});
    const Outcome many = RunWith("4", config, {first.bytes, second.bytes});
    ExpectSame(one, many, what);
    // Every line counted, none twice: the reads were split as they come.
    EXPECT_EQ(one.result.exit_code, 0) << what << one.result.out;
    EXPECT_NE(many.result.out.find(LinesRead(second.lines)), std::string::npos)
        << what << " " << second.lines << "\n"
        << many.result.out;
    if (seed % 2) {
      EXPECT_NE(many.result.out.find("*** Warning: Illegal"), std::string::npos)
          << what;
    }
  }
}

TEST(ConverterThreadsTest, StopAtTheMarkerOfTheLastCaptureInTheMiddle) {
  // The marker a run stores is the last one it met; a later capture that
  // meets it again before any other one stops there.
  Generator g(42, /*with_markers=*/false);
  const Capture first = g.Make(3000, "[File captured: old]");
  const Capture fresh = g.Make(100000, "QQ0BBS> lr");
  const Capture tail = g.Make(50000, "after");
  const std::string second = fresh.bytes.substr(0, fresh.bytes.find('\x1a')) +
                             "\r\n" + first.bytes + tail.bytes;
  const Outcome one = RunWith("1", kConfig, {first.bytes, second});
  const Outcome many = RunWith("3", kConfig, {first.bytes, second});
  ExpectSame(one, many, "marker");
  EXPECT_NE(many.result.out.find("File has already been processed."),
            std::string::npos)
      << many.result.out;
}

// Held before a read in the middle of the capture, the run is sent a
// signal, or loses the folder of the private mail's stubs so that the next
// private mail cannot be filed: both end at the same line whatever the
// number of workers.
TEST(ConverterThreadsTest, SignalOrFailedWriteWhileHeldBeforeARead) {
  struct Case {
    const char* name;
    int read;
    std::function<void(const ProgramDir&, pid_t)> during;
    int exit_code;
    const char* says;
  } cases[] = {
      {"signal", 3,
       [](const ProgramDir&, pid_t pid) { testing_support::SendStop(pid); }, 0,
       "*** Conversion aborted."},
      {"stubs gone", 4,
       [](const ProgramDir& dir, pid_t) {
         std::filesystem::remove_all(dir / "LISTS/MSG_PRIV");
       },
       1, "*** Error writing"},
  };
  for (const Case& c : cases) {
    if (c.exit_code == 0 && !testing_support::StopSignals()) {
      continue;  // no stop signal to one program on this system
    }
    Generator g(7);
    const Capture capture = g.Make(200000, "[File captured: S]");
    ASSERT_EQ(capture.bytes.find("[File captured: S]", 1), std::string::npos);
    const Outcome one = RunWith("1", kConfig, {capture.bytes},
                                MAILCONV_PACED_BINARY, c.during, c.read);
    const Outcome many = RunWith("4", kConfig, {capture.bytes},
                                 MAILCONV_PACED_BINARY, c.during, c.read);
    ExpectSame(one, many, c.name);
    EXPECT_EQ(many.result.exit_code, c.exit_code) << c.name;
    EXPECT_NE((many.result.out + many.result.err).find(c.says),
              std::string::npos)
        << c.name << "\n"
        << many.result.out;
  }
}

}  // namespace
}  // namespace converter_test
