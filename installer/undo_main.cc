// MCV_UNDO: undoes the last change the installer made in the current
// directory. Takes no arguments; "/?" or "--help" show what it does,
// "--version" its version.
#include <string>
#include <vector>

#include "installer/undo.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::Exit(installer::UndoMain(args));
}
