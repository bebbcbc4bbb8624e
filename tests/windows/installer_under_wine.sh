#!/bin/sh
# MCV_INST for Windows under wine, against the Linux build:
#  1. its main sequence on the headless screen (the test build
#     installer_headless, keys from a file) in three set-ups: a fresh
#     folder (a full installation), existing files edited and saved, and
#     ESC on every form; then MCV_UNDO on the edited set-up. Every file the
#     runs leave, the exit codes and the last screens must be the Linux
#     build's (the screens but for the CR LF line ends of Windows). Without
#     a console (standard input not one) MCV_INST.exe gives the Linux
#     build's error line and exit code 1, and its help and version.
#  2. MCV_INST.exe itself in a real console (wine in tmux): the first form
#     filled, saved with F10, the other forms left with ESC (and N to the
#     TPK.DIR question); the
#     MAILCONV.CFG it writes and the screens must be what the Linux MCV_INST
#     writes and shows for the same keys in tmux; in a console larger
#     than 80 x 25 with text in it, the first form's screen as the Linux
#     one's (nothing of the text left). Under wine in tmux Home
#     and End arrive without any key code (wine's console does not know
#     tmux's sequences for them) and a lone ESC as character 0 with only
#     its virtual key: the session uses the keys that arrive (Backspace,
#     Left, Right, Ins, F10, ESC), not Home and End.
#
#   installer_under_wine.sh <Linux build> <Windows build> <work folder>
#
# Skips (exit 77) when wine is missing; part 2 is skipped when tmux is.
set -eu
if [ $# -ne 3 ]; then
  echo "usage: $0 <Linux build> <Windows build> <work folder>" >&2
  exit 2
fi
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=$3
data=$(cd "$(dirname "$0")/../../installer/data" && pwd)
. "$(dirname "$0")/find_wine.sh"
for p in "$linux/installer/installer_headless" "$linux/installer/MCV_INST" \
         "$linux/installer/MCV_UNDO" \
         "$windows/installer/installer_headless.exe" \
         "$windows/installer/MCV_INST.exe" "$windows/installer/MCV_UNDO.exe"; do
  if [ ! -f "$p" ]; then
    echo "missing program: $p" >&2
    exit 2
  fi
done
. "$(dirname "$0")/wine_prefix.sh"

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Every file of two folders, and no file more or less, byte for byte;
# the files named in $3 (a pattern for grep -E, of names) are compared
# without their CRs.
same_folders() {
  (cd "$1" && find . -type f | LC_ALL=C sort) >"$work/a.files"
  (cd "$2" && find . -type f | LC_ALL=C sort) >"$work/b.files"
  if ! cmp -s "$work/a.files" "$work/b.files"; then
    fail "$4: the runs left different files:"
    diff "$work/a.files" "$work/b.files" || true
    return
  fi
  while read -r f; do
    if echo "$f" | grep -Eq "$3"; then
      tr -d '\r' <"$2/$f" >"$work/b.lf"
      if ! cmp -s "$1/$f" "$work/b.lf"; then
        fail "$4: $f differs beyond the line ends:"
        diff "$1/$f" "$work/b.lf" | head -20 || true
      fi
    elif ! cmp -s "$1/$f" "$2/$f"; then
      fail "$4: $f differs"
    fi
  done <"$work/a.files"
}

# ---- 1. The headless screen.
#   $1 the set-up's name, $2 a function that fills the folder given to it,
#   $3 the key file. The run's output files: out (standard output), err
#   (the last screen), status (the exit code).
headless_case() {
  name=$1
  for side in linux windows; do
    dir=$work/headless-$name/$side
    rm -rf "$dir"
    mkdir -p "$dir/run"
    cp "$data/MAILCONV.TPL" "$data/PREPROC.TPL" "$data/GETLIST.TPL" \
      "$data/MCV_INST.DES" "$dir/run/"
    $2 "$dir/run"
    if [ "$side" = linux ]; then
      start="" program=$linux/installer/installer_headless
    else
      start=$wine program=$windows/installer/installer_headless.exe
    fi
    status=0
    (cd "$dir/run" && $start "$program" "$3" </dev/null >../out 2>../err) ||
      status=$?
    echo "$status" >"$dir/status"
  done
  if [ "$(cat "$work/headless-$name/linux/status")" != 0 ]; then
    fail "headless $name: the Linux run ended with exit code" \
         "$(cat "$work/headless-$name/linux/status")"
    cat "$work/headless-$name/linux/err"
  fi
  same_folders "$work/headless-$name/linux" "$work/headless-$name/windows" \
    '^\./(out|err)$' "headless $name"
}

fresh() { :; }
existing() {
  printf 'MyCall = "QQ0XX"\r\nBBSCall = "QQ0BB"\r\nListDir = "LISTS"\r\nListFile = "CAPTURE.BBS"\r\nReceive = ("SAT", "<QQ5KEP")\r\nDefaultConfig = Yes\r\n' \
    >"$1/MAILCONV.CFG"
  printf '; TPK setup\r\nBR QQ0BBS C QQ0BBS-1 QQ0DIG\r\nBR EXCLUDE C OLDPATH\r\n\tTAB LINE\r\n\r\nLAST LINE' \
    >"$1/CONFIG.TPK"
  printf 'help ^Mhelp^M\r\ncapstamp old\r\ngetlist old\nCAPSTAMP keep\r\nother x' \
    >"$1/TPK.DIR"
}

# Keys: groups apart by a line feed (installer_headless.cc); \000 and a
# scan code make an extended key: \104 F10, \120 Down, \113 Left, \115
# Right, \107 Home, \117 End, \122 Ins.
printf 'QQ0ME\n\000\120\nQQ0BBS\n\000\104\n\000\104\ny\ny\n\000\104' \
  >"$work/full.keys"
printf '\000\117\010\010ST\r\n\000\107\000\122QQ0BBS\000\122\000\120\n\000\120\n\000\120\n\000\113\n\000\104\n\000\104\ny\ny\n\000\104' \
  >"$work/edit.keys"
printf '\033\n\033\ny\nn\n\033' >"$work/escape.keys"
headless_case full fresh "$work/full.keys"
headless_case edit existing "$work/edit.keys"
headless_case escape fresh "$work/escape.keys"
for f in MAILCONV.CFG PREPROC.CFG CONFIG.TPK GETLIST.PRE TPK.DIR; do
  [ -f "$work/headless-full/windows/run/$f" ] ||
    fail "headless full: no $f written"
done
grep -q 'MyCall = "QQ0ST"' "$work/headless-edit/windows/run/MAILCONV.CFG" ||
  fail "headless edit: MyCall was not edited"

# MCV_UNDO after the edit puts the files back, on both.
for side in linux windows; do
  dir=$work/headless-edit/$side
  if [ "$side" = linux ]; then
    start="" program=$linux/installer/MCV_UNDO
  else
    start=$wine program=$windows/installer/MCV_UNDO.exe
  fi
  status=0
  (cd "$dir/run" && $start "$program" </dev/null >../undo.out 2>../undo.err) ||
    status=$?
  echo "$status" >"$dir/undo.status"
done
same_folders "$work/headless-edit/linux" "$work/headless-edit/windows" \
  '^\./(out|err|undo\.out|undo\.err)$' "MCV_UNDO after the edit"
existing "$work/headless-edit"
for f in MAILCONV.CFG CONFIG.TPK TPK.DIR; do
  cmp -s "$work/headless-edit/$f" "$work/headless-edit/windows/run/$f" ||
    fail "MCV_UNDO.exe did not put $f back"
done

# Without a console: one error line and exit code 1; the help and the
# version are given without one. All as the Linux MCV_INST does.
for args in "" "/?" "--version"; do
  for side in linux windows; do
    dir=$work/noconsole/$side
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$side" = linux ]; then
      start="" program=$linux/installer/MCV_INST
    else
      start=$wine program=$windows/installer/MCV_INST.exe
    fi
    status=0
    # shellcheck disable=SC2086  # no words at all for the empty case
    (cd "$dir" && $start "$program" $args </dev/null >out 2>err) || status=$?
    echo "$status" >"$dir/status"
  done
  same_folders "$work/noconsole/linux" "$work/noconsole/windows" \
    '^\./(out|err)$' "MCV_INST $args without a console"
  if [ -z "$args" ]; then
    tr -d '\r' <"$work/noconsole/windows/err" | grep -qxF \
      "*** Error: standard input is not a terminal; the full-screen console needs one" ||
      fail "MCV_INST.exe without a console: no error line"
    [ "$(cat "$work/noconsole/windows/status")" = 1 ] ||
      fail "MCV_INST.exe without a console: exit code" \
           "$(cat "$work/noconsole/windows/status")"
  fi
done

# ---- 2. A real console: wine in tmux.
if ! command -v tmux >/dev/null; then
  echo "note: tmux is not installed; MCV_INST.exe in a console not tried"
else
  socket="mcvinst-wine-$$"
  T() { tmux -L "$socket" "$@"; }
  cleanup() { T kill-server 2>/dev/null || true; }
  trap cleanup EXIT INT TERM
  screen_text() { T capture-pane -p -t "$1"; }
  # Waits until the session's screen shows the text (up to 30 seconds).
  wait_for() {
    i=0
    while ! screen_text "$1" | grep -qF -- "$2"; do
      i=$((i + 1))
      if [ $i -gt 300 ]; then
        fail "console $1: timed out waiting for: $2"
        screen_text "$1"
        return 1
      fi
      sleep 0.1
    done
  }
  keys() { s=$1; shift; T send-keys -t "$s" "$@"; }
  type_text() { T send-keys -t "$1" -l "$2"; }

  # One session: $1 linux or windows. The keys go one at a time, each once
  # the screen shows what the one before did, so that none arrives glued
  # to the next (wine reads ESC and a following sequence as Alt and a key).
  console_session() {
    s=$1
    dir=$work/console/$s
    rm -rf "$dir"
    mkdir -p "$dir/run"
    cp "$data/MAILCONV.TPL" "$data/PREPROC.TPL" "$data/GETLIST.TPL" \
      "$data/MCV_INST.DES" "$dir/run/"
    if [ "$s" = linux ]; then
      command="'$linux/installer/MCV_INST'"
    else
      command="'$wine' '$windows/installer/MCV_INST.exe'"
    fi
    T new-session -d -s "$s" -x 80 -y 25 -c "$dir/run" \
      "env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all $command; echo \$? > '$dir/status'; sleep 600"
    wait_for "$s" "MAILCONV.CFG: ESC=Abort  F10=Save" || return 0
    # Ctrl-A: a Ctrl key with a key, let go at once (the field editor
    # stops while a Ctrl key is held: it must go on once it is let go).
    type_text "$s" "QQ0MX"
    keys "$s" C-a
    wait_for "$s" " MyCall          : QQ0MX☺ " || return 0
    keys "$s" BSpace BSpace
    type_text "$s" "E"
    wait_for "$s" " MyCall          : QQ0ME " || return 0
    keys "$s" Down
    wait_for "$s" "Call sign of the BBS whose message list you convert" ||
      return 0
    type_text "$s" "QQ0BXS"
    keys "$s" Left Left IC
    type_text "$s" "B"
    keys "$s" IC
    wait_for "$s" " BBSCall         : QQ0BBS " || return 0
    keys "$s" Down
    wait_for "$s" "Directory of the TPK list files" || return 0
    keys "$s" Down
    wait_for "$s" "The capture file that TPK writes" || return 0
    keys "$s" Down
    wait_for "$s" "YES: headers of excluded mail" || return 0
    keys "$s" Right
    wait_for "$s" " SaveExcludes    :  yes  NO" || return 0
    screen_text "$s" >"$dir/form.screen"
    keys "$s" F10
    wait_for "$s" "PREPROC.CFG: ESC=Abort  F10=Save" || return 0
    keys "$s" Escape
    wait_for "$s" "Do you want to update TPK.DIR (Add: capstamp + getlist) [Y/N]" ||
      return 0
    type_text "$s" "n"
    wait_for "$s" "GETLIST.PRE: ESC=Abort  F10=Save" || return 0
    keys "$s" Escape
    wait_for "$s" "done so. I did not write it for my benefit!" || return 0
    i=0
    while [ ! -s "$dir/status" ] && [ $i -le 300 ]; do
      i=$((i + 1))
      sleep 0.1
    done
    screen_text "$s" >"$dir/last.screen"
  }
  console_session linux
  console_session windows
  # In a console larger than 80 x 25 with text in it, the screen stands at
  # the top left and nothing of the text stays beside or below it.
  for s in linux windows; do
    dir=$work/console/$s
    if [ "$s" = linux ]; then
      command="'$linux/installer/MCV_INST'"
    else
      command="'$wine' '$windows/installer/MCV_INST.exe'"
    fi
    T new-session -d -s "big-$s" -x 100 -y 30 -c "$dir/run" \
      "seq -f 'old text %g ..........................................................................' 1 40; env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all $command; sleep 600"
    wait_for "big-$s" "MAILCONV.CFG: ESC=Abort  F10=Save" &&
      wait_for "big-$s" "Your own call sign" &&
      screen_text "big-$s" >"$dir/big.screen"
    T kill-session -t "big-$s"
  done
  if grep -q "old text" "$work/console/windows/big.screen"; then
    fail "console: the text before MCV_INST.exe stays beside its screen"
  fi
  for s in linux windows; do
    code=$(cat "$work/console/$s/status" 2>/dev/null || echo none)
    [ "$code" = 0 ] || fail "console: MCV_INST ($s) ended with exit code $code"
  done
  if [ ! -f "$work/console/windows/run/MAILCONV.CFG" ]; then
    fail "console: MCV_INST.exe wrote no MAILCONV.CFG"
  else
    cmp -s "$work/console/linux/run/MAILCONV.CFG" \
      "$work/console/windows/run/MAILCONV.CFG" ||
      fail "console: MAILCONV.CFG differs from the Linux MCV_INST's"
    grep -q 'MyCall = "QQ0ME"' "$work/console/windows/run/MAILCONV.CFG" ||
      fail "console: MyCall not in MAILCONV.CFG"
  fi
  same_folders "$work/console/linux/run" "$work/console/windows/run" '^$' \
    "console"
  for f in form.screen last.screen big.screen; do
    cmp -s "$work/console/linux/$f" "$work/console/windows/$f" || {
      fail "console: the screen $f differs from the Linux MCV_INST's:"
      diff "$work/console/linux/$f" "$work/console/windows/$f" || true
    }
  done
fi

if [ "$failed" -ne 0 ]; then
  echo "FAIL: MCV_INST for Windows differs from the Linux build"
  exit 1
fi
echo "OK: MCV_INST for Windows on the headless screen and in a console as the Linux build"
