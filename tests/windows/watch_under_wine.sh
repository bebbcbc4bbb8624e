#!/bin/sh
# MCV_WATCH.exe under wine: a capture written by a Windows program that
# keeps it open a while is converted once, after the writer has closed it
# (not while it holds it open), with the lists byte for byte the Linux
# build's; the kit sits in a folder whose name has blanks, and the
# configuration file is named with a switch holding them, so the program's
# own path, MAILCONV's path and the switches must reach MAILCONV and the
# watch's copies whole.
#
#   watch_under_wine.sh <Linux build> <Windows build> <work folder>
#
# Skips (exit 77) when wine is missing.
set -eu
if [ $# -ne 3 ]; then
  echo "usage: $0 <Linux build> <Windows build> <work folder>" >&2
  exit 2
fi
linux=$1
windows=$2
work=$3
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
. "$(dirname "$0")/find_wine.sh"
for p in "$linux/converter/MAILCONV" "$windows/converter/MAILCONV.exe" \
         "$windows/watch/MCV_WATCH.exe" "$windows/tests/windows/hold_open.exe"; do
  if [ ! -f "$p" ]; then
    echo "missing program: $p" >&2
    exit 2
  fi
done
linux=$(cd "$linux" && pwd)
windows=$(cd "$windows" && pwd)
. "$(dirname "$0")/wine_prefix.sh"
unset MAILCONV_DRIVES MAILCONV_DOSBOX
winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# The Linux run of the example: the lists the watch's run must make.
rm -rf "$work/linux" && mkdir -p "$work/linux/LISTS"
cp "$examples/MAILCONV.CFG" "$examples/CAPTURE.BBS" \
  "$linux/converter/MAILCONV" "$work/linux/"
(cd "$work/linux" && ./MAILCONV </dev/null >mailconv.out 2>&1)

kit="$work/kit with blanks"
rm -rf "$kit" && mkdir -p "$kit/LISTS" "$kit/settings here"
cp "$windows/converter/MAILCONV.exe" "$windows/watch/MCV_WATCH.exe" "$kit/"
cp "$examples/MAILCONV.CFG" "$kit/settings here/"
config=$(winpath "$kit/settings here/MAILCONV.CFG")

failed=0
fail() {
  printf "FAIL: %s\n" "$*"
  failed=1
}
# Waits up to $2 seconds for the watch's output to hold $1.
wait_for() {
  n=0
  while ! grep -q -- "$1" "$kit/watch.out" 2>/dev/null; do
    n=$((n + 1))
    [ "$n" -gt $(($2 * 10)) ] && return 1
    sleep 0.1
  done
}

cd "$kit"
"$wine" ./MCV_WATCH.exe "/C$config" </dev/null >watch.out 2>&1 &
watch_pid=$!
if ! wait_for "^Watching CAPTURE.BBS" 60; then
  fail "the watch did not start"
  cat watch.out
else
  # Written in four parts in under a second, then held open 5 s more.
  start=$(date +%s)
  "$wine" "$windows/tests/windows/hold_open.exe" \
    "$(winpath "$examples/CAPTURE.BBS")" CAPTURE.BBS 5000 &
  writer_pid=$!
  sleep 4.5
  if [ -n "$(ls LISTS)" ]; then
    fail "the capture was converted while its writer still held it open"
  fi
  wait "$writer_pid" || fail "the writer failed"
  if ! wait_for "CAPTURE.BBS  exit 0  Lines read: 52" 30; then
    fail "the capture was not converted after its writer closed it"
  fi
  sleep 3
  runs=$(grep -c "  exit " watch.out || true)
  [ "$runs" -eq 1 ] || fail "$runs runs of MAILCONV, not 1"
fi
kill "$watch_pid" 2>/dev/null || true
wait "$watch_pid" 2>/dev/null || true
cd "$work"

if ! diff -r "$work/linux/LISTS" "$kit/LISTS" >/dev/null; then
  fail "the watch's run made other lists than the Linux run"
  diff -r "$work/linux/LISTS" "$kit/LISTS" | head -5
fi
# What the Windows programs print ends its lines with CR LF.
if ! grep -q "^Watching .*"$(printf '\r')"\$" "$kit/watch.out"; then
  fail "the watch's lines do not end with CR LF"
fi
if [ "$failed" -ne 0 ]; then
  echo "--- the watch printed:"
  cat "$kit/watch.out"
  exit 1
fi
echo "PASS: a capture written under the watch was converted once it was closed"
