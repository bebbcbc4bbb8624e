// Running the built MAILCONV in a fresh directory of its own, and building
// the bytes its files are expected to hold.
//
// Every run copies the program into the test's directory first, because
// the capture state file lives beside the program; the run has no
// controlling terminal (its console output is dropped), standard output
// and standard error are caught in files, and its environment is the
// fixed one of tests/child_env.h plus what the test sets. What it printed
// comes back in the Linux programs' form on every system (Result).
#ifndef TESTS_CONVERTER_HARNESS_H_
#define TESTS_CONVERTER_HARNESS_H_

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/child_env.h"
#include "tests/temp_dir.h"
#include "tests/test_system.h"

#ifndef MAILCONV_BINARY
#error "MAILCONV_BINARY must name the built program"
#endif

namespace converter_test {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// What a run printed is given in the Linux programs' form: "\n" line ends,
// and the test's own folders as the test wrote them ("/" after them)
// where the Windows programs show them in Windows form.
struct Result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A directory holding a copy of MAILCONV; runs happen with it as the
// current directory.
class ProgramDir {
 public:
  // program_name: where the copy goes, relative to the directory;
  // binary: the program copied (a test build of MAILCONV, say).
  explicit ProgramDir(std::string program_name = "MAILCONV",
                      const std::string& binary = MAILCONV_BINARY)
      : program_name_(testing_support::ProgramFileName(program_name)) {
    std::filesystem::create_directories(
        std::filesystem::path(program()).parent_path());
    std::filesystem::copy_file(
        binary, program(), std::filesystem::copy_options::overwrite_existing);
  }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  std::string program() const { return dir_ / program_name_; }

  void Write(const std::string& name, const std::string& bytes) const {
    WriteFile(dir_ / name, bytes);
  }
  std::string Read(const std::string& name) const {
    return ReadFile(dir_ / name);
  }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(dir_ / name);
  }
  void MakeDir(const std::string& name) const {
    std::filesystem::create_directories(dir_ / name);
  }

  // The next runs write standard output into a pipe nobody reads.
  void SetStdoutBrokenPipe(bool on) { stdout_broken_pipe_ = on; }
  // The next runs may make no file larger than bytes (RLIMIT_FSIZE; a
  // write past it fails as on a full disk); -1: no limit.
  void SetFileSizeLimit(int64_t bytes) { file_size_limit_ = bytes; }

  // The next runs start with exactly these environment variables
  // ("NAME=value"), nothing of the test's own environment.
  void SetEnvironment(std::vector<std::string> env) {
    env_ = std::move(env);
    env_set_ = true;
  }
  // The next runs start with the environment of tests/child_env.h and
  // these variables ("NAME=value"); that is also where runs start from
  // unless SetEnvironment was called.
  void SetVariables(std::vector<std::string> variables) {
    variables_ = std::move(variables);
    env_set_ = false;
  }

  // Starts the program; during_run (if given) runs in the test while the
  // program runs, with its process id.
  Result Run(const std::vector<std::string>& args,
             const std::function<void(pid_t)>& during_run = nullptr) const {
    testing_support::ChildSpec spec;
    // Through the emulator in a cross build (tests/child_env.h).
    spec.argv = testing_support::ProgramCommand(program(), args);
    spec.cwd = path();
    spec.env = env_set_ ? env_ : testing_support::ChildEnvironment(variables_);
    spec.out_path = io_ / "stdout";
    spec.err_path = io_ / "stderr";
    spec.out_broken_pipe = stdout_broken_pipe_;
    spec.file_size_limit = file_size_limit_;
    testing_support::Child child = testing_support::StartChild(spec);
    Result r;
    if (child.id < 0) return r;
    if (during_run) during_run(static_cast<pid_t>(child.id));
    r.exit_code = testing_support::WaitChild(child);
    r.out = Shown(ReadFile(spec.out_path));
    r.err = Shown(ReadFile(spec.err_path));
    return r;
  }

  // What a run printed in the Linux programs' form (see Result).
  std::string Shown(const std::string& printed) const {
    return testing_support::PathsAsWritten(
        testing_support::PrintedText(printed), {path(), io_.path()});
  }

 private:
  TempDir dir_;
  TempDir io_;
  std::string program_name_;
  bool stdout_broken_pipe_ = false;
  std::vector<std::string> env_;
  bool env_set_ = false;
  std::vector<std::string> variables_;
  int64_t file_size_limit_ = -1;
};

