// SCREEN_DEMO: a small full-screen program on the screen toolkit, for the
// terminal tests and for a person trying the toolkit in a terminal.
//
// It fills the screen with a pattern, opens a window with a title, lets
// the user edit one text field (Enter, ESC or F10 leave it; other ending
// keys edit on, as the installer's forms do), asks a yes/no question and
// ends with the window still open, so that the last screen left in the
// terminal shows it. Then it prints the result on standard output:
//   text: <the edited text, UTF-8>
//   key: <the ending code of the field>
//   answer: yes|no
//
// Usage: SCREEN_DEMO [initial text]
//        SCREEN_DEMO --keys
// With --keys it shows every key as the program reads it (a character
// code, or 0 and the scan code) until ESC, then prints them:
//   keys: 97 0,59 13 ... 27
#include <string>

#include "common/helpers.h"
#include "common/short_string.h"
#include "platform/cp437.h"
#include "platform/process.h"
#include "platform/screen_console.h"
#include "platform/screen_terminal.h"
#include "screen/field_editor.h"
#include "screen/win.h"

namespace {

void FillBackground() {
  for (int row = 2; row <= platform::kScreenRows; ++row) {
    for (int col = 1; col <= platform::kScreenColumns; ++col) {
      platform::WriteCell(col, row, {176, 0x17});  // ░, light grey on blue
    }
  }
}

int ShowKeys() {
  platform::StartTerminalScreen();
  platform::ConWriteLine("Press keys; ESC ends.");
  std::string keys;
  for (;;) {
    uint8_t c = platform::ReadKey();
    std::string key = std::to_string(c);
    if (c == 0) key += "," + std::to_string(platform::ReadKey());
    keys += (keys.empty() ? "" : " ") + key;
    platform::ConWriteLine("[" + key + "]");
    if (c == platform::kKeyEsc) break;
  }
  platform::StopScreen();
  platform::OutLine("keys: " + keys);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string initial = argc > 1 ? argv[1] : "World";
  if (initial == "--keys") return ShowKeys();

  platform::StartTerminalScreen();
  screen::InitFieldEditor();
  screen::StartWindowModule();
  screen::SetWindowColors(15, 7, 15, 7);

  platform::ConWrite("Screen toolkit test program");
  FillBackground();

  uint8_t form = screen::OpenWindow("Demo: ESC=Abort  F10=Save", 3, 3, 75, 8);
  screen::SelectWindow(form);
  platform::ConWriteLine();
  platform::ConWrite(" Text : ");

  common::ShortString text(255, initial);
  uint8_t column = 1;
  uint8_t code = 0;
  for (;;) {
    screen::SelectWindow(form);
    platform::GotoXY(9, 2);
    code = 255;
    screen::EditField(text, column, code);
    if (code == screen::kEndEnter || code == screen::kEndEsc ||
        code == platform::kScanF10) {
      break;
    }
  }
  // The field editor leaves the cursor hidden; the question is asked so.
  bool yes = screen::AskQuestion("Keep the text? [Y/N]", "YN");

  platform::StopScreen();
  platform::OutLine("text: " + platform::Cp437ToUtf8(text.str()));
  platform::OutLine("key: " + std::to_string(code));
  platform::OutLine(std::string("answer: ") + (yes ? "yes" : "no"));
  platform::Exit(0);
}
