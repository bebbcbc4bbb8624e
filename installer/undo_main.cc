// MCV_UNDO: undoes what the installer rewrote in the current directory.
#include "installer/undo.h"
#include "platform/process.h"

int main() {
  platform::Exit(installer::RunUndo());
}
