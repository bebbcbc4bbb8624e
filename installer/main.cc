// MCV_INST: sets up the list converter MAILCONV and patches the terminal
// program's files, in the current directory. Its only arguments are /?,
// -h or --help (a short help) and --version, each alone; both are answered
// without a terminal. Any other command line is ignored.
#include <string>
#include <string_view>

#include "installer/driver.h"
#include "platform/process.h"
#include "platform/screen_terminal.h"

namespace {

constexpr std::string_view kHelp[] = {
    "",
    "Usage: MCV_INST",
    "",
    "Run it in the directory that holds TPK's CONFIG.TPK and TPK.DIR and the",
    "files MAILCONV.TPL, PREPROC.TPL, GETLIST.TPL and MCV_INST.DES. It edits",
    "the settings of MAILCONV on three forms (F10 saves, ESC goes on without",
    "saving), writes MAILCONV.CFG, PREPROC.CFG and GETLIST.PRE, and, when you",
    "agree, adds the lines MAILCONV needs to CONFIG.TPK and TPK.DIR. Every",
    "file it rewrites is kept as a .BAK backup; MCV_UNDO puts them back.",
    "It needs a terminal of at least 80 x 25 that can move its cursor.",
    "",
    "  MCV_INST /?, -h, --help   this help",
    "  MCV_INST --version        the program's name and version",
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    const std::string_view arg = argv[1];
    if (arg == "/?" || arg == "-h" || arg == "--help") {
      platform::OutLine(std::string(installer::kProgramVersion) +
                        " - MailConv installation program");
      for (std::string_view line : kHelp) platform::OutLine(line);
      platform::Exit(0);
    }
    if (arg == "--version") {
      platform::OutLine(installer::kProgramVersion);
      platform::Exit(0);
    }
  }
  platform::StartTerminalScreen();
  platform::Exit(installer::RunInstaller());
}
