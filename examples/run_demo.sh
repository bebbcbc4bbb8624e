#!/bin/sh
# The quick-start demo: TPKDUMP's dry run of the bundled example, MAILCONV
# on it, twice, in a fresh folder, then TPKDUMP on the list files it made,
# and last those lists explained by the rules that filed them.
#
#   run_demo.sh <MAILCONV> <TPKDUMP> <demo folder>
#
# The demo folder is made anew each time. It gets copies of MAILCONV and
# TPKDUMP side by side, as in the kit, so that the capture state file
# (MAILCONV.BIN, kept beside the program) starts fresh, with the example's
# MAILCONV.CFG (DefaultConfig = YES) and CAPTURE.BBS beside them and an
# empty target directory LISTS.
set -eu
if [ $# -ne 3 ]; then
  echo "usage: $0 <MAILCONV> <TPKDUMP> <demo folder>" >&2
  exit 1
fi
absolute() { case $1 in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
mailconv=$(absolute "$1")
tpkdump=$(absolute "$2")
demo=$(absolute "$3")
examples=$(cd "$(dirname "$0")" && pwd)

rm -rf "$demo"
mkdir -p "$demo/LISTS"
cp "$mailconv" "$demo/MAILCONV"
cp "$tpkdump" "$demo/TPKDUMP"
cp "$examples/MAILCONV.CFG" "$examples/CAPTURE.BBS" "$demo/"
cd "$demo"

echo "=== $demo"
echo "=== TPKDUMP /E CAPTURE.BBS: what MAILCONV would do (nothing is written)"
./TPKDUMP /E CAPTURE.BBS
echo
echo "=== MAILCONV: the example capture file into LISTS/"
./MAILCONV
echo
echo "=== MAILCONV again: the same capture file is recognised"
./MAILCONV
echo
echo "=== TPKDUMP LISTS: what was filed where"
status=0
./TPKDUMP LISTS || status=$?
if [ "$status" -ne 0 ]; then
  echo "=== TPKDUMP found problems (exit code $status)"
  exit "$status"
fi
echo
echo "=== TPKDUMP /E: why each header stands where it stands"
./TPKDUMP /E || status=$?
if [ "$status" -ne 0 ]; then
  echo "=== TPKDUMP /E flagged headers (exit code $status)"
  exit "$status"
fi
