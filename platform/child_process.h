// Running another program of the kit as a child and catching what it
// writes, for MCV_WATCH, which runs MAILCONV as a run by hand would be.
#ifndef PLATFORM_CHILD_PROCESS_H_
#define PLATFORM_CHILD_PROCESS_H_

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
// the child SIGTERM (once), so that a stop asked of the caller reaches the
// run in progress.
using ChildTick = bool (*)();

// Runs program with args (argv[0] is program) in a session of its own (no
// controlling terminal: its keyboard is the caller's), standard input
// from /dev/null, standard output and standard error caught, and waits
// for it to end.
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

// Calls call in a copy of this process (no program is started), so that
// code which ends the program on an error (the converter reading its
// settings) can be asked again and again by a program that goes on. The
// copy's standard output and error are caught, its standard input is
// /dev/null, and it lets go of the terminal first (the terminal's mode
// stays as this process set it whatever the copy's clean-ups do). The
// caller's standard output is flushed before. Returns once the copy has
// ended.
CopyResult CallInCopy(std::string (*call)(const void* data), const void* data);

}  // namespace platform

#endif  // PLATFORM_CHILD_PROCESS_H_
