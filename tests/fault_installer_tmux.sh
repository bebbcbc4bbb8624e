#!/bin/sh
# The built MCV_INST, in a real terminal (tmux), killed at a write: a
# file-size limit (prlimit) with SIGXFSZ left to end the process, so that
# it dies at the first write beyond the limit, part-way through whichever
# file it was writing. The installation is a complete one over an existing
# setup (F10 on every form, Y and Y). After each crash every file holds its
# whole previous content or its whole new one (never a part) and every
# backup the whole previous file or nothing; a second installation over
# what the crash left ends with 0 and keeps each file's state after the
# crash as its backup; and the built MCV_UNDO puts every file back byte for
# byte.
#
#   fault_installer_tmux.sh <work dir> <MCV_INST> <MCV_UNDO> <data dir>
#
# Exit code 77 (skipped) without tmux or prlimit.
set -eu
[ $# -eq 4 ] || { echo "usage: $0 <work dir> <MCV_INST> <MCV_UNDO> <data dir>" >&2; exit 2; }
absolute() { case $1 in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
work=$(absolute "$1")
inst=$(absolute "$2")
undo=$(absolute "$3")
data=$(absolute "$4")
command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit 77; }
command -v prlimit >/dev/null || { echo "skipped: prlimit is not installed"; exit 77; }

socket="mcvinst-fault-$$"
T() { tmux -L "$socket" "$@"; }
cleanup() { T kill-server 2>/dev/null || true; }
trap cleanup EXIT INT TERM
fail() {
  echo "FAIL (limit $limit): $*"
  echo "--- screen:"
  T capture-pane -p -t inst 2>/dev/null || true
  exit 1
}
screen_text() { T capture-pane -p -t inst 2>/dev/null || true; }
# Waits until the screen shows the text or the installer has ended.
wait_for() {
  i=0
  while ! screen_text | grep -qF -- "$1" && [ ! -s "$work/exit_code" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "timed out waiting for: $1"
    sleep 0.1
  done
}
step() {
  [ -s "$work/exit_code" ] && return 0
  T send-keys -t inst "$1"
  wait_for "$2"
}

rm -rf "$work"
mkdir -p "$work/old"
# The setup before the installation: the terminal's files made large, so
# that the limits below reach each of them in turn.
printf 'DefaultConfig = Yes\r\nMyCall = "QQ0ST"\r\nBBSCall = "QQ0BBS"\r\nListDir = "LISTS"\r\n' >"$work/old/MAILCONV.CFG"
printf 'BBSCall = "QQ0BBS"\r\nListDir = "LISTS"\r\n' >"$work/old/PREPROC.CFG"
printf '; the previous getlist script\r\n' >"$work/old/GETLIST.PRE"
{
  printf 'MYCALL QQ0ST\r\nBR QQ0BBS C QQ0BBS-1 QQ0DIG\r\n'
  i=0; while [ $i -lt 200 ]; do printf '; a comment of the terminal %03d\r\n' $i; i=$((i + 1)); done
} >"$work/old/CONFIG.TPK"
{
  i=0; while [ $i -lt 400 ]; do printf 'entry%03d of the terminal menu\r\n' $i; i=$((i + 1)); done
} >"$work/old/TPK.DIR"

# One complete installation in tmux, in directory $1, killed at the first
# write beyond $2 bytes ("unlimited": never); the exit code in $code.
install() {
  rm -f "$work/exit_code"
  T new-session -d -s inst -x 80 -y 25 -c "$1" \
    "prlimit --fsize=$2 '$inst'; echo \$? > '$work/exit_code'; sleep 600"
  wait_for "MAILCONV.CFG: ESC=Abort  F10=Save"
  step F10 "PREPROC.CFG: ESC=Abort  F10=Save"
  step F10 "Do you want to update CONFIG.TPK"
  step y "Do you want to update TPK.DIR"
  step y "GETLIST.PRE: ESC=Abort  F10=Save"
  step F10 "I did not write it for my benefit!"
  i=0
  while [ ! -s "$work/exit_code" ]; do
    i=$((i + 1)); [ $i -le 100 ] || fail "the installer did not end"; sleep 0.1
  done
  code=$(cat "$work/exit_code")
  T kill-server 2>/dev/null || true
}
fresh() {
  rm -rf "$1"
  mkdir -p "$1"
  cp "$data/MAILCONV.TPL" "$data/PREPROC.TPL" "$data/GETLIST.TPL" \
     "$data/MCV_INST.DES" "$work"/old/* "$1/"
}
pairs="MAILCONV.CFG:MAILCONV.BAK PREPROC.CFG:PREPROC.BAK GETLIST.PRE:GETLIST.BAK CONFIG.TPK:CONFIG.BAK TPK.DIR:TPKDIR.BAK"

# What an installation that is not killed writes.
limit=unlimited
fresh "$work/new"
install "$work/new" unlimited
[ "$code" = 0 ] || fail "the installation without a limit ended with $code"

killed=0
for limit in 0 300 900 1500 2500 4000 6000 8000 10000 12000 14000; do
  run="$work/run"
  fresh "$run"
  install "$run" "$limit"
  case $code in
    0) ;;
    153) killed=$((killed + 1)) ;;  # 128 + SIGXFSZ
    *) fail "exit code $code" ;;
  esac
  changed=""
  for pair in $pairs; do
    f=${pair%%:*}; b=${pair#*:}
    [ -f "$run/$f" ] || fail "$f is missing (exit code $code)"
    if ! cmp -s "$run/$f" "$work/old/$f"; then
      changed="$changed $f"
      cmp -s "$run/$f" "$work/new/$f" ||
        fail "$f: neither the whole old nor the whole new file (exit code $code)"
    fi
    [ ! -e "$run/$b" ] || cmp -s "$run/$b" "$work/old/$f" ||
      fail "$b holds a part of a file (exit code $code)"
  done
  echo "limit $limit: exit code $code, rewritten:${changed:- nothing}"
  if [ "$code" != 0 ]; then
    # A second installation over what the crash left loses nothing.
    rm -rf "$work/again"
    cp -R "$run" "$work/again"
    install "$work/again" unlimited
    [ "$code" = 0 ] || fail "the second installation ended with $code"
    for pair in $pairs; do
      f=${pair%%:*}; b=${pair#*:}
      cmp -s "$work/again/$f" "$work/new/$f" ||
        fail "$f: not the new file after the second installation"
      cmp -s "$work/again/$b" "$run/$f" ||
        fail "$b: not what $f held after the crash"
    done
    code=153
  fi
  (cd "$run" && "$undo" >"$work/undo.out") || fail "MCV_UNDO failed: $(cat "$work/undo.out")"
  for f in MAILCONV.CFG PREPROC.CFG GETLIST.PRE CONFIG.TPK TPK.DIR; do
    cmp -s "$run/$f" "$work/old/$f" || fail "$f not put back by MCV_UNDO (exit code $code)"
  done
  [ "$code" = 0 ] && break
done
[ $killed -ge 4 ] || fail "only $killed runs were killed at a write"
echo "ok: $killed installations killed at a write, each undone; a second installation after each lost nothing"
