// The installer's console: every message the installer writes (banner,
// progress lines, warnings, errors, the closing text) goes through
// ConsoleWrite, which writes at the cursor of the full-screen console.
// Tests can watch the same text through a sink.
//
// Fail ends the installer with an exit code; tests may catch the end
// instead of letting the process go.
#ifndef INSTALLER_CONSOLE_H_
#define INSTALLER_CONSOLE_H_

#include <string_view>

namespace installer {

inline constexpr char kBell = 7;

// Writes text at the cursor of the whole screen (line ends as CR LF, 7 as
// the bell) through the writer bound at start-up; with none bound (tests of
// single steps) the text goes to standard output.
void ConsoleWrite(std::string_view text);
// text and a line end.
void ConsoleLine(std::string_view text = {});

// Binds the screen's write-at-cursor; nullptr unbinds it.
using ConsoleWriter = void (*)(std::string_view text);
void BindConsoleWriter(ConsoleWriter writer);

// A sink also receives everything ConsoleWrite writes; nullptr removes it.
using ConsoleSink = void (*)(std::string_view text);
void SetConsoleSinkForTesting(ConsoleSink sink);

// Ends the program with the exit code (platform::Exit).
[[noreturn]] void Fail(int code);
// A test handler is called in place of the exit; it must not return (it
// throws). nullptr brings back the real exit.
using FailHandler = void (*)(int code);
void SetFailHandlerForTesting(FailHandler handler);

}  // namespace installer

#endif  // INSTALLER_CONSOLE_H_
