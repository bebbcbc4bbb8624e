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
. "$(dirname "$0")/find_wine.sh"
for p in "$linux/converter/MAILCONV" "$linux/viewer/TPKDUMP" \
         "$windows/converter/MAILCONV.exe" "$windows/viewer/TPKDUMP.exe"; do
  if [ ! -x "$p" ] && [ ! -f "$p" ]; then
    echo "missing program: $p" >&2
    exit 2
  fi
done
. "$(dirname "$0")/wine_prefix.sh"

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

# Drive letters on Windows: the list folder given as a path of the Windows
# drive itself (no drive map names its letter), and then as a DOS drive
# the drive map names (MAILCONV_DRIVES). Each run must file what the
# first one did.
winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
drive_case() {
  name=$1
  list_dir=$2
  dir=$work/$name
  rm -rf "$dir"
  mkdir -p "$dir/LISTS"
  escaped=$(printf '%s' "$list_dir" | sed 's/[\\&|]/\\&/g')
  sed "s|^ListDir *=.*|ListDir  = \"$escaped\"|" "$examples/MAILCONV.CFG" \
    >"$dir/MAILCONV.CFG"
  cp "$examples/CAPTURE.BBS" "$windows/converter/MAILCONV.exe" "$dir/"
  status=0
  (cd "$dir" && "$wine" ./MAILCONV.exe </dev/null >mailconv.out \
    2>mailconv.err) || status=$?
  if [ "$status" -ne "$(cat "$work/linux/mailconv1.status")" ]; then
    echo "FAIL: $name: exit code $status"
    cat "$dir/mailconv.out" "$dir/mailconv.err"
    failed=1
  elif ! diff -r "$work/linux/LISTS" "$dir/LISTS" >/dev/null; then
    echo "FAIL: $name: the lists differ from the Linux run's"
    diff -r "$work/linux/LISTS" "$dir/LISTS" | head -5
    failed=1
  fi
}
unset MAILCONV_DRIVES
drive_case windows-drive "$(winpath "$work/windows-drive/LISTS")\\"
MAILCONV_DRIVES="Q=$(winpath "$work/dos-drive")" drive_case dos-drive 'Q:\LISTS\'
# The same Windows path, its letter now mapped to another folder, is a DOS
# path of that folder (which has no such list folder): the run must not
# file in the Windows folder, and must still find MAILCONV.CFG beside the
# program (a path the system gave, never a DOS path).
mkdir -p "$work/elsewhere"
letter=$(winpath "$work" | cut -c1)
rm -rf "$work/windows-drive/LISTS" && mkdir "$work/windows-drive/LISTS"
status=0
(cd "$work/windows-drive" &&
  MAILCONV_DRIVES="$letter=$(winpath "$work/elsewhere")" "$wine" \
    ./MAILCONV.exe </dev/null >mapped.out 2>mapped.err) || status=$?
if [ "$status" -eq 0 ] || [ -n "$(ls "$work/windows-drive/LISTS")" ]; then
  echo "FAIL: with $letter: in the drive map the Windows path was still used"
  failed=1
elif grep -q "Configurationfile not found" "$work/windows-drive/mapped.out"; then
  echo "FAIL: with $letter: in the drive map MAILCONV.CFG beside the program" \
       "was looked for on the DOS drive"
  failed=1
fi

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
