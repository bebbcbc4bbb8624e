#!/bin/sh
# The Windows programs on the bundled example, under wine, against the
# Linux programs: MAILCONV run twice (the second run recognises the same
# capture), then TPKDUMP on the lists; every file the runs leave in LISTS/
# must be byte for byte the Linux build's.
#
#   example_under_wine.sh <Linux build> <Windows build> <work folder>
#
# Skips (exit 77) when wine is missing. The wine prefix lives in the work
# folder's parent (made once, kept between runs) and a persistent wine
# server is started, so that each program starts in a fraction of a second.
set -eu
if [ $# -ne 3 ]; then
  echo "usage: $0 <Linux build> <Windows build> <work folder>" >&2
  exit 2
fi
linux=$1
windows=$2
work=$3
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
wine=$(command -v wine || command -v wine64 || true)
if [ -z "$wine" ]; then
  echo "SKIP: wine is not installed"
  exit 77
fi
for p in "$linux/converter/MAILCONV" "$linux/viewer/TPKDUMP" \
         "$windows/converter/MAILCONV.exe" "$windows/viewer/TPKDUMP.exe"; do
  if [ ! -x "$p" ] && [ ! -f "$p" ]; then
    echo "missing program: $p" >&2
    exit 2
  fi
done
mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX="${WINEPREFIX:-$work/../wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX" ]; then
  wineboot -i >/dev/null 2>&1 || true
fi
wineserver -p 2>/dev/null || true

# One run of the example in a fresh folder, the programs copied beside
# the example's files as in the kit (the capture state file, kept beside
# MAILCONV, starts fresh): $1 the folder, $2 the MAILCONV and $3 the
# TPKDUMP to copy, $4 how to start a program (empty for the Linux ones).
run_example() {
  dir=$1
  rm -rf "$dir"
  mkdir -p "$dir/LISTS"
  cp "$examples/MAILCONV.CFG" "$examples/CAPTURE.BBS" "$dir/"
  mailconv=$(basename "$2")
  tpkdump=$(basename "$3")
  cp "$2" "$3" "$dir/"
  (
    cd "$dir"
    for n in 1 2; do
      status=0
      $4 "./$mailconv" </dev/null >"mailconv$n.out" 2>"mailconv$n.err" ||
        status=$?
      echo "$status" >"mailconv$n.status"
    done
    status=0
    $4 "./$tpkdump" LISTS </dev/null >tpkdump.out 2>tpkdump.err || status=$?
    echo "$status" >tpkdump.status
  )
}

run_example "$work/linux" "$linux/converter/MAILCONV" \
  "$linux/viewer/TPKDUMP" ""
run_example "$work/windows" "$windows/converter/MAILCONV.exe" \
  "$windows/viewer/TPKDUMP.exe" "$wine"

failed=0
for f in mailconv1.status mailconv2.status tpkdump.status; do
  if ! cmp -s "$work/linux/$f" "$work/windows/$f"; then
    echo "FAIL: exit code of ${f%.status}: Linux $(cat "$work/linux/$f")," \
         "Windows $(cat "$work/windows/$f")"
    failed=1
  fi
done
# Every file of the lists, and no file more or less.
(cd "$work/linux/LISTS" && find . -type f | LC_ALL=C sort) >"$work/linux.files"
(cd "$work/windows/LISTS" && find . -type f | LC_ALL=C sort) \
  >"$work/windows.files"
if ! cmp -s "$work/linux.files" "$work/windows.files"; then
  echo "FAIL: the runs left different files:"
  diff "$work/linux.files" "$work/windows.files" || true
  failed=1
fi
count=0
while read -r f; do
  count=$((count + 1))
  if ! cmp "$work/linux/LISTS/$f" "$work/windows/LISTS/$f"; then
    failed=1
  fi
done <"$work/linux.files"
if [ "$count" -eq 0 ]; then
  echo "FAIL: the Linux run left no list file"
  failed=1
fi
# What the programs print: the same lines but for the line ends (CR LF on
# Windows) and the paths shown in Windows form.
for f in mailconv1.out mailconv2.out tpkdump.out; do
  tr -d '\r' <"$work/windows/$f" >"$work/windows/$f.lf"
  if ! cmp -s "$work/linux/$f" "$work/windows/$f.lf"; then
    echo "note: $f differs beyond the line ends:"
    diff "$work/linux/$f" "$work/windows/$f.lf" | head -20 || true
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "FAIL: the Windows programs' lists differ from the Linux programs'"
  exit 1
fi
echo "OK: $count list files byte-identical to the Linux build's"
