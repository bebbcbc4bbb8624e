#!/bin/sh
# The Windows build's tests under wine: ctest starts every test binary
# through wine (CMAKE_CROSSCOMPILING_EMULATOR), and the end-to-end tests
# start the .exe programs from inside it with CreateProcessW.
#
#   ctest_under_wine.sh <Windows build> [ctest options]
#
# The wine prefix is the one of example_under_wine.sh (<build>/wineprefix,
# made once, kept). A persistent wine server is started first, with the
# services wine starts beside it cut off from this script's output: they
# outlive the tests and would hold a pipe that the caller reads open.
set -eu
if [ $# -lt 1 ]; then
  echo "usage: $0 <Windows build> [ctest options]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
wine=$(command -v wine || command -v wine64 || true)
if [ -z "$wine" ]; then
  echo "SKIP: wine is not installed"
  exit 0
fi
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX" ]; then
  wineboot -i </dev/null >/dev/null 2>&1 || true
fi
wineserver -p </dev/null >/dev/null 2>&1 || true
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
# What earlier runs left in the prefix's temporary folder: the folders of
# runs that were cut short, and those of death tests (their child runs the
# test again in a process that ends without its clean-ups).
rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/mailconv-test-* \
  "$WINEPREFIX"/drive_c/users/*/Temp/mailconv-run-*
cd "$build"
exec ctest --output-on-failure "$@"
