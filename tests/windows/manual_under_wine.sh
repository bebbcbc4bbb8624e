#!/bin/sh
# The manual's section "Running on Windows" tried on the Windows kit under
# wine: every command it shows at a C:\TPK> prompt is run in a C:\TPK of
# the wine prefix holding the kit, and checked for what the section says
# it does; a command the section shows that no case here knows fails, and
# so does a case whose command the section no longer shows. The DOSBox
# places it names are each given a configuration file with a mount line,
# which TPKDUMP /M must read.
#
#   manual_under_wine.sh <Windows kit folder> <work folder>
#
# Skips (exit 77) when wine is missing. Leaves no task and no file in the
# wine prefix behind.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 <Windows kit folder> <work folder>" >&2
  exit 2
fi
kit=$(cd "$1" && pwd)
work=$2
manual=$(cd "$(dirname "$0")/../../doc" && pwd)/MAILCONV.DOC
. "$(dirname "$0")/find_wine.sh"
for f in MAILCONV.exe TPKDUMP.exe MCV_WATCH.exe MCV_WATCH.CMD MCV_WATCH.XML; do
  if [ ! -f "$kit/$f" ]; then
    echo "missing in the kit: $f" >&2
    exit 2
  fi
done
. "$(dirname "$0")/wine_prefix.sh"
unset MAILCONV_DRIVES MAILCONV_DOSBOX
unixpath() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

failed=0
fail() {
  printf "FAIL: %s\n" "$*"
  failed=1
}

# The section, CR LF or not, and its commands.
tr -d '\r' <"$manual" |
  awk '/^16\. Running on Windows$/ { on = 1 } on' >"$work/section"
if [ ! -s "$work/section" ]; then
  echo "FAIL: no section \"Running on Windows\" in the manual"
  exit 1
fi
grep '^  C:\\TPK>' "$work/section" | sed 's/^  C:\\TPK>//' >"$work/commands"

tpk=$(unixpath 'C:\TPK')
tasks=$(unixpath 'C:\windows\system32\tasks')
local_app=$(unixpath "$("$wine" cmd /c echo %LOCALAPPDATA% | tr -d '\r')")
tasks_made=0
cleanup() {
  rm -rf "$tpk" "$(unixpath 'C:\DOSBOX')" "$local_app/DOSBox" \
    "$local_app/DOSBox-X"
  if [ "$tasks_made" -eq 1 ]; then
    "$wine" schtasks /Delete /TN MCV_WATCH /F >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT
if [ -e "$tpk" ] || [ -e "$local_app/DOSBox" ] || [ -e "$local_app/DOSBox-X" ]; then
  echo "FAIL: the wine prefix already holds C:\\TPK or a DOSBox folder" >&2
  trap - EXIT
  exit 1
fi
mkdir -p "$tpk"
cp "$kit"/* "$tpk/"

# Runs the lines given as a batch file in C:\TPK; its output in $work/out.
batch() {
  printf '%s\r\n' "@echo off" "$@" >"$tpk/TRY.CMD"
  status=0
  (cd "$tpk" && "$wine" cmd /c TRY.CMD </dev/null >"$work/out" 2>&1) ||
    status=$?
  rm -f "$tpk/TRY.CMD"
  tr -d '\r' <"$work/out" >"$work/out.txt"
}

known=""
have() {
  known="$known
$1"
  grep -qxF -- "$1" "$work/commands"
}

# The drive map set in the console and shown by TPKDUMP /M.
set_drives='set MAILCONV_DRIVES=C=C:\DOSBOX\C'
show_map='TPKDUMP /M'
if have "$set_drives" && have "$show_map"; then
  mkdir -p "$(unixpath 'C:\DOSBOX')/C"
  batch "$set_drives" "$show_map"
  if ! grep -qF '  C: C:\DOSBOX\C  (MAILCONV_DRIVES)' "$work/out.txt"; then
    fail "$set_drives, then $show_map: the map does not show C:"
    cat "$work/out.txt"
  fi
else
  fail "the section does not show \"$set_drives\" and \"$show_map\""
fi

# The DOSBox places: the list of the section is the one TPKDUMP looks at,
# and a file in each place is read.
batch "$show_map"
places=$(sed -n 's/^  DOSBox file: none found in //p' "$work/out.txt")
shown=$(sed -n 's/^  \(%LOCALAPPDATA%\\[^ ]*\.conf\) .*/\1/p' "$work/section" |
  sed "s|%LOCALAPPDATA%|$("$wine" cmd /c echo %LOCALAPPDATA% | tr -d '\r' |
    sed 's/[\\&|]/\\&/g')|" | tr '\n' ' ' | sed 's/ $//')
