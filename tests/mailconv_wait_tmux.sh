#!/bin/sh
# MAILCONV in a real terminal (tmux) while another run holds the run lock:
# it says that it waits, and ESC (in a second run Ctrl-C) ends the wait
# with exit code 0 and nothing written; once the lock is free a run goes
# through as usual.
#
#   mailconv_wait_tmux.sh <work dir> <MAILCONV>
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 <work dir> <MAILCONV>" >&2
  exit 2
fi
absolute() { case $1 in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
work=$(absolute "$1")
mailconv=$(absolute "$2")
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
command -v flock >/dev/null || { echo "flock is not installed"; exit 1; }

rm -rf "$work"
mkdir -p "$work/LISTS"
cp "$mailconv" "$work/MAILCONV"
printf 'DefaultConfig = YES\r\nMyCall = "QQ0ST"\r\nBBSCall = "QQ0BBS"\r\nListFile = "CAPTURE.TXT"\r\nListDir = "LISTS"\r\n' \
  > "$work/MAILCONV.CFG"
printf '[File captured: 22.12.2026]\r\n1      P     120 ALL    QQ0BBS QQ1AB  0426      Hello\r\n' \
  > "$work/CAPTURE.TXT"

socket="mcvwait-$$"
T() { tmux -L "$socket" "$@"; }
holder=""
cleanup() {
  T kill-server 2>/dev/null || true
  release
}
# Ends the other run: flock holds the lock itself (-o), so the lock goes
# with it; its sleep goes too.
release() {
  [ -n "$holder" ] || return 0
  pkill -P "$holder" 2>/dev/null || true
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  holder=""
}
trap cleanup EXIT INT TERM
fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  T capture-pane -p -t conv 2>/dev/null || true
  exit 1
}
wait_for() {
  i=0
  while ! T capture-pane -p -J -t conv | grep -qF -- "$1"; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "timed out waiting for: $1"
    sleep 0.1
  done
}

# Another run at work: the lock taken for as long as the test needs.
flock -o "$work/MAILCONV.LCK" sleep 600 >/dev/null 2>&1 &
holder=$!
i=0
while flock -n "$work/MAILCONV.LCK" true 2>/dev/null; do
  i=$((i + 1)); [ $i -le 100 ] || fail "the lock was not taken"; sleep 0.05
done

T new-session -d -s conv -x 80 -y 25 "sh"
for key in Escape C-c; do
  rm -f "$work/rc"
  T send-keys -t conv "cd '$work' && ./MAILCONV; echo rc=\$? > rc" Enter
  wait_for "Waiting for another MAILCONV run on $work/LISTS/..."
  T send-keys -t conv "$key"
  i=0
  while [ ! -s "$work/rc" ]; do
    i=$((i + 1)); [ $i -le 100 ] || fail "$key did not end the wait"; sleep 0.1
  done
  [ "$(cat "$work/rc")" = "rc=0" ] || fail "$key: $(cat "$work/rc")"
  [ ! -e "$work/MAILCONV.BIN" ] || fail "$key: MAILCONV.BIN was written"
  [ -z "$(ls "$work/LISTS")" ] || fail "$key: something was written to LISTS"
  T send-keys -t conv "clear" Enter
done

# The lock given up: the run goes through.
release
rm -f "$work/rc"
T send-keys -t conv "./MAILCONV; echo rc=\$? > rc" Enter
i=0
while [ ! -s "$work/rc" ]; do
  i=$((i + 1)); [ $i -le 100 ] || fail "the run did not end"; sleep 0.1
done
[ "$(cat "$work/rc")" = "rc=0" ] || fail "free lock: $(cat "$work/rc")"
[ "$(wc -c < "$work/LISTS/QQ0BBS.LST")" -eq 80 ] || fail "the message was not filed"
echo "PASS"
