// The process: its own path, the clock, standard output, the exit.
#ifndef PLATFORM_PROCESS_H_
#define PLATFORM_PROCESS_H_

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The executable's resolved absolute path; empty if the system cannot tell.
std::string OwnPath();
// The file name of the kit's program name on this system ("MAILCONV", on
// Windows "MAILCONV.exe").
std::string ProgramFileName(std::string_view name);

struct Date {
  int year = 0;   // four digits
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};
// The processors this process may run on (its affinity, as taskset or a
// container's CPU set leaves it), at least 1.
unsigned UsableProcessors();

// Today's local date.
Date Today();
// Tests fix the date Today() gives; nullopt brings the clock back.
void SetTodayForTesting(std::optional<Date> date);

// What tells this boot of the machine from the one before (empty when
// the system does not say): a process killed in this boot has left all it
// wrote with the system, while after a reboot (power loss, a crash) what
// was not flushed may be gone. Tests may give another boot's.
std::string BootId();
void SetBootIdForTesting(std::optional<std::string> id);

// Standard output as a text stream ("\n" line ends). A failure to write or
// close it is fatal (FatalIoError). Before the line console or the screen
// writes, they flush it, so that lines interleave as they were written.
void Out(std::string_view text);
void OutLine(std::string_view text = {});
void OutFlush();
// Flushes and closes standard output; later output is dropped.
void OutClose();

// A line on standard error ("\n" added), written at once after standard
// output has been flushed, so that the two interleave on one screen as
// they were written. A failure to write it is ignored: the line explains
// another message and is no output of its own.
void ErrLine(std::string_view text);

// Runs the registered clean-ups (console restore) in reverse order of
// registration, flushes standard output and ends with the exit code.
[[noreturn]] void Exit(int code);
// A clean-up that Exit, a normal return from main, and the fatal error run.
void AtExit(void (*cleanup)());

// A platform operation failed in a way the program does not handle itself:
// one line on standard error naming the operation, the file and the error,
// then the exit code is the error number.
[[noreturn]] void FatalIoError(std::string_view operation,
                               std::string_view file, int error);

}  // namespace platform

#endif  // PLATFORM_PROCESS_H_
