#!/bin/sh
# The numbers of fatal I/O errors on Windows, under wine: as DOS gave them,
# 2 for a missing file, 3 for a missing folder on the way, 5 for a denied
# access, in the "Runtime error" line and as the exit code. Through the
# file layer's open (tests/windows/io_result_probe.cc) for each, and
# through MAILCONV.exe itself for a MSG_PRIV folder it cannot make. A UNC
# name of a share not reached is a missing path (3), and MAILCONV names
# the share as the folder missing.
#
#   io_results_under_wine.sh <Windows build> <work folder>
#
# Skips (exit 77) when wine is missing. The denied cases need a file the
# system refuses to change: chmod for a user, chattr +i for root (skipped,
# and said so, where neither works).
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 <Windows build> <work folder>" >&2
  exit 2
fi
windows=$(cd "$1" && pwd)
work=$2
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
. "$(dirname "$0")/find_wine.sh"
probe=$windows/tests/windows/io_result_probe.exe
for p in "$probe" "$windows/converter/MAILCONV.exe"; do
  if [ ! -f "$p" ]; then
    echo "missing program: $p" >&2
    exit 2
  fi
done
. "$(dirname "$0")/wine_prefix.sh"
unset MAILCONV_DRIVES MAILCONV_DOSBOX

failed=0
fail() {
  printf "FAIL: %s\n" "$*"
  failed=1
}
# Makes $1 refuse changes (1 when it cannot), and lets it go again.
refuse() {
  if [ "$(id -u)" -eq 0 ]; then
    chattr +i "$1" 2>/dev/null
  else
    chmod a-w "$1"
  fi
}
allow() {
  if [ "$(id -u)" -eq 0 ]; then
    chattr -i "$1" 2>/dev/null || true
  else
    chmod u+w "$1"
  fi
}

# $1 the case, $2 the expected number, then the command; its standard
# error must be one line "Runtime error <n>: ..." and its exit code n.
expect() {
  name=$1
  number=$2
  shift 2
  status=0
  "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -ne "$number" ]; then
    fail "$name: exit code $status, not $number"
    cat "$work/out" "$work/err"
  elif ! grep -q "^Runtime error $number: " "$work/err"; then
    fail "$name: no \"Runtime error $number\" line"
    cat "$work/err"
  fi
}

rm -rf "$work/files"
mkdir -p "$work/files"
cd "$work/files"
expect "a missing file" 2 "$wine" "$probe" r missing.dat
expect "a missing folder" 3 "$wine" "$probe" r 'no such folder\x.dat'
expect "a missing folder, / between" 3 "$wine" "$probe" w 'no such folder/x.dat'
# A UNC name whose server is not there: the share is the missing path.
expect "a share not reached" 3 "$wine" "$probe" r '\\NOSERVER\SHARE\x.dat'
: >kept.dat
if refuse kept.dat; then
  expect "a file that takes no change" 5 "$wine" "$probe" w kept.dat
  allow kept.dat
else
  echo "SKIP: a file that takes no change (no chattr +i here)"
fi

# MAILCONV: the lists made by a first run, then MSG_PRIV removed and the
# list folder taking no new entry.
rm -rf "$work/mailconv"
mkdir -p "$work/mailconv/LISTS"
cp "$examples/MAILCONV.CFG" "$examples/CAPTURE.BBS" \
  "$windows/converter/MAILCONV.exe" "$work/mailconv/"
cd "$work/mailconv"
if ! "$wine" ./MAILCONV.exe </dev/null >first.out 2>&1; then
  fail "the first run of MAILCONV.exe failed"
  cat first.out
fi
rm -rf LISTS/MSG_PRIV
if refuse LISTS; then
  expect "MSG_PRIV cannot be made" 5 "$wine" ./MAILCONV.exe
  allow LISTS
  if ! grep -q "^Runtime error 5: mkdir .*MSG_PRIV" "$work/err"; then
    fail "MSG_PRIV cannot be made: the line does not name MSG_PRIV"
    cat "$work/err"
  fi
  if grep -q '\*\*\* Error' "$work/out"; then
    fail "MSG_PRIV cannot be made: a message of MAILCONV's own"
  fi
else
  echo "SKIP: MSG_PRIV cannot be made (no chattr +i here)"
fi

# A UNC name of the settings reaches the system as it stands; what is
# missing is the share, the top folder of such a name.
status=0
"$wine" ./MAILCONV.exe '/L\\NOSERVER\SHARE\TPK\CAPTURE.BBS' </dev/null \
  >unc.out 2>unc.err || status=$?
if [ "$status" -ne 1 ] ||
   ! tr -d '\r' <unc.out |
     grep -qxF '*** Error reading \\NOSERVER\SHARE\TPK\CAPTURE.BBS'"$(printf '\a')" ||
   ! tr -d '\r' <unc.err | grep -qxF \
     '    looked for \\NOSERVER\SHARE\TPK\CAPTURE.BBS: no such folder \\NOSERVER\SHARE\'; then
  fail "a capture on a share not reached: exit code $status"
  cat unc.out unc.err
fi
cd "$work"

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "PASS: the fatal I/O errors show 2, 3 and 5 as DOS gave them"
