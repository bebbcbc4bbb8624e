// MCV_INST: sets up the list converter MAILCONV and patches the terminal
// program's files, in the current directory. Takes no arguments.
#include "installer/driver.h"
#include "platform/process.h"
#include "platform/screen_terminal.h"

int main() {
  platform::StartTerminalScreen();
  platform::Exit(installer::RunInstaller());
}
