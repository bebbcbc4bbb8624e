#!/bin/sh
# MAILCONV.exe's line console in a real console (wine in tmux):
#  1. standard output redirected to a file, the progress line still shows
#     in the console, as the Linux MAILCONV's does on its terminal (the two
#     screens must be the same), and the file holds what the Linux run
#     prints (but for the CR LF line ends and the list folder's path);
#  2. while another run holds the run lock (taken here as wine takes a
#     LockFileEx lock of the Windows program, a POSIX lock of the same
#     byte), MAILCONV.exe says that it waits; ESC, and in a second run
#     Ctrl-C, end the wait with exit code 0 and nothing written. Under wine
#     in tmux a lone ESC arrives as character 0 with only its virtual key.
#
#   line_console_under_wine.sh <Linux build> <Windows build> <work folder>
#
# Skips (exit 77) when wine, tmux or python3 (the lock's holder) is
# missing.
set -eu
if [ $# -ne 3 ]; then
  echo "usage: $0 <Linux build> <Windows build> <work folder>" >&2
  exit 2
fi
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=$3
wine=$(command -v wine || command -v wine64 || true)
for tool in "$wine" tmux python3; do
  if [ -z "$tool" ] || ! command -v "$tool" >/dev/null; then
    echo "SKIP: wine, tmux and python3 are needed"
    exit 77
  fi
done
. "$(dirname "$0")/wine_prefix.sh"

socket="mcvline-wine-$$"
T() { tmux -L "$socket" "$@"; }
holder=""
release() {
  [ -n "$holder" ] || return 0
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  holder=""
}
cleanup() {
  T kill-server 2>/dev/null || true
  release
}
trap cleanup EXIT INT TERM
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# Screen text without the blank rows at its end.
screen_text() { T capture-pane -p -t "$1" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
wait_for() {
  i=0
  while ! T capture-pane -p -t "$1" | grep -qF -- "$2"; do
    i=$((i + 1))
    if [ $i -gt 300 ]; then
      fail "$1: timed out waiting for: $2"
      T capture-pane -p -t "$1"
      return 1
    fi
    sleep 0.1
  done
}
wait_status() {
  i=0
  while [ ! -s "$1" ]; do
    i=$((i + 1))
    [ $i -le 300 ] || return 1
    sleep 0.1
  done
}

# A folder with a set-up, a one-message capture and the program.
setup() {
  rm -rf "$1"
  mkdir -p "$1/LISTS"
  printf 'DefaultConfig = YES\r\nMyCall = "QQ0ST"\r\nBBSCall = "QQ0BBS"\r\nListFile = "CAPTURE.TXT"\r\nListDir = "LISTS"\r\n' \
    >"$1/MAILCONV.CFG"
  printf '[File captured: 22.12.2026]\r\n1      P     120 ALL    QQ0BBS QQ1AB  0426      Hello\r\n' \
    >"$1/CAPTURE.TXT"
  cp "$2" "$1/"
}
wine_env="env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all"

# ---- 1. The progress line with standard output redirected.
setup "$work/linux" "$linux/converter/MAILCONV"
setup "$work/windows" "$windows/converter/MAILCONV.exe"
T new-session -d -s linux -x 80 -y 25 -c "$work/linux" \
  "./MAILCONV > out.txt; echo \$? > status; sleep 600"
T new-session -d -s windows -x 80 -y 25 -c "$work/windows" \
  "$wine_env '$wine' ./MAILCONV.exe > out.txt; echo \$? > status; sleep 600"
for s in linux windows; do
  wait_status "$work/$s/status" || fail "$s: the run did not end"
  [ "$(cat "$work/$s/status" 2>/dev/null)" = 0 ] ||
    fail "$s: exit code $(cat "$work/$s/status" 2>/dev/null)"
  screen_text "$s" >"$work/$s/screen"
done
grep -q "Lines read: " "$work/windows/screen" ||
  fail "no progress line in the console"
if ! cmp -s "$work/linux/screen" "$work/windows/screen"; then
  fail "the console shows other than the Linux MAILCONV's terminal:"
  diff "$work/linux/screen" "$work/windows/screen" || true
fi
tr -d '\r' <"$work/windows/out.txt" |
  sed 's|^Destinationfile  : .*|Destinationfile  : LISTS|' >"$work/windows/out.lf"
sed 's|^Destinationfile  : .*|Destinationfile  : LISTS|' "$work/linux/out.txt" \
  >"$work/linux/out.lf"
if ! cmp -s "$work/linux/out.lf" "$work/windows/out.lf"; then
  fail "standard output differs from the Linux run's:"
  diff "$work/linux/out.lf" "$work/windows/out.lf" || true
fi
cmp -s "$work/linux/LISTS/QQ0BBS.LST" "$work/windows/LISTS/QQ0BBS.LST" ||
  fail "the list differs from the Linux run's"

# ---- 2. ESC and Ctrl-C while another run holds the lock.
lockdir=$work/locked
setup "$lockdir" "$windows/converter/MAILCONV.exe"
: >"$lockdir/MAILCONV.LCK"
rm -f "$work/held"
python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0x7fffffff00000000)
open(sys.argv[2], "w").close()
time.sleep(600)
' "$lockdir/MAILCONV.LCK" "$work/held" &
holder=$!
i=0
while [ ! -e "$work/held" ]; do
  i=$((i + 1))
  [ $i -le 100 ] || { fail "the lock was not taken"; break; }
  sleep 0.05
done
for key in Escape C-c; do
  rm -f "$lockdir/status"
  T new-session -d -s "wait-$key" -x 80 -y 25 -c "$lockdir" \
    "$wine_env '$wine' ./MAILCONV.exe; echo \$? > status; sleep 600"
  wait_for "wait-$key" "Waiting for another MAILCONV run on " || continue
  T send-keys -t "wait-$key" "$key"
  if ! wait_status "$lockdir/status"; then
    fail "$key did not end the wait"
    continue
  fi
  [ "$(cat "$lockdir/status")" = 0 ] ||
    fail "$key: exit code $(cat "$lockdir/status")"
  [ ! -e "$lockdir/MAILCONV.BIN" ] || fail "$key: MAILCONV.BIN was written"
  [ -z "$(ls "$lockdir/LISTS")" ] || fail "$key: something was written to LISTS"
done
release

if [ "$failed" -ne 0 ]; then
  echo "FAIL: the line console of MAILCONV.exe"
  exit 1
fi
echo "OK: the line console of MAILCONV.exe as the Linux MAILCONV's"
