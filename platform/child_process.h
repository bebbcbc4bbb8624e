// Running another program of the kit as a child and catching what it
// writes, for MCV_WATCH, which runs MAILCONV as a run by hand would be.
#ifndef PLATFORM_CHILD_PROCESS_H_
#define PLATFORM_CHILD_PROCESS_H_

#include <initializer_list>
#include <string>
#include <vector>

namespace platform {

struct ChildResult {
  bool started = false;  // false when the program could not be started
  int exit_code = -1;    // the exit code, or 128 + the signal that ended it
  std::string output;    // standard output and standard error, as written
  int error = 0;         // why it could not be started (errno)
};

// Called about every 100 ms while the child runs; returning true sends
// the child SIGTERM (once; on Windows Ctrl-Break, or where the child
// cannot be told so, the child is ended), so that a stop asked of the
// caller reaches the run in progress.
using ChildTick = bool (*)();

// Runs program with args (argv[0] is program) in a session of its own (no
// controlling terminal: its keyboard is the caller's; on Windows a process
// group of its own on the caller's console, each argument quoted by the
// rules of the system's command line), standard input from /dev/null
// (NUL), standard output and standard error caught (on Windows with "\n"
// line ends, as the C library's text mode reads them), and waits for it to
// end.
ChildResult RunChild(const std::string& program,
                     const std::vector<std::string>& args, ChildTick tick);

// What a call in a copy of this process gave back.
struct CopyResult {
  bool started = false;  // false when the copy could not be made
  int exit_code = -1;    // 0 when the call returned, else the code it ended
                         // the program with (128 + a signal that ended it)
  std::string output;    // its standard output and standard error
  std::string result;    // the text the call returned; empty unless exit
                         // code 0
  int error = 0;         // why the copy could not be made (errno)
};

// A call made in a copy of this process, given the program's arguments
// (without the program name).
using CopyCall = std::string (*)(const std::vector<std::string>& args);

// Calls call in a copy of this process, so that code which ends the
// program on an error (the converter reading its settings) can be asked
// again and again by a program that goes on. On Linux the copy is a fork
// of this process; where the system makes no such copies (Windows) it is
// this program started again with args, which makes the call instead of
// its own work (ServeCopyCalls), so call must be one of the calls handed
// to ServeCopyCalls and args the program's own. The copy's standard
// output and error are caught, its standard input is /dev/null (NUL), and
// it lets go of the terminal first (the terminal's mode stays as this
// process set it whatever the copy's clean-ups do). The caller's standard
// output is flushed before. Returns once the copy has ended.
CopyResult CallInCopy(CopyCall call, const std::vector<std::string>& args);

// The calls a copy may make, handed over early in the program, before it
// prints or changes anything, with the program's arguments: in a copy
// started by CallInCopy this makes the call asked for, hands its result
// back and ends the copy; otherwise (and always on Linux) it only notes
// the calls and returns.
void ServeCopyCalls(std::initializer_list<CopyCall> calls,
                    const std::vector<std::string>& args);

}  // namespace platform

#endif  // PLATFORM_CHILD_PROCESS_H_
