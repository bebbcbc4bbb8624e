// The defaults of ThreadSanitizer in its build (MAILCONV_TSAN), linked into
// every program and test of that build: the tests start the programs with
// an environment of their own, in which TSAN_OPTIONS is not, so a report
// goes to a file of the process's own in the build's tsan-reports folder,
// which `make test-tsan` looks into after the tests, whatever the test
// made of the program's exit code and standard error.
extern "C" const char* __tsan_default_options() {
  return "log_path=" MAILCONV_TSAN_LOG " second_deadlock_stack=1";
}
