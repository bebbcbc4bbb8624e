#!/bin/sh
# "make install" as a person runs it in the source folder: the kit laid out
# in PREFIX holds the five programs, built in Release in a build folder of
# their own (no test is built there) and installed without symbols, with
# the data files, the service file and the manual beside them.
#
#   make_install_test.sh <source dir> <work dir>
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 <source dir> <work dir>" >&2
  exit 2
fi
src=$1 work=$2
fail() { echo "FAIL: $*"; exit 1; }
command -v make >/dev/null || fail "make is not installed"
command -v readelf >/dev/null || fail "readelf is not installed"
rm -rf "$work"
mkdir -p "$work"
kit=$work/kit
build=$work/build-release
# A clean environment (no MAKEFLAGS of a make that runs the tests).
env -i PATH="$PATH" HOME="$work" \
  make -C "$src" install PREFIX="$kit" BUILD_RELEASE="$build" \
  > "$work/make_out" 2>&1 ||
  { cat "$work/make_out"; fail "make install failed"; }

grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" ||
  fail "the kit's build folder is not configured Release"
# Only the programs were built: no test, demo or benchmark program.
built=$(find "$build" -path '*/CMakeFiles' -prune -o -type f -perm -u+x \
          ! -name '*.sh' -print | sed 's|.*/||' | sort | tr '\n' ' ')
[ "$built" = "MAILCONV MCV_INST MCV_UNDO MCV_WATCH TPKDUMP " ] ||
  fail "built besides the programs: $built"

listing=$(ls "$kit" | tr '\n' ' ')
[ "$listing" = "GETLIST.TPL MAILCONV MAILCONV.DOC MAILCONV.TPL MCV_INST MCV_INST.DES MCV_UNDO MCV_WATCH PREPROC.TPL TPKDUMP mcv_watch.service " ] ||
  fail "the kit holds: $listing"
for p in MAILCONV MCV_INST MCV_UNDO TPKDUMP MCV_WATCH; do
  [ -x "$kit/$p" ] || fail "$p is not executable"
  if readelf -S "$kit/$p" | grep -qE '\.symtab|\.debug_'; then
    fail "$p keeps its symbols or debug information"
  fi
  # Each one runs as delivered.
  "$kit/$p" --version < /dev/null > "$work/version" 2>&1 ||
    { cat "$work/version"; fail "$p --version failed"; }
  [ -s "$work/version" ] || fail "$p --version printed nothing"
done
echo "PASS: the kit of $(du -sk "$kit" | cut -f1) KB holds $listing"
