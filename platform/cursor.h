// Cursor visibility on whichever console the program uses.
//
// The program's console (the line console of the converter, the full-screen
// console of the installer) installs its handler when it starts; until one
// is installed the controlling terminal's cursor is switched directly.
#ifndef PLATFORM_CURSOR_H_
#define PLATFORM_CURSOR_H_

namespace platform {

using CursorHandler = void (*)(bool visible);

void SetCursorVisible(bool visible);
// Installs handler; nullptr brings back the controlling-terminal default.
void SetCursorHandler(CursorHandler handler);

}  // namespace platform

#endif  // PLATFORM_CURSOR_H_
