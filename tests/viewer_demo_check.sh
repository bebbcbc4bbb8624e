#!/bin/sh
# The demo as CI runs it: the steps of `make demo` must end with exit code
# 0 and show the totals of the bundled example, both runs, and the view.
#   viewer_demo_check.sh <MAILCONV> <TPKDUMP> <demo folder>
set -u
here=$(cd "$(dirname "$0")" && pwd)
out=$(sh "$here/../examples/run_demo.sh" "$1" "$2" "$3" 2>&1)
status=$?
printf '%s\n' "$out"
fail=0
if [ "$status" -ne 0 ]; then
  echo "FAIL: the demo ended with exit code $status"
  fail=1
fi
# The dry run comes first and prints the totals of the real run. The
# totals of CAPTURE.BBS: 52 lines, 40 message lines, of which 3 are
# addressed to QQ0ST and 13 excluded (3 sent by QQ0ST, 10 by the Exclude
# and ExclSubj entries); 14 autoforward hits, 3 for each Receive entry, 2
# and 3 for the RXSubject entries (one hit is on an excluded header, which
# is marked in EXCLUDE.LST). The second run stops at the "[File captured:"
# line, line 51. The view: 24 + 3 + 13 headers, 13 + 3 + 1 marks. Then
# the headers explained: each kind of rule, and all in their place.
for expected in \
    "Lines read: 52  New mails: 40  AutoFwd: 14  Excluded: 13  Private: 3" \
    " >SAT   3" " <QQ5KEP   3" " @QQWEST   3" " *APRS*  2" " DX-NEWS*  3" \
    "File has already been processed." \
    "Lines read: 51  New mails: 0  AutoFwd: 0  Excluded: 0  Private: 0" \
    "QQ0BBS.LST: 24 headers" "MSG_PRIV.LST: 3 headers" \
    "EXCLUDE.LST: 13 headers" "RXMSG.TPK: 17 marks" \
    "MSG_PRIV/: 3 stubs" \
    "Dry run of CAPTURE.BBS into " \
    "  new; marked: Receive 2 \"<QQ5KEP\" (From)" \
    "  marked: RXSubject 2 \"DX-NEWS*\" (Subject)" \
    "  excluded: Exclude 2 \"<QQ9ZZ\" (From); marked: Receive 1 \">SAT\" (To)" \
    "  excluded: ExclSubj 1 \"*FOR SALE*\" (Subject)" \
    "  excluded: own mail, From is MyCall (ExcludeOwn)" \
    "  private: To is MyCall QQ0ST" "  no rule"; do
  if ! printf '%s\n' "$out" | grep -qF -- "$expected"; then
    echo "FAIL: missing from the demo's output: $expected"
    fail=1
  fi
done
# The dry run's totals line and the real run's, and the explained view
# last.
if [ "$(printf '%s\n' "$out" | grep -cF -- \
      "Lines read: 52  New mails: 40  AutoFwd: 14  Excluded: 13  Private: 3")" \
    -ne 2 ]; then
  echo "FAIL: the dry run's totals are not the real run's"
  fail=1
fi
last=$(printf '%s\n' "$out" | tail -n 1)
if [ "$last" != "40 headers: each stands where today's rules file it." ]; then
  echo "FAIL: the demo does not end with the explained view: $last"
  fail=1
fi
exit $fail
