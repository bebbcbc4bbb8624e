// What the tests do their own way on each system, behind one set of calls
// (test_system_posix.cc, test_system_windows.cc, chosen by name as in
// platform/): the test's own environment, a fresh folder, and starting a
// program with its output caught in files.
#ifndef TESTS_TEST_SYSTEM_H_
#define TESTS_TEST_SYSTEM_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// The test process's own environment.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// Makes a new folder in base whose name begins with prefix; its path, or
// "" when none could be made.
std::string MakeUniqueDir(const std::string& base, const std::string& prefix);

// Lets go of the controlling terminal (a new session), where there is one:
// in a child of a death test, so that the code under test finds no
// console.
void LeaveTerminal();

// A program to start. argv[0] is the program's path.
struct ChildSpec {
  std::vector<std::string> argv;
  std::string cwd;               // "" for the test's own
  std::vector<std::string> env;  // "NAME=VALUE", exactly these
  std::string in_path;           // "" for the null device
  std::string out_path;          // "" for the null device
  std::string err_path;          // "" for the null device
  bool err_to_out = false;       // standard error into standard output's
  bool out_broken_pipe = false;  // standard output a pipe nobody reads
  int64_t file_size_limit = -1;  // no file larger than this (-1: none)
  bool new_session = true;       // no controlling terminal
};

// A started program. id is the process id.
struct Child {
  int64_t id = -1;
  intptr_t handle = 0;  // the system's handle to it, where it has one
};

// Starts it without waiting; id -1 when it could not be started.
Child StartChild(const ChildSpec& spec);

// Whether a child can be given a file size limit (setrlimit): not on
// Windows, where StartChild then starts nothing.
bool FileSizeLimits();

// What ended a child: its exit code, or 128 + the signal that killed it.
// Waits at most timeout seconds (forever when negative); on a timeout the
// child is killed and -1 returned.
int WaitChild(Child& child, double timeout = -1);

// True once the child has ended (its code is then in *code).
bool ChildEnded(Child& child, int* code);

// Ends the child at once, as a power cut or a kill by hand would: no
// clean-up of its own runs (SIGKILL, TerminateProcess).
void KillChild(Child& child);

// Asks the child to stop as Ctrl-C would where the system can send that
// to one process (SIGINT); false where it cannot.
bool InterruptChild(Child& child);

// The signal number a KillChild gives where signals end programs (SIGKILL);
// RunResult-style results report it for a killed child on every system.
inline constexpr int kKillSignal = 9;

// Whether a running program can be asked to stop by a signal (SIGTERM,
// SIGINT) from outside: not on Windows, where Ctrl-C reaches only the
// programs of a console.
bool StopSignals();
// Sends the process SIGTERM, or the signal given; false where
// StopSignals() is false.
bool SendStop(int64_t pid);
bool SendSignal(int64_t pid, int signal);

// Takes MAILCONV's run lock on the lock file at path as a run would, in
// a way the programs the test starts do not inherit; a handle for
// ReleaseLock, or -1 when it could not be taken.
intptr_t HoldLock(const std::string& path);
void ReleaseLock(intptr_t lock);

// The exit code a killed child gives (128 + SIGKILL on Linux, the code
// TerminateProcess is given on Windows).
int KilledExitCode();

// What a program printed, in the form the Linux programs print it: the
// Windows programs end their lines with CR LF (standard output is a text
// stream there), which becomes "\n".
std::string PrintedText(const std::string& printed);

// A path written with "/" in the system's own form: "\" on Windows.
std::string SystemPath(const std::string& path);

// text with every path below one of folders (as the test wrote them, such
// as a TempDir's) in the form the test writes it: where the system shows
// such a path in its own form ("C:\...\mailconv-test-x\LISTS\"), the
// folder as the test knows it and "/" after it. Unchanged on Linux.
std::string PathsAsWritten(const std::string& text,
                           const std::vector<std::string>& folders);

// Whether files keep the permission bits they are given (group and other
// bits too): not on Windows.
bool FileModesKept();

// How many times fewer messages the large runs of the tests file here: 1
// on Linux; 4 on Windows, whose tests run under wine, which reads through
// the whole folder for every new file name (a run filing 5,700 private
// messages into one folder takes 40 s there against 0.6 s on Linux, and
// over two minutes beside the other tests).
int LargeRunDivisor();

// Whether the tests can make FIFOs and symbolic links: not on Windows,
// which has no FIFOs and gives links only to users with the right to make
// them.
bool FifosAndLinks();
// Makes a FIFO (a named pipe in the file system) at path; false where
// FifosAndLinks() is false or it could not be made.
bool MakeFifo(const std::string& path);

// Whether a folder's permission bits bind the tests (not for root, and
// not on Windows, where they are no access rules).
bool PermissionsBind();

// Whether a fatal I/O error ends a program with the C library's error
// number (errno) as its exit code, as on Linux; on Windows the numbers
// follow DOS's I/O result numbers instead.
bool ErrnoExitCodes();

// Whether a death test's child is a fork that shares the test's state
// (its fixture, its folders): on Windows the child runs the test again
// from the start, in folders of its own.
bool DeathTestsShareState();

// The name the system gives a program file: "MAILCONV" on Linux,
// "MAILCONV.exe" on Windows.
std::string ProgramFileName(const std::string& name);

}  // namespace testing_support

#endif  // TESTS_TEST_SYSTEM_H_
