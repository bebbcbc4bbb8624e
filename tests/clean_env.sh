#!/bin/sh
# Runs a test script (or any command) in the fixed, minimal environment
# that tests/child_env.h gives the programs the C++ tests start, so that
# nothing of the developer's own environment (MAILCONV_* settings, a drive
# map, HOME with a DOSBox configuration in it, a locale) changes a run.
#
#   clean_env.sh <command> [<argument>...]
#
# Passed on are only the sanitizers' options, TZ (a test reads the clock
# as the program does) and MAILCONV_PACE (tests/paced_run.h); LANG is fixed
# to C.UTF-8, the locale the terminal tests draw their screens in.
set -u
if [ $# -eq 0 ]; then
  echo "usage: $0 <command> [<argument>...]" >&2
  exit 2
fi
# Put in front of the command last to first, so that they keep this order.
for name in MAILCONV_PACE TZ TSAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS \
    ASAN_OPTIONS; do
  if eval "[ -n \"\${$name+set}\" ]"; then
    eval "set -- \"$name=\${$name}\" \"\$@\""
  fi
done
exec env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/nonexistent LANG=C.UTF-8 \
  "$@"