// Little-endian 32-bit values.
inline std::string Int32(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return s;
}

inline std::string Counter(int32_t a, int32_t b, int32_t c) {
  return Int32(a) + Int32(b) + Int32(c);
}

inline std::string Left(const std::string& text, size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

inline std::string Right(const std::string& text, size_t width) {
  if (text.size() >= width) return text.substr(0, width);
  return std::string(width - text.size(), ' ') + text;
}

inline std::string Mark(const std::string& bbs, const std::string& list,
                        int32_t number, int32_t record) {
  return std::string(1, '\0') + Left(bbs, 9) + Left(list, 9) + Int32(number) +
         Int32(record);
}

inline std::string State(int32_t last_filed, const std::string& marker) {
  std::string s = Int32(last_filed);
  s += static_cast<char>(marker.size());
  s += marker;
  s.resize(85, '\0');
  return s;
}

// Two digits of the year a message dated in month mm belongs to, read
// today: a later month than this one is last year's.
inline std::string YearOf(int mm) {
  std::time_t now = std::time(nullptr);
  const std::tm local = *std::localtime(&now);
  int year = local.tm_year + 1900;
  if (mm > local.tm_mon + 1) --year;
  int yy = year % 100;
  return std::string{static_cast<char>('0' + yy / 10),
                     static_cast<char>('0' + yy % 10)};
}

// A message of a list in the default layout: what the capture holds and
// the header the converter files for it.
struct Msg {
  int number;
  std::string type;
  int size;
  std::string to;
  std::string route;  // empty: no route
  std::string from;
  std::string mmdd;
  std::string subject;

  std::string Line() const {
    std::string line = Left(std::to_string(number), 6) + " " + Left(type, 1) +
                       "   " + Right(std::to_string(size), 5) + " " +
                       Left(to, 6) + (route.empty() ? " " : "@") +
                       Left(route, 6) + " " + Left(from, 6) + " " + mmdd +
                       "/1200 " + subject;
    return line;
  }
  // The header as filed: Status, then the 79 characters of the list line
  // the terminal program shows. number_text replaces the number (the
  // private list numbers its entries itself).
  std::string Header(uint8_t status = 0,
                     const std::string& number_text = "") const {
    std::string n =
        number_text.empty() ? Left(std::to_string(number), 6) : number_text;
    int mm = std::stoi(mmdd.substr(0, 2));
    return std::string(1, static_cast<char>(status)) + Left(n, 7) +
           Left(type, 1) + Right(std::to_string(size), 7) + " " + Left(to, 6) +
           (route.empty() ? " " : "@") + Left(route, 6) + " " + Left(from, 6) +
           " " + YearOf(mm) + mmdd + " " + Left(subject.substr(0, 31), 35);
  }
};

inline std::string Lines(const std::vector<std::string>& lines,
                         const std::string& end = "\r\n") {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

inline std::string Pad79(const std::string& text) {
  return Left(text, 79);
}

inline const char* const kHelp =
    "This program converts a listfile made with the command \"lr\"\n"
    "from a FBB-BBS to TPK 1.81/1.82 listformat. It updates\n"
    "the .LST, .NUM files and RXMSG.TPK.\n"
    "\n"
    "Usage: MAILCONV <options>\n"
    "\n"
    "/? or /H     - This helptext.\n"
    "/C<filename> - Configuration-filename (e.g /CMAILCONV.CFG).\n"
    "/L<filename> - List-filename (e.g. /LC:\\TPK\\CAPTURE\\MAIL.BBS).\n"
    "/T<path>     - Targetdirectory (e.g. /TC:\\TPK\\LISTS\\).\n"
    "/B<callsign> - BBS-callsign (e.g. /BQQ0ZZ).\n"
    "/D           - Disable diskfree-check.\n"
    "/R           - Rescan NEW messageheaders.\n"
    "/A           - Rescan ALL messageheaders.\n"
    "/N           - Don't do any list conversion.\n"
    "/V           - Verbose. Displays too much info... :)\n"
    "/S 0|1|2|3   - Talking/Talking less/Almost silent/Silent-operation\n";

inline const char* const kBanner =
    "FBB-List to TPK file-format converter V1.11\n\n";

}  // namespace converter_test

#endif  // TESTS_CONVERTER_HARNESS_H_