if [ -z "$places" ] || [ "$places" != "$shown" ]; then
  fail "the DOSBox places: TPKDUMP looks at \"$places\", the manual names \"$shown\""
fi
mkdir -p "$(unixpath 'C:\DOSBOX')/Q"
for place in 'DOSBox/dosbox-0.74-3.conf' 'DOSBox/dosbox-staging.conf' \
             'DOSBox-X/dosbox-x-2024.10.01.conf'; do
  rm -rf "$local_app/DOSBox" "$local_app/DOSBox-X"
  mkdir -p "$local_app/$(dirname "$place")"
  printf '[autoexec]\r\nmount q "C:\\DOSBOX\\Q"\r\n' >"$local_app/$place"
  batch "$show_map"
  if ! grep -qF '  Q: C:\DOSBOX\Q  (' "$work/out.txt"; then
    fail "a DOSBox file in $place is not read"
    cat "$work/out.txt"
  fi
done
rm -rf "$local_app/DOSBox" "$local_app/DOSBox-X"

# The watch started by its .cmd file: with no MAILCONV.CFG beside it, it
# ends at once with MAILCONV's own settings error, in C:\TPK and from any
# other folder alike.
watch='MCV_WATCH.CMD'
if have "$watch"; then
  for from in "$tpk" "$work"; do
    status=0
    (cd "$from" && "$wine" cmd /c 'C:\TPK\MCV_WATCH.CMD' </dev/null \
      >"$work/out" 2>&1) || status=$?
    if [ "$status" -ne 1 ] ||
       ! tr -d '\r' <"$work/out" | grep -q "Configurationfile not found"; then
      fail "$watch (started in $from): exit code $status"
      cat "$work/out"
    fi
  done
else
  fail "the section does not show \"$watch\""
fi

# The Task Scheduler's task: the kit's file is what the section says
# (UTF-16 with its byte order mark, CR LF, at logon C:\TPK\MCV_WATCH.CMD
# in C:\TPK), and schtasks takes it and takes the task away again. (What
# wine keeps of a task file is too little to look into: it drops the
# trigger and the command.)
xml=$tpk/MCV_WATCH.XML
if [ "$(head -c 2 "$xml" | od -An -tx1 | tr -d ' ')" != "fffe" ]; then
  fail "MCV_WATCH.XML does not start with the UTF-16 byte order mark"
fi
iconv -f UTF-16 -t UTF-8 "$xml" >"$work/task.xml" ||
  fail "MCV_WATCH.XML is not UTF-16"
if [ "$(grep -c "$(printf '\r')\$" "$work/task.xml")" -ne \
     "$(wc -l <"$work/task.xml")" ]; then
  fail "MCV_WATCH.XML has lines that do not end with CR LF"
fi
for want in '<LogonTrigger>' '<Command>C:\TPK\MCV_WATCH.CMD</Command>' \
            '<WorkingDirectory>C:\TPK</WorkingDirectory>'; do
  grep -qF -- "$want" "$work/task.xml" || fail "MCV_WATCH.XML lacks $want"
done
create='schtasks /Create /XML MCV_WATCH.XML /TN MCV_WATCH'
delete='schtasks /Delete /TN MCV_WATCH /F'
if have "$create" && have "$delete"; then
  if [ -e "$tasks/MCV_WATCH" ]; then
    fail "the wine prefix already has a task MCV_WATCH"
  else
    tasks_made=1
    batch "$create"
    if [ "$status" -ne 0 ] || [ ! -f "$tasks/MCV_WATCH" ]; then
      fail "$create: exit code $status, no task"
      cat "$work/out.txt"
    fi
    batch "$delete"
    if [ "$status" -ne 0 ] || [ -e "$tasks/MCV_WATCH" ]; then
      fail "$delete: exit code $status, the task is still there"
    fi
    tasks_made=0
  fi
else
  fail "the section does not show \"$create\" and \"$delete\""
fi

# Every command of the section is one of the cases above.
while IFS= read -r c; do
  if ! printf '%s\n' "$known" | grep -qxF -- "$c"; then
    fail "the section shows a command no case tries: $c"
  fi
done <"$work/commands"

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "PASS: the commands of \"Running on Windows\" do what the manual says"
