#!/bin/sh
# The installation kit: cmake --install lays out the programs, the data
# files and the manual in one folder, ready to be copied into the terminal
# program's directory.
#
#   installer_kit_test.sh <cmake> <build dir> <kit folder> <with MAILCONV: 0|1>
set -eu
cmake=$1 build=$2 kit=$3 with_mailconv=$4
rm -rf "$kit"
"$cmake" --install "$build" --prefix "$kit" > /dev/null
expected="GETLIST.TPL MAILCONV.DOC MAILCONV.TPL MCV_INST MCV_INST.DES MCV_UNDO PREPROC.TPL"
[ "$with_mailconv" = 1 ] && expected="$expected MAILCONV MCV_WATCH"
for f in $expected; do
  [ -f "$kit/$f" ] || { echo "FAIL: $f missing from the kit"; ls "$kit"; exit 1; }
done
for f in MAILCONV MCV_WATCH MCV_INST MCV_UNDO; do
  if [ -f "$kit/$f" ] && [ ! -x "$kit/$f" ]; then
    echo "FAIL: $f is not executable"
    exit 1
  fi
done
# MCV_UNDO as delivered: --version and the help, and neither changes a
# file of the kit.
before=$(ls "$kit")
[ "$(cd "$kit" && ./MCV_UNDO --version)" = "MCV_UNDO V1.00" ] ||
  { echo "FAIL: MCV_UNDO --version"; exit 1; }
(cd "$kit" && ./MCV_UNDO /?) | grep -q "this help" ||
  { echo "FAIL: MCV_UNDO /? shows no help"; exit 1; }
[ "$(ls "$kit")" = "$before" ] || { echo "FAIL: MCV_UNDO changed the kit"; exit 1; }
# The templates keep their CR LF line ends: a comment in a template ends
# at its carriage return.
for f in MAILCONV.TPL PREPROC.TPL GETLIST.TPL MCV_INST.DES; do
  if tr -d '\r' < "$kit/$f" | cmp -s - "$kit/$f"; then
    echo "FAIL: $f has no CR LF line ends"
    exit 1
  fi
done
echo "PASS: the kit holds $(ls "$kit" | tr '\n' ' ')"
