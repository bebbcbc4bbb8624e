#!/bin/sh
# MCV_INST in a real terminal (tmux), used as a person would use it, then
# MAILCONV on the MAILCONV.CFG it wrote and MCV_UNDO on its backups.
#
#   installer_tmux_test.sh <scenario> <work dir> <MCV_INST> <MCV_UNDO>
#                          <data dir> <examples dir> [<MAILCONV>]
#
# scenario "escape": an empty directory with only the data files; ESC on
# all three forms, Y to the CONFIG.TPK question, N to the TPK.DIR one.
# scenario "empty": an empty directory with only the data files; F10 on
# the first form is refused, with a line saying what is missing, until
# MyCall and BBSCall are typed; then F10, Y, Y, F10 make a set-up with
# which MAILCONV converts a capture (when given), its DOS paths mapped.
# scenario "edit": existing CONFIG.TPK, TPK.DIR and MAILCONV.CFG; fields
# edited on the first form, F10 on every form, Y and Y; then MAILCONV
# converts a capture with the new MAILCONV.CFG (when given) and MCV_UNDO
# puts the previous files back byte for byte.
# scenario "noterm": without a terminal, in a terminal smaller than
# 80 x 25 and in one without cursor addressing (TERM=dumb) MCV_INST ends
# at once with one error line and exit code 1.
# scenario "cmdline": /?, -h and --help give a short help and --version one
# line, exit code 0, without a terminal (--version in one too); nothing is
# written.
set -eu
if [ $# -lt 6 ]; then
  echo "usage: $0 <scenario> <work dir> <MCV_INST> <MCV_UNDO> <data dir> <examples dir> [<MAILCONV>]" >&2
  exit 2
fi
absolute() { case $1 in /*|'') echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
scenario=$1
work=$(absolute "$2")
inst=$(absolute "$3")
undo=$(absolute "$4")
data=$(absolute "$5")
examples=$(absolute "$6")
mailconv=$(absolute "${7:-}")
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }

rm -rf "$work"
mkdir -p "$work/run"
run="$work/run"
socket="mcvinst-$scenario-$$"
T() { tmux -L "$socket" "$@"; }
cleanup() { T kill-server 2>/dev/null || true; }
trap cleanup EXIT INT TERM

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  T capture-pane -p -t inst 2>/dev/null || true
  exit 1
}
screen_text() { T capture-pane -p -t inst; }
# Waits until the screen shows the text (up to 10 seconds).
wait_for() {
  i=0
  while ! screen_text | grep -qF -- "$1"; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "timed out waiting for: $1"
    sleep 0.1
  done
}
keys() { T send-keys -t inst "$@"; }
type_text() { T send-keys -t inst -l "$1"; }
same() { cmp -s "$1" "$2" || fail "$1 differs from $2"; }
has_line() {
  grep -qxF -- "$(printf '%s\r' "$2")" "$1" || fail "$1 lacks the line: $2"
}

cp "$data/MAILCONV.TPL" "$data/PREPROC.TPL" "$data/GETLIST.TPL" \
   "$data/MCV_INST.DES" "$run/"

start_installer() {
  T new-session -d -s inst -x 80 -y 25 -c "$run" \
    "'$inst'; echo \$? > '$work/exit_code'; sleep 600"
  wait_for "MAILCONV.CFG: ESC=Abort  F10=Save"
}
wait_exit() {
  i=0
  while [ ! -s "$work/exit_code" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "MCV_INST did not end"
    sleep 0.1
  done
  code=$(cat "$work/exit_code")
  [ "$code" = 0 ] || fail "MCV_INST ended with exit code $code"
}

case $scenario in
escape)
  start_installer
  keys Escape
  wait_for "PREPROC.CFG: ESC=Abort  F10=Save"
  keys Escape
  wait_for "Do you want to update CONFIG.TPK (Add: BR EXCLUDE...) [Y/N]"
  keys y
  wait_for "Do you want to update TPK.DIR (Add: capstamp + getlist) [Y/N]"
  keys n
  wait_for "GETLIST.PRE: ESC=Abort  F10=Save"
  keys Escape
  wait_for "done so. I did not write it for my benefit!"
  wait_exit
  screen_text | grep -qxF "Installation complete." || fail "no closing text"
  screen_text | grep -qxF "  MCV_UNDO" || fail "no undo advice"
  screen_text | grep -qF "Creating CONFIG.TPK..." || fail "no CONFIG.TPK line"
  printf 'BR EXCLUDE C \r\nBR  C \r\n' > "$work/expected_config"
  same "$run/CONFIG.TPK" "$work/expected_config"
  listing=$(cd "$run" && ls | tr '\n' ' ')
  [ "$listing" = "CONFIG.TPK GETLIST.TPL MAILCONV.TPL MCV_INST.DES MCV_INST.RUN PREPROC.TPL " ] ||
    fail "unexpected files: $listing"
  ;;

empty)
  start_installer
  keys F10
  wait_for "MyCall is missing: MAILCONV.CFG needs your own call sign."
  screen_text | grep -qF "MAILCONV.CFG: ESC=Abort  F10=Save" ||
    fail "the first form did not stay"
  keys F10
  wait_for "MyCall is missing: MAILCONV.CFG needs your own call sign."
  type_text "QQ0ME"
  keys F10
  wait_for "BBSCall is missing: MAILCONV.CFG needs the call sign of the BBS."
  wait_for " MyCall          : QQ0ME"
  [ ! -e "$run/MAILCONV.CFG" ] || fail "MAILCONV.CFG written without the calls"
  type_text "QQ0BBS"
  keys F10
  wait_for "PREPROC.CFG: ESC=Abort  F10=Save"
  wait_for " BBSCall : QQ0BBS"
  keys F10
  wait_for "Do you want to update CONFIG.TPK (Add: BR EXCLUDE...) [Y/N]"
  keys y
  wait_for "Do you want to update TPK.DIR (Add: capstamp + getlist) [Y/N]"
  keys y
  wait_for "GETLIST.PRE: ESC=Abort  F10=Save"
  wait_for " ConPath   : QQ0BBS"
  wait_for " BBSPrompt : QQ0BBS BBS>"
  keys F10
  wait_for "done so. I did not write it for my benefit!"
  wait_exit
  screen_text | grep -qxF "Installation complete." || fail "no closing text"
  cfg="$run/MAILCONV.CFG"
  has_line "$cfg" 'MyCall = "QQ0ME"'
  has_line "$cfg" 'BBSCall = "QQ0BBS"'
  has_line "$cfg" 'ListDir = "C:\TPK\LISTS\"'
  has_line "$cfg" 'ListFile = "C:\TPK\CAPTURE\MAIL.BBS"'
  has_line "$run/PREPROC.CFG" 'BBSCall = "QQ0BBS"'
  printf 'BR EXCLUDE C QQ0BBS\r\nBR QQ0BBS C QQ0BBS\r\n' > "$work/expected_config"
  same "$run/CONFIG.TPK" "$work/expected_config"
  has_line "$run/GETLIST.PRE" 'connect QQ0BBS'
  has_line "$run/GETLIST.PRE" 'wait "QQ0BBS BBS>"'
  # MAILCONV works with what was written: drive C: is a folder here.
  if [ -n "$mailconv" ]; then
    cp "$mailconv" "$run/MAILCONV"
    mkdir -p "$work/c/TPK/LISTS" "$work/c/TPK/CAPTURE"
    cp "$examples/CAPTURE.BBS" "$work/c/TPK/CAPTURE/MAIL.BBS"
    code=0
    (cd "$run" && env -i PATH="$PATH" MAILCONV_DRIVES="C=$work/c" ./MAILCONV \
      > "$work/mailconv_out" 2>&1) || code=$?
    [ "$code" = 0 ] || { cat "$work/mailconv_out"; fail "MAILCONV exit code $code"; }
    grep -q "Lines read: " "$work/mailconv_out" ||
      { cat "$work/mailconv_out"; fail "MAILCONV converted nothing"; }
    [ -s "$work/c/TPK/LISTS/QQ0BBS.LST" ] || fail "no QQ0BBS.LST"
  fi
  ;;

edit)
  printf 'MyCall = "QQ0XX"\r\nBBSCall = "QQ0BB"\r\nListDir = "LISTS"\r\nListFile = "CAPTURE.BBS"\r\nReceive = ("SAT", "<QQ5KEP")\r\nRxTo = ("WX")\r\nExclude = (">SWAP")\r\nRXSubject = ("*APRS*")\r\nDefaultConfig = Yes\r\n' \
    > "$work/old_cfg"
  printf '; TPK setup\r\nBR QQ0BBS C QQ0BBS-1 QQ0DIG\r\nBR EXCLUDE C OLDPATH\r\n\tTAB LINE\r\n\r\nLAST LINE' \
    > "$work/old_config"
  printf 'help ^Mhelp^M\r\ncapstamp old\r\ngetlist old\nCAPSTAMP keep\r\nother x' \
    > "$work/old_dir"
  cp "$work/old_cfg" "$run/MAILCONV.CFG"
  cp "$work/old_config" "$run/CONFIG.TPK"
  cp "$work/old_dir" "$run/TPK.DIR"

  start_installer
  wait_for " MyCall          : QQ0XX"
  # MyCall: End, two Backspaces and typing.
  keys End BSpace BSpace
  type_text "ST"
  keys Enter
  wait_for "Call sign of the BBS whose message list you convert"
  wait_for " MyCall          : QQ0ST "
  # BBSCall: Home, Ins to overwrite, typing, Ins back to insert.
  keys Home IC
  type_text "QQ0BBS"
  keys IC Down
  wait_for "Directory of the TPK list files"
  wait_for " BBSCall         : QQ0BBS "
  keys Down
  wait_for "The capture file that TPK writes"
  keys Down
  wait_for "YES: headers of excluded mail"
  # SaveExcludes: Left and Right toggle it back to YES.
  keys Left
  wait_for " SaveExcludes    :  yes  NO"
  keys Right
  wait_for " SaveExcludes    :  YES  no"
  keys Down
  wait_for "YES: excluded mail that a Receive"
  keys Left
  wait_for " AutoFwdExcludes :  yes  NO"
  # Back up to the first field, one key at a time (a text field takes
  # every key already typed and ends on the last one); Up from the first
  # field wraps to Verbose, Down from Verbose back.
  keys Up
  wait_for "YES: headers of excluded mail"
  keys Up
  wait_for "The capture file that TPK writes"
  keys Up
  wait_for "Directory of the TPK list files"
  keys Up
  wait_for "Call sign of the BBS whose message list you convert"
  keys Up
  wait_for "Your own call sign"
  keys Up
  wait_for "YES: MAILCONV reports every list line"
  keys Right
  wait_for " Verbose         :  YES  no"
  keys Down
  wait_for "Your own call sign"
  keys Up
  wait_for "YES: MAILCONV reports every list line"
  keys Left
  wait_for " Verbose         :  yes  NO"
  keys F10
  wait_for "PREPROC.CFG: ESC=Abort  F10=Save"
  wait_for " BBSCall : QQ0BBS"
  keys F10
  wait_for "Do you want to update CONFIG.TPK (Add: BR EXCLUDE...) [Y/N]"
  keys y
  wait_for "Do you want to update TPK.DIR (Add: capstamp + getlist) [Y/N]"
  keys Y
  wait_for "GETLIST.PRE: ESC=Abort  F10=Save"
  wait_for " ConPath   : QQ0BBS-1 QQ0DIG"
  wait_for " BBSPrompt : QQ0BBS BBS>"
  keys F10
  wait_for "done so. I did not write it for my benefit!"
  wait_exit
  screen_text | grep -qF "Creating backup-file: MAILCONV.BAK..." ||
    fail "no backup line"

  # Every file written, the previous ones kept as backups.
  same "$run/MAILCONV.BAK" "$work/old_cfg"
  same "$run/CONFIG.BAK" "$work/old_config"
  same "$run/TPKDIR.BAK" "$work/old_dir"
  cfg="$run/MAILCONV.CFG"
  has_line "$cfg" 'MyCall = "QQ0ST"'
  has_line "$cfg" 'BBSCall = "QQ0BBS"'
  has_line "$cfg" 'ListDir = "LISTS"'
  has_line "$cfg" 'SaveExcludes = Yes'
  has_line "$cfg" 'AutoFwdExcludes = No'
  has_line "$cfg" 'Verbose = No'
  has_line "$cfg" 'DefaultConfig = Yes'
  has_line "$cfg" 'Receive = (">SAT", "<QQ5KEP", ">WX")'
  has_line "$cfg" 'Exclude = (">SWAP")'
  has_line "$cfg" 'RXSubject = ("*APRS*")'
  has_line "$run/PREPROC.CFG" 'BBSCall = "QQ0BBS"'
  has_line "$run/PREPROC.CFG" 'ListDir = "LISTS"'
  has_line "$run/GETLIST.PRE" 'connect QQ0BBS-1 QQ0DIG'
  has_line "$run/GETLIST.PRE" 'wait "QQ0BBS BBS>"'
  printf '; TPK setup\r\nBR QQ0BBS C QQ0BBS-1 QQ0DIG\r\nBR EXCLUDE C QQ0BBS-1 QQ0DIG\r\n\tTAB LINE\r\n\r\nLAST LINE\r\n' \
    > "$work/expected_config"
  same "$run/CONFIG.TPK" "$work/expected_config"
  printf 'help ^Mhelp^M\r\nCAPSTAMP keep\r\nother x\r\ncapstamp ^7echotpk ^M^7echotpk [File captured: %%DATE yy-mm-dd%% %%TIME%%]^M\r\ngetlist at %%TIME%%+200 m getlist^Mexe getlist.cmd^M\r\n' \
    > "$work/expected_dir"
  same "$run/TPK.DIR" "$work/expected_dir"

  # The converter reads the new MAILCONV.CFG (beside it, DefaultConfig).
  if [ -n "$mailconv" ]; then
    cp "$mailconv" "$run/MAILCONV"
    cp "$examples/CAPTURE.BBS" "$run/"
    mkdir "$run/LISTS"
    (cd "$run" && ./MAILCONV > "$work/mailconv_out") ||
      { cat "$work/mailconv_out"; fail "MAILCONV failed"; }
    grep -q "Lines read: " "$work/mailconv_out" ||
      { cat "$work/mailconv_out"; fail "MAILCONV converted nothing"; }
    [ -s "$run/LISTS/QQ0BBS.LST" ] || fail "no QQ0BBS.LST"
    [ -s "$run/LISTS/MSG_PRIV.LST" ] || fail "no private mail filed"
  fi

  # MCV_UNDO puts the previous files back; what it replaced becomes the
  # backup, and the files the installation created are moved aside.
  cp "$run/MAILCONV.CFG" "$work/new_cfg"
  cp "$run/PREPROC.CFG" "$work/new_preproc"
  (cd "$run" && "$undo" > "$work/undo_out") ||
    { cat "$work/undo_out"; fail "MCV_UNDO failed"; }
  same "$run/MAILCONV.CFG" "$work/old_cfg"
  same "$run/CONFIG.TPK" "$work/old_config"
  same "$run/TPK.DIR" "$work/old_dir"
  grep -qxF "Restored CONFIG.TPK from CONFIG.BAK." "$work/undo_out" ||
    fail "MCV_UNDO did not report CONFIG.TPK"
  grep -qxF "Moved PREPROC.CFG aside as PREPROC.UND: the last installation created it (MCV_UNDO again brings it back)." "$work/undo_out" ||
    fail "MCV_UNDO did not report the created PREPROC.CFG"
  [ ! -e "$run/PREPROC.CFG" ] && [ ! -e "$run/GETLIST.PRE" ] ||
    fail "a file the installation created is still in place"
  same "$run/PREPROC.UND" "$work/new_preproc"
  same "$run/MAILCONV.BAK" "$work/new_cfg"
  same "$run/CONFIG.BAK" "$work/expected_config"
  same "$run/TPKDIR.BAK" "$work/expected_dir"
  # A second MCV_UNDO undoes the undo.
  (cd "$run" && "$undo" > "$work/undo_out") ||
    { cat "$work/undo_out"; fail "the second MCV_UNDO failed"; }
  same "$run/MAILCONV.CFG" "$work/new_cfg"
  same "$run/PREPROC.CFG" "$work/new_preproc"
  same "$run/CONFIG.TPK" "$work/expected_config"
  same "$run/TPK.DIR" "$work/expected_dir"
  same "$run/MAILCONV.BAK" "$work/old_cfg"
  ;;
noterm)
  # Without a terminal, or in one smaller than 80 x 25: one clear line and
  # exit code 1, nothing written.
  code=0
  (cd "$run" && "$inst" < /dev/null > "$work/out" 2> "$work/err") || code=$?
  [ "$code" = 1 ] || fail "exit code $code without a terminal"
  [ "$(wc -l < "$work/err")" = 1 ] && grep -q '^\*\*\* Error' "$work/err" ||
    fail "no one-line error: $(cat "$work/err")"
  T new-session -d -s inst -x 60 -y 20 -c "$run" \
    "'$inst' 2> '$work/small_err'; echo \$? > '$work/exit_code'; sleep 600"
  i=0
  while [ ! -s "$work/exit_code" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "MCV_INST did not end in a small terminal"
    sleep 0.1
  done
  [ "$(cat "$work/exit_code")" = 1 ] || fail "exit code in a small terminal"
  grep -q '^\*\*\* Error' "$work/small_err" || fail "no error in a small terminal"
  [ ! -e "$run/CONFIG.TPK" ] || fail "CONFIG.TPK written"
  # A terminal that cannot place its cursor gets the same kind of line as
  # one whose TERM is unknown.
  for term in dumb nosuchterm; do
    rm -f "$work/exit_code"
    T new-session -d -s "inst_$term" -x 80 -y 25 -c "$run" \
      "TERM=$term '$inst' 2> '$work/err_$term'; echo \$? > '$work/exit_code'; sleep 600"
    i=0
    while [ ! -s "$work/exit_code" ]; do
      i=$((i + 1))
      [ $i -le 100 ] || fail "MCV_INST did not end with TERM=$term"
      sleep 0.1
    done
    [ "$(cat "$work/exit_code")" = 1 ] || fail "exit code with TERM=$term"
  done
  # (With an unknown TERM the terminal library itself leaves a block
  # behind, which a leak checker reports after the line: only the first
  # line counts there.)
  [ "$(head -n 1 "$work/err_nosuchterm")" = \
    "*** Error: cannot drive the terminal (TERM=nosuchterm)" ] ||
    fail "unknown TERM: $(cat "$work/err_nosuchterm")"
  printf '%s\n' "*** Error: cannot drive the terminal (TERM=dumb): it has no cursor addressing" \
    > "$work/expected_dumb"
  same "$work/err_dumb" "$work/expected_dumb"
  [ ! -e "$run/CONFIG.TPK" ] || fail "CONFIG.TPK written"
  ;;
cmdline)
  for arg in '/?' -h --help; do
    code=0
    (cd "$run" && "$inst" "$arg" < /dev/null > "$work/out" 2> "$work/err") ||
      code=$?
    [ "$code" = 0 ] || fail "exit code $code for $arg"
    [ ! -s "$work/err" ] || fail "$arg wrote to standard error: $(cat "$work/err")"
    head -n 1 "$work/out" | grep -qxF "MCV_INST v1.00 - MailConv installation program" ||
      fail "$arg: no title line: $(cat "$work/out")"
    grep -qxF "Usage: MCV_INST" "$work/out" || fail "$arg: no usage line"
    grep -qF -- "--version" "$work/out" || fail "$arg: --version not named"
  done
  code=0
  (cd "$run" && "$inst" --version < /dev/null > "$work/out" 2> "$work/err") ||
    code=$?
  [ "$code" = 0 ] || fail "exit code $code for --version"
  printf 'MCV_INST v1.00\n' > "$work/expected"
  same "$work/out" "$work/expected"
  [ ! -s "$work/err" ] || fail "--version wrote to standard error"
  # In a terminal: the same line, and no screen.
  T new-session -d -s inst -x 80 -y 25 -c "$run" \
    "'$inst' --version > '$work/tty_out'; echo \$? > '$work/exit_code'; sleep 600"
  i=0
  while [ ! -s "$work/exit_code" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "MCV_INST --version did not end in a terminal"
    sleep 0.1
  done
  [ "$(cat "$work/exit_code")" = 0 ] || fail "exit code of --version in a terminal"
  same "$work/tty_out" "$work/expected"
  listing=$(cd "$run" && ls | tr '\n' ' ')
  [ "$listing" = "GETLIST.TPL MAILCONV.TPL MCV_INST.DES PREPROC.TPL " ] ||
    fail "unexpected files: $listing"
  ;;
*)
  echo "unknown scenario $scenario" >&2
  exit 2
  ;;
esac
[ -z "${SHOW_SCREEN:-}" ] || screen_text
echo "PASS: $scenario"
