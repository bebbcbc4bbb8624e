#!/bin/sh
# The shell-script tests start in the fixed environment of clean_env.sh:
# what the developer's shell has set (MAILCONV_* settings, a drive map, a
# DOSBox configuration, HOME, a locale) does not reach them, and every
# test that CTest starts through a shell goes through clean_env.sh.
#
#   script_env_test.sh <clean_env.sh> <ctest> <build dir>
set -u
if [ $# -ne 3 ]; then
  echo "usage: $0 <clean_env.sh> <ctest> <build dir>" >&2
  exit 2
fi
clean_env=$1 ctest=$2 build=$3
fail=0
check() { echo "FAIL: $*"; fail=1; }

# What a developer may have set: none of it is passed on, but for the
# sanitizers' options, TZ and MAILCONV_PACE, which keep their values as
# they are (blanks and quotes too). Only these are set (env -i), so that
# the options a sanitizer build's run of this test has do not count.
got=$(env -i PATH="$PATH" MAILCONV_THREADS=3 MAILCONV_DRIVES='C=/tmp/c' \
        MAILCONV_DOSBOX_CONF=/tmp/dosbox.conf MAILCONV_FAULT_SEED=7 \
        HOME=/root XDG_CONFIG_HOME=/tmp/xdg LC_ALL=de_DE.UTF-8 LANG=de_DE \
        TERM=xterm-256color DISPLAY=:0 MAKEFLAGS=-j9 \
        TZ='Europe/Berlin' ASAN_OPTIONS="detect_leaks=1 a='b'" \
        sh "$clean_env" env | LC_ALL=C sort)
expected=$(printf '%s\n' "ASAN_OPTIONS=detect_leaks=1 a='b'" \
             HOME=/nonexistent LANG=C.UTF-8 \
             PATH=/usr/local/bin:/usr/bin:/bin TZ=Europe/Berlin | LC_ALL=C sort)
[ "$got" = "$expected" ] ||
  check "the environment of a script test is
$got
instead of
$expected"

# Nothing set: only the fixed entries.
got=$(env -i PATH="$PATH" sh "$clean_env" env | LC_ALL=C sort)
expected=$(printf '%s\n' HOME=/nonexistent LANG=C.UTF-8 \
             PATH=/usr/local/bin:/usr/bin:/bin | LC_ALL=C sort)
[ "$got" = "$expected" ] || check "with nothing set the environment is: $got"

# The command's own arguments reach it unchanged.
got=$(sh "$clean_env" sh -c 'printf "<%s>" "$@"' x 'a b' "it's" '' '$HOME')
[ "$got" = "<a b><it's><><\$HOME>" ] || check "arguments came as $got"
# And its exit code comes back.
sh "$clean_env" sh -c 'exit 7'
[ $? -eq 7 ] || check "the exit code of the command is lost"

# Every test of the build that is a shell script starts through it.
list=$(cd "$build" && "$ctest" -N -V) || check "ctest -N -V failed"
scripts=$(printf '%s\n' "$list" | grep 'Test command: [^ ]*/sh ')
[ -n "$scripts" ] || check "no shell-script test found in $build"
unclean=$(printf '%s\n' "$scripts" | grep -v "Test command: [^ ]*/sh \"$clean_env\" ")
[ -z "$unclean" ] || check "shell-script tests not started clean:
$unclean"

[ $fail -eq 0 ] && echo "PASS: $(printf '%s\n' "$scripts" | wc -l) script tests start clean"
exit $fail
